/*
 * Asks for confirmation before the program exits, with a "Don't show this message again" check
 * box. ConfirmExit skips the dialog when the StartupConfirmShutdown option is off. After a Yes
 * with the box ticked, it clears that option and saves the settings.
 */
#include "app/main_window/ShutdownForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/language.h"
#include "model/settings/Settings.h"

namespace qb {

TShutdownForm::TShutdownForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ShutdownForm"));
    setWindowTitle(QStringLiteral("Quillbarrow Shutdown"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The style's question icon at 32 by 32 pixels, aligned with the top of the texts.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAccessibleName(QStringLiteral("Question"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* warning = new QLabel(
        QStringLiteral("If you exit Quillbarrow it will not run any scheduled backups, except "
                       "backups scheduled using Microsoft Task Scheduler (if it's running)."),
        this);
    warning->setObjectName(QStringLiteral("WarningLabel"));
    warning->setWordWrap(true);
    auto* question = new QLabel(QStringLiteral("Are you sure you want to exit?"), this);
    question->setObjectName(QStringLiteral("QuestionLabel"));
    texts->addWidget(warning);
    texts->addWidget(question);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    dontShow_ = new QCheckBox(QStringLiteral("Don't show this message again"), this);
    dontShow_->setObjectName(QStringLiteral("DontShowCheckBox"));
    dontShow_->setAccessibleName(QStringLiteral("Don't show this message again"));
    layout->addWidget(dontShow_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = buttons->addButton(QStringLiteral("&Yes"), QDialogButtonBox::YesRole);
    yes->setObjectName(QStringLiteral("YesButton"));
    yes->setAccessibleName(QStringLiteral("Yes"));
    QPushButton* no = buttons->addButton(QStringLiteral("&No"), QDialogButtonBox::NoRole);
    no->setObjectName(QStringLiteral("NoButton"));
    no->setAccessibleName(QStringLiteral("No"));
    // No is the default button, so pressing Enter does not exit.
    no->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The width is fixed at 420, with the height the layout asks for at that point.
    resize(420, sizeHint().height());
}

bool TShutdownForm::DontShowAgain() const {
    return dontShow_->isChecked();
}

bool TShutdownForm::ConfirmExit(QWidget* parent) {
    // With the option off, no dialog is shown and the exit is allowed at once.
    if (!Options()->Startup.StartupConfirmShutdown) return true;
    TShutdownForm form(parent);
    // No, or closing the dialog, rejects it and keeps the program running; the check box is then
    // ignored.
    if (form.exec() != QDialog::Accepted) return false;
    if (form.DontShowAgain()) {
        // The option is changed in memory first and then saved. A failed save only shows a
        // warning; the exit is still allowed.
        UpdateOptions([](TOptions& o) { o.Startup.StartupConfirmShutdown = false; });
        std::string error;
        if (!SaveSettings(&error))
            QMessageBox::warning(parent,
                                 QString::fromStdString(GetLangString("Warning!", "strWarning")),
                                 QString::fromStdString(error));
    }
    return true;
}

}  // namespace qb
