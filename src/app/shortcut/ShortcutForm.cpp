/*
 * Collects a launcher's name, location, optional folder and shut-down choice for one task, then
 * has CreateTaskShortcut write it. The form keeps only the task's ID. The location radio buttons
 * carry ShortcutLocation values as their group ids, which accept reads back when it builds the
 * request. A failed write shows a warning and leaves the dialog open, and Run reports whether a
 * launcher was written.
 */
#include "app/shortcut/ShortcutForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "common/language.h"
#include "model/task/Task.h"
#include "schedule/TaskShortcut.h"

namespace qb {

namespace {

// Looks up a translated string by its id, with the given English default.
QString Text(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

// Sets the object name used to find the widget and the name a screen reader announces. It returns
// the same pointer, so it can wrap a new widget inline.
template <typename T>
T* Named(T* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

}  // namespace

TShortcutForm::TShortcutForm(const TTask& task, QWidget* parent)
    : QDialog(parent), taskId_(QString::fromStdString(task.ID)) {
    setObjectName(QStringLiteral("ShortcutForm"));
    setWindowTitle(Text("Create Shortcut", "strShortcutFormCaption"));
    auto* layout = new QVBoxLayout(this);

    auto* heading = Named(new QLabel(Text("Create a shortcut for the Task", "strShortcutHeading")),
                          "HeadingLabel", QStringLiteral("Heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* nameLabel = Named(new QLabel(Text("Shortcut &name:", "strShortcutName")), "NameLabel",
                            QStringLiteral("Shortcut name label"));
    // The suggested name comes from the task's name; the user may change it.
    name_ = Named(new QLineEdit(QString::fromStdString(DefaultShortcutName(task.Name))), "NameEdit",
                  QStringLiteral("Shortcut name"));
    // The "&n" mnemonic in the label moves focus to this edit.
    nameLabel->setBuddy(name_);
    layout->addWidget(nameLabel);
    layout->addWidget(name_);

    auto* where = Named(new QGroupBox(Text("Location", "strShortcutLocation")), "LocationGroup",
                        QStringLiteral("Location"));
    auto* whereLayout = new QVBoxLayout(where);
    locations_ = new QButtonGroup(this);
    struct Choice {
        ShortcutLocation location;
        const char* objectName;
        const char* text;
        const char* id;
    };
    // Each row gives a radio button's object name, English default and text id; its
    // ShortcutLocation becomes its id in the group.
    const Choice choices[] = {
        {ShortcutLocation::Desktop, "DesktopRadio", "Desktop", "strShortcutDesktop"},
        {ShortcutLocation::Menu, "MenuRadio", "Applications menu", "strShortcutMenu"},
        {ShortcutLocation::Autostart, "AutostartRadio", "Autostart (run at log-on)",
         "strShortcutAutostart"},
        {ShortcutLocation::Other, "OtherRadio", "Other folder:", "strShortcutOtherFolder"},
    };
    for (const Choice& choice : choices) {
        const QString text = Text(choice.text, choice.id);
        auto* radio = Named(new QRadioButton(text), choice.objectName, text);
        locations_->addButton(radio, static_cast<int>(choice.location));
        whereLayout->addWidget(radio);
    }
    // Desktop starts checked, and in an exclusive group the user cannot uncheck the last radio
    // button, so a location is checked when accept reads it.
    locations_->button(static_cast<int>(ShortcutLocation::Desktop))->setChecked(true);
    auto* folderRow = new QHBoxLayout;
    folder_ = Named(new QLineEdit, "FolderEdit", QStringLiteral("Other folder"));
    browse_ = Named(new QPushButton(Text("Browse...", "strBrowse")), "BrowseButton",
                    QStringLiteral("Browse"));
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse_);
    whereLayout->addLayout(folderRow);
    layout->addWidget(where);

    exitWhenIdle_ = Named(new QCheckBox(Text("Shut down Quillbarrow after the Task is finished",
                                             "strShortcutExitWhenIdle")),
                          "ExitWhenIdleCheck", QStringLiteral("Shut down after the task"));
    layout->addWidget(exitWhenIdle_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("Buttons"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &TShortcutForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TShortcutForm::reject);
    // idToggled fires for the button being unchecked as well as the one being checked.
    // UpdateFolderControls reads the group's checked id, so either call gives the same result.
    connect(locations_, &QButtonGroup::idToggled, this, [this] { UpdateFolderControls(); });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, Text("Browse for folder", "strBrowseForFolder"), folder_->text());
        if (!chosen.isEmpty()) folder_->setText(chosen);
    });
    // Runs once so the folder row starts disabled for the Desktop choice.
    UpdateFolderControls();
    TranslateForms({this});
}

void TShortcutForm::UpdateFolderControls() {
    // Only these controls depend on the location; the folder text is sent with the request
    // whatever location is chosen.
    const bool other = locations_->checkedId() == static_cast<int>(ShortcutLocation::Other);
    folder_->setEnabled(other);
    browse_->setEnabled(other);
}

// Overrides accept so the dialog closes only when the launcher was written.
void TShortcutForm::accept() {
    ShortcutRequest request;
    request.TaskId = taskId_.toStdString();
    request.ShortcutName = name_->text().toStdString();
    request.Location = static_cast<ShortcutLocation>(locations_->checkedId());
    request.OtherFolder = folder_->text().toStdString();
    request.ExitWhenIdle = exitWhenIdle_->isChecked();
    std::string path, error;
    if (!CreateTaskShortcut(request, &path, &error)) {
        // The dialog stays open with everything the user entered.
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
        return;
    }
    // Kept for WrittenPath, which stays empty when no launcher was written.
    writtenPath_ = QString::fromStdString(path);
    QDialog::accept();
}

bool TShortcutForm::Run(QWidget* parent, const TTask& task) {
    // The form lives on the stack for the modal exec; its written path is not returned from here.
    TShortcutForm form(task, parent);
    return form.exec() == QDialog::Accepted;
}

}  // namespace qb
