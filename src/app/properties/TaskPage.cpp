/*
 * Builds the controls of a task properties page and binds each one to a single task field. Every
 * Add helper creates its control as a child of the page, names it, adds it as a form row and
 * registers one load closure and one store closure. Load and Store then run those closures in the
 * order the controls were added. Each closure holds the control's pointer and a field accessor
 * that returns a reference into whichever task is passed, so the same bindings serve the real task
 * and any scratch copy.
 */
#include "app/properties/TaskPage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "common/language.h"

namespace qb {

// Passes both arguments straight to GetLangString and converts its std::string result to a
// QString.
QString Tr(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

// When no accessible name is given, the object name doubles as one, so every named control has
// one: Name(w, "ButtonOk") sets both to "ButtonOk".
void Name(QWidget* widget, const char* name, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessibleName.isEmpty() ? QString::fromLatin1(name)
                                                       : accessibleName);
}

namespace {

// Turns a form caption into an accessible name by dropping mnemonic ampersands and colons, so
// "&Destination folder:" becomes "Destination folder". The caption is taken by value, so the
// caller's string is unchanged.
QString Plain(QString caption) {
    return caption.remove(QLatin1Char('&')).remove(QLatin1Char(':'));
}

}  // namespace

TaskPage::TaskPage(QWidget* parent) : QWidget(parent) {}

void TaskPage::Load(TTask& task) {
    // Loads run in registration order, so a closure added through OnLoad after the helpers sees
    // their controls already filled.
    for (const auto& load : loads_) load(task);
}

void TaskPage::Store(TTask& task) {
    for (const auto& store : stores_) store(task);
}

void TaskPage::OnLoad(std::function<void(TTask&)> load) {
    loads_.push_back(std::move(load));
}

void TaskPage::OnStore(std::function<void(TTask&)> store) {
    stores_.push_back(std::move(store));
}

// The check box carries its own caption, so the form row has no separate label. `field` returns a
// reference into the task, which is read on load and assigned on store.
QCheckBox* TaskPage::AddCheck(QFormLayout* form, const QString& caption, const char* name,
                              std::function<bool&(TTask&)> field) {
    auto* box = new QCheckBox(caption, this);
    Name(box, name, Plain(caption));
    form->addRow(box);
    OnLoad([box, field](TTask& t) { box->setChecked(field(t)); });
    OnStore([box, field](TTask& t) { field(t) = box->isChecked(); });
    return box;
}

QLineEdit* TaskPage::AddLine(QFormLayout* form, const QString& label, const char* name,
                             std::function<std::string&(TTask&)> field) {
    auto* edit = new QLineEdit(this);
    Name(edit, name, Plain(label));
    form->addRow(label, edit);
    OnLoad([edit, field](TTask& t) { edit->setText(QString::fromStdString(field(t))); });
    OnStore([edit, field](TTask& t) { field(t) = edit->text().toStdString(); });
    return edit;
}

QLineEdit* TaskPage::AddPassword(QFormLayout* form, const QString& label, const char* name,
                                 std::function<std::string&(TTask&)> field) {
    // Reuses AddLine's binding and changes only the echo mode, so the text is loaded and stored
    // exactly as typed.
    QLineEdit* edit = AddLine(form, label, name, std::move(field));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QSpinBox* TaskPage::AddSpin(QFormLayout* form, const QString& label, const char* name, int min,
                            int max, std::function<std::int32_t&(TTask&)> field) {
    auto* spin = new QSpinBox(this);
    // The range is set before any load, so QSpinBox clamps a task value outside [min, max], and
    // Store then writes back the clamped value.
    spin->setRange(min, max);
    Name(spin, name, Plain(label));
    form->addRow(label, spin);
    OnLoad([spin, field](TTask& t) { spin->setValue(field(t)); });
    OnStore([spin, field](TTask& t) { field(t) = spin->value(); });
    return spin;
}

QComboBox* TaskPage::AddChoice(QFormLayout* form, const QString& label, const char* name,
                               const QStringList& items, std::function<int(const TTask&)> get,
                               std::function<void(TTask&, int)> set) {
    auto* combo = new QComboBox(this);
    combo->addItems(items);
    Name(combo, name, Plain(label));
    form->addRow(label, combo);
    OnLoad([combo, get](TTask& t) { combo->setCurrentIndex(get(t)); });
    // With no item selected (index -1), the store leaves the field as it was instead of passing -1
    // to `set`.
    OnStore([combo, set](TTask& t) {
        if (combo->currentIndex() >= 0) set(t, combo->currentIndex());
    });
    return combo;
}

namespace {

QLineEdit* WithBrowseButton(TaskPage* page, QFormLayout* form, const QString& label,
                            const char* name, bool folder) {
    // The edit and its button share one margin-free row widget, so the pair lines up in the form
    // like a plain field. The button's object name is `name` with "Browse" appended, so
    // "SourceFolder" gives "SourceFolderBrowse".
    auto* row = new QWidget(page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(row);
    Name(edit, name, Plain(label));
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    Name(browse, (std::string(name) + "Browse").c_str(), Plain(label) + QStringLiteral(" browse"));
    browse->setFixedWidth(32);
    layout->addWidget(edit);
    layout->addWidget(browse);
    form->addRow(label, row);
    QObject::connect(browse, &QPushButton::clicked, page, [page, edit, folder] {
        // The chooser opens at the current text. A cancelled chooser returns an empty string,
        // which leaves the text as it was.
        const QString chosen =
            folder ? QFileDialog::getExistingDirectory(page, QString(), edit->text())
                   : QFileDialog::getOpenFileName(page, QString(), edit->text());
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    return edit;
}

}  // namespace

QLineEdit* TaskPage::AddFolder(QFormLayout* form, const QString& label, const char* name,
                               std::function<std::string&(TTask&)> field) {
    // WithBrowseButton builds the row and the button, and the text binding is the same as
    // AddLine's.
    QLineEdit* edit = WithBrowseButton(this, form, label, name, true);
    OnLoad([edit, field](TTask& t) { edit->setText(QString::fromStdString(field(t))); });
    OnStore([edit, field](TTask& t) { field(t) = edit->text().toStdString(); });
    return edit;
}

QLineEdit* TaskPage::AddProgram(QFormLayout* form, const QString& label, const char* name,
                                std::function<std::string&(TTask&)> field) {
    QLineEdit* edit = WithBrowseButton(this, form, label, name, false);
    OnLoad([edit, field](TTask& t) { edit->setText(QString::fromStdString(field(t))); });
    OnStore([edit, field](TTask& t) { field(t) = edit->text().toStdString(); });
    return edit;
}

}  // namespace qb
