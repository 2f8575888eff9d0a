/*
 * Builds a four-page wizard (alerts, e-mail, startup, next steps) seeded from the current task
 * defaults and the autostart state. Each TWizardPage's Next chooses the following page, so the
 * e-mail page is visited only while the e-mail box is checked. ChosenStyle reads the widgets into
 * a TAlertStyle; both the test e-mail button and accept use it. accept checks that style and, if a
 * field is wrong, sends the user back. Otherwise it writes the options, sets the autostart entry,
 * saves the settings and closes; failures at that stage are reported but do not keep the wizard
 * open. The Wants* getters let the caller read the next-steps choices afterwards.
 */
#include "app/wizards/InitialWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/DialogHooks.h"
#include "app/TranslateForms.h"
#include "app/preferences/TestEmailSender.h"
#include "app/wizards/SoundThemePreview.h"
#include "app/wizards/WizardPage.h"
#include "common/language.h"
#include "model/settings/Settings.h"
#include "model/task/TaskSettingGroups.h"
#include "platform/AutostartEntry.h"
#include "platform/SoundPlayer.h"

namespace qb {

namespace {

// Sets the object name and the accessible name with every '&' removed, so mnemonic markers do not
// reach screen readers. It returns the same pointer with its own type, so it can be used directly
// in an assignment.
template <class W>
W* Named(W* widget, const QString& name, const QString& accessible) {
    widget->setObjectName(name);
    QString plain = accessible;
    widget->setAccessibleName(plain.remove(QLatin1Char('&')));
    return widget;
}

QLabel* Wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TInitialWizard::TInitialWizard(QWidget* parent) : QWizard(parent) {
    setObjectName(QStringLiteral("InitialWizard"));
    setWindowTitle(QStringLiteral("Initialization Wizard"));
    setAccessibleName(windowTitle());
    const auto options = Options();
    // The pages start from the alert style derived from the current task defaults.
    const TAlertStyle style = CurrentAlertStyle(options->TaskDefaults);

    // Alerts.
    auto* alertPage = new TWizardPage;
    alertPage->setTitle(QStringLiteral("Alert"));
    auto* alertLayout = new QVBoxLayout(alertPage);
    alertLayout->addWidget(Wrapped(QStringLiteral(
        "How should Quillbarrow tell you about the tasks it runs? You can change every alert "
        "later in the preferences and in each task.")));
    balloons_ = Named(new QCheckBox(QStringLiteral("Show balloon messages in system tray")),
                      QStringLiteral("BalloonsCheck"),
                      QStringLiteral("Show balloon messages in system tray"));
    balloons_->setChecked(style.Balloons);
    sound_ = Named(new QCheckBox(QStringLiteral("Play audio notifications")),
                   QStringLiteral("SoundCheck"), QStringLiteral("Play audio notifications"));
    sound_->setChecked(style.Sound);
    theme_ =
        Named(new QComboBox, QStringLiteral("ThemeCombo"), QStringLiteral("Select audio theme"));
    for (const TSoundTheme& theme : SoundThemes())
        theme_->addItem(QString::fromStdString(theme.Folder));
    // If the saved theme is not among the theme folders, findText returns -1, the combo box is
    // left with no selection, and ChosenStyle then reads an empty theme name.
    theme_->setCurrentIndex(theme_->findText(QString::fromStdString(style.Theme)));
    auto* play = Named(new QPushButton(QStringLiteral("Play")), QStringLiteral("PlayThemeButton"),
                       QStringLiteral("Play"));
    auto* stop = Named(new QPushButton(QStringLiteral("Stop")), QStringLiteral("StopThemeButton"),
                       QStringLiteral("Stop"));
    connect(play, &QPushButton::clicked, this, &TInitialWizard::PreviewTheme);
    connect(stop, &QPushButton::clicked, this, &TInitialWizard::StopPreview);
    auto* themeRow = new QHBoxLayout;
    themeRow->addSpacing(24);
    themeRow->addWidget(new QLabel(QStringLiteral("Select audio theme:")));
    themeRow->addWidget(theme_, 1);
    themeRow->addWidget(play);
    themeRow->addWidget(stop);
    // The theme combo box and Play follow the Sound box, while Stop stays enabled so a running
    // preview can always be stopped. The lambda is called once now so the first state is correct.
    auto syncTheme = [this, play] {
        theme_->setEnabled(sound_->isChecked());
        play->setEnabled(sound_->isChecked());
    };
    connect(sound_, &QCheckBox::toggled, this, syncTheme);
    syncTheme();
    email_ = Named(new QCheckBox(QStringLiteral("Send email notifications")),
                   QStringLiteral("EmailCheck"), QStringLiteral("Send email notifications"));
    email_->setChecked(style.Email);
    alertLayout->addWidget(balloons_);
    alertLayout->addWidget(sound_);
    alertLayout->addLayout(themeRow);
    alertLayout->addWidget(email_);
    // Suggested: a backup that has quietly stopped working is found within a week. New
    // tasks take it; each task can change it on its schedule page.
    const QString staleText = QString::fromStdString(GetLangString(
        "Warn when a new task has had no successful run for 7 days", "strWizardStaleWarning"));
    stale_ = Named(new QCheckBox(staleText), QStringLiteral("StaleWarningCheck"), staleText);
    // The box is checked whatever StaleAfterDays holds now; the number of days is settled in
    // accept.
    stale_->setChecked(true);
    alertLayout->addWidget(stale_);
    alertLayout->addStretch(1);
    // The e-mail page belongs to the sequence only while e-mail is wanted.
    alertPage->Next = [this] { return email_->isChecked() ? EmailPage : StartupPage; };
    setPage(AlertPage, alertPage);

    // E-mail.
    const TAlertStyleEmail& mail = style.EmailSettings;
    auto* emailPage = new TWizardPage;
    emailPage->setTitle(QStringLiteral("Email"));
    auto* emailLayout = new QFormLayout(emailPage);
    // Makes a named line edit pre-filled from a stored string.
    auto edit = [](const std::string& text, const QString& name, const QString& accessible) {
        return Named(new QLineEdit(QString::fromStdString(text)), name, accessible);
    };
    server_ =
        edit(mail.SmtpServer, QStringLiteral("SmtpServerEdit"), QStringLiteral("SMTP Server"));
    port_ = Named(new QSpinBox, QStringLiteral("SmtpPortSpin"), QStringLiteral("Port"));
    // QSpinBox clamps a stored port outside 1 to 65535 into that range; for example, 0 is shown as
    // 1.
    port_->setRange(1, 65535);
    port_->setValue(mail.SmtpServerPort);
    auth_ = Named(new QCheckBox(QStringLiteral("Perform SMTP Authentication (RFC 2554)")),
                  QStringLiteral("SmtpAuthCheck"),
                  QStringLiteral("Perform SMTP Authentication (RFC 2554)"));
    auth_->setChecked(mail.SmtpServerAuthUse);
    user_ =
        edit(mail.SmtpServerAuthUser, QStringLiteral("SmtpUserEdit"), QStringLiteral("User name"));
    password_ = edit(mail.SmtpServerAuthPassword, QStringLiteral("SmtpPasswordEdit"),
                     QStringLiteral("Password"));
    password_->setEchoMode(QLineEdit::Password);
    to_ = edit(mail.To, QStringLiteral("EmailToEdit"), QStringLiteral("To"));
    from_ = edit(mail.From, QStringLiteral("EmailFromEdit"), QStringLiteral("From"));
    subject_ = edit(mail.Subject, QStringLiteral("EmailSubjectEdit"), QStringLiteral("Subject"));
    emailLayout->addRow(QStringLiteral("SMTP Server:"), server_);
    emailLayout->addRow(QStringLiteral("Port:"), port_);
    emailLayout->addRow(auth_);
    emailLayout->addRow(QStringLiteral("User name:"), user_);
    emailLayout->addRow(QStringLiteral("Password:"), password_);
    emailLayout->addRow(QStringLiteral("To:"), to_);
    emailLayout->addRow(QStringLiteral("From:"), from_);
    emailLayout->addRow(QStringLiteral("Subject:"), subject_);
    auto* test = Named(new QPushButton(QStringLiteral("Send Test &Email")),
                       QStringLiteral("SendTestEmailButton"), QStringLiteral("Send Test Email"));
    emailLayout->addRow(test);
    // Sends a test message built from the fields as they are now, not from the saved options.
    // UseDefault is switched off, and the recipient is passed separately from the settings.
    connect(test, &QPushButton::clicked, this, [this, test] {
        const TAlertStyleEmail e = ChosenStyle().EmailSettings;
        TEmailSettings settings;
        settings.UseDefault = false;
        settings.SmtpServer = e.SmtpServer;
        settings.SmtpServerPort = e.SmtpServerPort;
        settings.SmtpServerAuthUse = e.SmtpServerAuthUse;
        settings.SmtpServerAuthUser = e.SmtpServerAuthUser;
        settings.SmtpServerAuthPassword = e.SmtpServerAuthPassword;
        settings.From = e.From;
        settings.Subject = e.Subject;
        SendTestEmailInBackground(this, test, settings, e.To);
    });
    // The e-mail page always leads to the startup page.
    emailPage->Next = [] { return StartupPage; };
    setPage(EmailPage, emailPage);

    // Start with the desktop session.
    auto* startupPage = new TWizardPage;
    startupPage->setTitle(QStringLiteral("Startup"));
    auto* startupLayout = new QVBoxLayout(startupPage);
    startupLayout->addWidget(Wrapped(
        QStringLiteral("Scheduled tasks and the other triggers run only while Quillbarrow runs.")));
    autostart_ =
        Named(new QCheckBox(QStringLiteral("Run Quillbarrow when the desktop session starts")),
              QStringLiteral("AutostartCheck"),
              QStringLiteral("Run Quillbarrow when the desktop session starts"));
    // The box starts from whether the autostart entry is already enabled.
    autostart_->setChecked(IsSystemStartupEntryEnabled());
    startupLayout->addWidget(autostart_);
    startupLayout->addStretch(1);
    startupPage->Next = [] { return NextStepsPage; };
    setPage(StartupPage, startupPage);

    // What next.
    auto* nextPage = new TWizardPage;
    nextPage->setTitle(QStringLiteral("Next steps"));
    auto* nextLayout = new QVBoxLayout(nextPage);
    nextLayout->addWidget(Wrapped(QStringLiteral("After this wizard:")));
    restore_ = Named(new QCheckBox(QStringLiteral("Restore settings and tasks from a backup file")),
                     QStringLiteral("RestoreSettingsCheck"),
                     QStringLiteral("Restore settings and tasks from a backup file"));
    import_ = Named(new QCheckBox(QStringLiteral("Import tasks from another computer or user")),
                    QStringLiteral("ImportTasksCheck"),
                    QStringLiteral("Import tasks from another computer or user"));
    newTask_ = Named(new QCheckBox(QStringLiteral("Create a new task")),
                     QStringLiteral("NewTaskCheck"), QStringLiteral("Create a new task"));
    // Offered only where this program has the task properties dialog to create it with.
    newTask_->setEnabled(static_cast<bool>(Dialogs().EditTaskProperties));
    nextLayout->addWidget(restore_);
    nextLayout->addWidget(import_);
    nextLayout->addWidget(newTask_);
    nextLayout->addStretch(1);
    // Returning -1 makes this the last page, so the wizard shows Finish here.
    nextPage->Next = [] { return -1; };
    setPage(NextStepsPage, nextPage);

    setStartId(AlertPage);
    resize(560, 440);
    TranslateForms({this});
}

// Reads every widget, whatever pages were visited, so the e-mail fields are filled in even when
// e-mail is off. The brace list must stay in the order TAlertStyleEmail expects.
TAlertStyle TInitialWizard::ChosenStyle() const {
    TAlertStyle style;
    style.Balloons = balloons_->isChecked();
    style.Sound = sound_->isChecked();
    style.Theme = theme_->currentText().toStdString();
    style.Email = email_->isChecked();
    style.EmailSettings = {server_->text().toStdString(),
                           port_->value(),
                           auth_->isChecked(),
                           user_->text().toStdString(),
                           password_->text().toStdString(),
                           to_->text().toStdString(),
                           from_->text().toStdString(),
                           subject_->text().toStdString()};
    return style;
}

bool TInitialWizard::WantsSettingsRestore() const {
    return restore_->isChecked();
}
bool TInitialWizard::WantsTaskImport() const {
    return import_->isChecked();
}
bool TInitialWizard::WantsNewTask() const {
    return newTask_->isChecked();
}

// The wizard steps back through the page history until it reaches the e-mail page, if it was
// visited, or otherwise the alert page. Focus goes to To when the problem field is "to", and to
// the server field for any other field.
void TInitialWizard::accept() {
    const TAlertStyle style = ChosenStyle();
    std::string field;
    const std::string problem = AlertStyleProblem(style, &field);
    if (!problem.empty()) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(problem));
        while (currentId() != EmailPage && currentId() != AlertPage) back();
        (field == "to" ? to_ : server_)->setFocus();
        return;
    }
    // Stops any sound preview before the wizard closes.
    StopPreview();
    UpdateOptions([&](TOptions& o) {
        ApplyAlertStyle(o.TaskDefaults, style);
        // A period chosen before (from the options) is kept while the warning stays on.
        std::int32_t& days = o.TaskDefaults.StaleAfterDays;
        // The stale warning's days work out as follows. Unchecked gives 0. Checked with an earlier
        // period of 14 keeps 14. Checked with 0 or less gives kSuggestedStaleDays, which is 7.
        days = !stale_->isChecked() ? 0 : days > 0 ? days : kSuggestedStaleDays;
    });
    std::string error;
    // A failure to set the autostart entry is reported, but the settings are still saved and the
    // wizard still closes.
    const bool startupOk = autostart_->isChecked() ? EnableSystemStartupEntry(&error)
                                                   : DisableSystemStartupEntry(&error);
    if (!startupOk)
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(error));
    if (!SaveSettings(&error))
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(error));
    QWizard::accept();
}

// Does nothing when the selected name matches no theme, for example when nothing is selected. Any
// earlier preview is closed before a new one starts. preview_ is a QPointer, so it reads null once
// that preview has been destroyed.
void TInitialWizard::PreviewTheme() {
    const TSoundTheme* theme = FindSoundTheme(theme_->currentText().toStdString());
    if (!theme) return;
    if (preview_) preview_->close();
    preview_ = new TSoundThemePreview(this, *theme);
    preview_->Start();
}

// Stops the current sound and, if a preview still exists, stops it too.
void TInitialWizard::StopPreview() {
    StopSound();
    if (preview_) preview_->Stop();
}

}  // namespace qb
