/*
 * Builds and runs the modal preferences dialog. A list of seven page titles on the left drives a
 * stack of pages made by the page builder functions, and the last page nests a tree of ten
 * sub-pages beside a second stack. Each builder gets the form and registers three things through
 * Bindings(), AddCheck() and AddEffect(): how its controls fill the result options, what must hold
 * before OK succeeds, and what to do once the options are published. On OK the checks run, the
 * bound result replaces the shared options except the main-window part, the effects run, and the
 * shown page and sub-page are remembered.
 */
#include "app/preferences/PrefsForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "common/language.h"

namespace qb {

namespace {

// Remembered for the life of the program: the page and sub-page last confirmed.
int lastPage = 0;
int lastSubPage = 0;

// Converts the std::string that GetLangString returns for this text and id into a QString for the
// tree items.
QString Lang(const char* text, const char* id) {
    return QString::fromStdString(GetLangString(text, id));
}

}  // namespace

// One setter shared by every form for the program's life. It starts empty, and calling an empty
// std::function throws std::bad_function_call, so it has to be assigned before anything invokes
// it.
std::function<void(bool)>& TPrefsForm::TrayIconSetter() {
    static std::function<void(bool)> setter;
    return setter;
}

// Also shared for the program's life; until it is replaced, it yields an empty list of profile
// names.
std::function<std::vector<std::string>()>& TPrefsForm::HardwareProfileNames() {
    static std::function<std::vector<std::string>()> names = [] {
        return std::vector<std::string>{};
    };
    return names;
}

TPrefsForm::TPrefsForm(QWidget* parent, int page, int item)
    : QDialog(parent), bindings_(*Options()) {
    setObjectName(QStringLiteral("PrefsForm"));
    setWindowTitle(QStringLiteral("Quillbarrow Preferences"));
    setAccessibleName(windowTitle());

    pages_ = new QListWidget;
    pages_->setObjectName(QStringLiteral("PagesList"));
    pages_->setAccessibleName(QStringLiteral("Pages"));
    pages_->setFixedWidth(160);
    stack_ = new QStackedWidget;
    stack_->setObjectName(QStringLiteral("PagesStack"));

    const QStringList pageNames = {
        QStringLiteral("&Startup and Shutdown"), QStringLiteral("Global Performance"),
        QStringLiteral("&Log Display"),          QStringLiteral("&Interface Language"),
        QStringLiteral("External Compressors"),  QStringLiteral("External Encryptors"),
        QStringLiteral("Task Defaults")};
    // Taking the name by value lets remove() strip the mnemonic ampersands from a copy. Rows are
    // added in the order of the Page enum and of the widgets pushed onto stack_.
    for (QString name : pageNames) pages_->addItem(name.remove(QLatin1Char('&')));

    // The stack index must equal the list row and the Page value, since currentRowChanged is wired
    // straight to setCurrentIndex; reordering one without the others shows the wrong page.
    stack_->addWidget(MakeStartupPage(*this));
    stack_->addWidget(MakePerformancePage(*this));
    stack_->addWidget(MakeLogDisplayPage(*this));
    stack_->addWidget(MakeLanguagePage(*this));
    // Only the page named by `page` receives `item`; the other definition page gets -1 and so
    // selects no definition.
    stack_->addWidget(MakeCompressorsPage(*this, page == Compressors ? item : -1));
    stack_->addWidget(MakeEncryptorsPage(*this, page == Encryptors ? item : -1));

    // Task Defaults: a tree of sub-pages beside their stack.
    auto* defaults = new QWidget;
    auto* defaultsLayout = new QHBoxLayout(defaults);
    subPages_ = new QTreeWidget;
    subPages_->setObjectName(QStringLiteral("TaskDefaultsTree"));
    subPages_->setAccessibleName(QStringLiteral("Task Defaults"));
    subPages_->setHeaderHidden(true);
    subPages_->setFixedWidth(150);
    subStack_ = new QStackedWidget;
    subStack_->setObjectName(QStringLiteral("TaskDefaultsStack"));
    // Tree rows follow the SubPage enum and the order of the widgets from
    // MakeTaskDefaultsSubPages, because a tree row is used directly as the sub-stack index.
    const std::pair<const char*, const char*> subNames[] = {
        {"Run Programs", "strTaskPropAdvancedRunPrograms"},
        {"Auto Dial", "strTaskPropAdvancedAutoDial"},
        {"Hardware Profile", "strTaskPropAdvancedHardwareProfile"},
        {"Limit Bandwith", "strTaskPropAdvancedLimitBandwith"},
        {"Task Password", "strTaskPropAdvancedTaskPassword"},
        {"Log Settings", "strTaskPropAdvancedLogSettings"},
        {"Event Alerts", "strTaskPropAdvancedEventAlerts"},
        {"CPU Performance", "strTaskPropAdvancedCPUPerformance"},
        {"Power Management", "strTaskPropAdvancedPowerManagement"},
        {"Email Settings", "strTaskPropAdvancedEmailSettings"}};
    for (const auto& [text, id] : subNames)
        subPages_->addTopLevelItem(new QTreeWidgetItem(QStringList{Lang(text, id)}));
    for (QWidget* sub : MakeTaskDefaultsSubPages(*this)) subStack_->addWidget(sub);
    defaultsLayout->addWidget(subPages_);
    defaultsLayout->addWidget(subStack_, 1);
    stack_->addWidget(defaults);
    // current can be null, and the sub-stack is then left as it is.
    connect(subPages_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) subStack_->setCurrentIndex(subPages_->indexOfTopLevelItem(current));
    });
    connect(pages_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("Buttons"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TPrefsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPrefsForm::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(pages_);
    body->addWidget(stack_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    resize(1180, 600);

    // A page outside Startup..TaskDefaults, such as -1, reopens the page last confirmed, and the
    // sub-page is always the remembered one. Example: after OK on Task Defaults / Email Settings,
    // page -1 calls ShowPage(6, 9) and page 1 calls ShowPage(1, 9).
    ShowPage(page < 0 || page > TaskDefaults ? lastPage : page, lastSubPage);
    TranslateForms({this});
}

void TPrefsForm::ShowPage(int page, int subPage) {
    // Changing the row emits currentRowChanged, which switches stack_. An out-of-range subPage,
    // including the default -1, leaves the tree and the sub-stack unchanged.
    pages_->setCurrentRow(page);
    if (subPage >= 0 && subPage < subPages_->topLevelItemCount())
        subPages_->setCurrentItem(subPages_->topLevelItem(subPage));
}

int TPrefsForm::CurrentPage() const {
    return pages_->currentRow();
}

int TPrefsForm::CurrentSubPage() const {
    // Read from the sub-stack, which the tree connection keeps in step with the selected tree row.
    return subStack_->currentIndex();
}

void TPrefsForm::accept() {
    // The first failing check returns before anything is published and leaves the dialog open;
    // later checks don't run.
    for (const auto& check : checks_)
        if (!check()) return;
    // Result() is computed before UpdateOptions, so all bound values are gathered before the
    // shared options are touched.
    const TOptions result = bindings_.Result();
    UpdateOptions([&](TOptions& o) {
        // The main window's own values may have changed while the dialog was open.
        const TMainOptions main = o.Main;
        o = result;
        o.Main = main;
    });
    // Effects run after publishing, so they see the new values through Options(), as the language
    // page does.
    for (const auto& effect : effects_) effect();
    // These are set only here, so after Cancel the next opening still shows the page last
    // confirmed.
    lastPage = CurrentPage();
    lastSubPage = CurrentSubPage();
    QDialog::accept();
}

bool TPrefsForm::ShowPreferences(QWidget* parent, int page, int item) {
    // The form lives on the stack only for the modal exec(), which blocks until OK or Cancel.
    TPrefsForm form(parent, page, item);
    return form.exec() == QDialog::Accepted;
}

}  // namespace qb
