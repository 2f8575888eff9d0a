/*
 * Implements the "Email Settings" and "Event Alerts" pages. EmailSettingsPage binds the SMTP
 * fields to the task and sends test mail through a TAlerter it builds on first use, taking either
 * the page's own fields or the common defaults according to the radio choice. EventAlertsPage
 * keeps a working copy of the task's alert settings for all run kinds and shows one kind at a time
 * in a grid of per-event rows. Switching kinds and storing both first copy the visible rows back
 * into that copy, so edits to a hidden kind are kept. Its SendTest hook is set from outside and
 * has to be in place before its test buttons do anything.
 */
#include "app/properties/PagesAlerts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/QtAppHost.h"
#include "app/QtMainThread.h"
#include "engine/log/TaskAlerts.h"
#include "model/settings/Settings.h"
#include "platform/SoundPlayer.h"

namespace qb {

EmailSettingsPage::EmailSettingsPage(QWidget* parent)
    : SettingGroupPage([](TTask& t) -> bool& { return t.EmailSettings.UseDefault; }, parent) {
    server_ = AddLine(Fields, Tr("SMTP server:", "strTaskPropSmtpServer"), "EditSmtpServer",
                      [](TTask& t) -> std::string& { return t.EmailSettings.SmtpServer; });
    // The port spin box allows 1 to 65535.
    port_ = AddSpin(Fields, Tr("Port:", "strTaskPropSmtpPort"), "SpinSmtpPort", 1, 65535,
                    [](TTask& t) -> std::int32_t& { return t.EmailSettings.SmtpServerPort; });
    auth_ =
        AddCheck(Fields, Tr("The server asks for a log-in", "strTaskPropSmtpAuth"), "CheckSmtpAuth",
                 [](TTask& t) -> bool& { return t.EmailSettings.SmtpServerAuthUse; });
    user_ = AddLine(Fields, Tr("User:", "strTaskPropSmtpUser"), "EditSmtpUser",
                    [](TTask& t) -> std::string& { return t.EmailSettings.SmtpServerAuthUser; });
    password_ = AddPassword(
        Fields, Tr("Password:", "strTaskPropSmtpPassword"), "EditSmtpPassword",
        [](TTask& t) -> std::string& { return t.EmailSettings.SmtpServerAuthPassword; });
    // In the order of TEncryptionPolicy; the same four choices as an FTP destination.
    encryption_ = AddChoice(
        Fields, Tr("Encryption (TLS):", "strTaskPropFtpEncryption"), "ComboSmtpEncryption",
        {Tr("Required when a password is sent", "strTaskPropFtpTlsForPassword"),
         Tr("Required", "strTaskPropFtpTlsRequired"),
         Tr("When offered (plain text otherwise)", "strTaskPropFtpTlsOffered"),
         Tr("Never (plain text)", "strTaskPropFtpTlsNever")},
        [](const TTask& t) { return int(t.EmailSettings.SmtpServerEncryption); },
        [](TTask& t, int index) {
            // An empty combo reports index -1, which std::max turns into the first policy, 0.
            t.EmailSettings.SmtpServerEncryption = TEncryptionPolicy(std::max(0, index));
        });
    to_ = AddLine(Fields, Tr("To:", "strTaskPropEmailTo"), "EditEmailTo",
                  [](TTask& t) -> std::string& { return t.EmailSettings.To; });
    from_ = AddLine(Fields, Tr("From:", "strTaskPropEmailFrom"), "EditEmailFrom",
                    [](TTask& t) -> std::string& { return t.EmailSettings.From; });
    subject_ = AddLine(Fields, Tr("Subject:", "strTaskPropEmailSubject"), "EditEmailSubject",
                       [](TTask& t) -> std::string& { return t.EmailSettings.Subject; });
    // The button goes into the page's outer layout, outside the fields box, so it stays enabled
    // while Common is chosen and then tests the default settings.
    auto* test = new QPushButton(Tr("Send Test Email", "strTaskPropSendTestEmail"), this);
    Name(test, "ButtonSendTestEmail", QStringLiteral("Send Test Email"));
    layout()->addWidget(test);
    connect(test, &QPushButton::clicked, this, [this] {
        // Current() reads the widgets as they stand, so unsaved edits are tested; an empty To
        // falls back to the default recipient from the options.
        const TEmailSettings settings = Current();
        SendTest(settings.To.empty() ? Options()->TaskDefaults.EmailTo : settings.To);
    });
}

EmailSettingsPage::~EmailSettingsPage() {
    // alerter_ holds references to *mainThread_ and *host_, so it is destroyed first, before the
    // members it refers to.
    alerter_.reset();  // waits for a test mail still being sent
}

// The result does not depend on the task: either the common defaults or the page's widgets.
TEmailSettings EmailSettingsPage::Current() const {
    TEmailSettings s;
    if (Common->isChecked()) {
        const TTaskDefaults& d = Options()->TaskDefaults;
        // The brace list fills TEmailSettings in the order its fields are declared, so the values
        // here must follow that order.
        s = {true,
             d.EmailSmtpServer,
             d.EmailSmtpServerPort,
             d.EmailSmtpServerAuthUse,
             d.EmailSmtpServerAuthUser,
             d.EmailSmtpServerAuthPassword,
             TEncryptionPolicy(
                 std::max(0, EncryptionPolicyNames().IndexOf(d.EmailSmtpServerEncryption))),
             d.EmailTo,
             d.EmailFrom,
             d.EmailSubject};
        return s;
    }
    // With Custom chosen, every value comes from the widgets rather than the task, so nothing
    // needs to be stored before a test.
    s.UseDefault = false;
    s.SmtpServer = server_->text().toStdString();
    s.SmtpServerPort = port_->value();
    s.SmtpServerAuthUse = auth_->isChecked();
    s.SmtpServerAuthUser = user_->text().toStdString();
    s.SmtpServerAuthPassword = password_->text().toStdString();
    s.SmtpServerEncryption = TEncryptionPolicy(std::max(0, encryption_->currentIndex()));
    s.To = to_->text().toStdString();
    s.From = from_->text().toStdString();
    s.Subject = subject_->text().toStdString();
    return s;
}

void EmailSettingsPage::SendTest(const std::string& to) {
    // The alerter and the main-thread and host objects it needs are created on the first test only
    // and reused for later ones.
    if (!alerter_) {
        mainThread_ = std::make_unique<QtMainThread>();
        host_ = std::make_unique<QtAppHost>();
        alerter_ = std::make_unique<TAlerter>(*mainThread_, *host_);
    }
    // The settings are read again at send time, so the mail uses whatever the page shows at that
    // moment.
    alerter_->SendTestEmail(Current(), to);
}

// ---------------------------------------------------------------------------

EventAlertsPage::EventAlertsPage(QWidget* parent)
    : SettingGroupPage([](TTask& t) -> bool& { return t.EventAlerts.UseDefault; }, parent) {
    // The combo index doubles as the run kind: ShowKind and KeepKind cast it to TRunKind, so the
    // three items must keep that enum's order.
    RunKind = new QComboBox(this);
    Name(RunKind, "ComboRunKind", QStringLiteral("Run kind"));
    RunKind->addItems({Tr("Scheduled Task Run", "strTaskPropAlertsScheduled"),
                       Tr("Manual Task Run", "strTaskPropAlertsManual"),
                       Tr("Silent mode (%1 /SILENT)", "strTaskPropAlertsSilent")
                           .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())});
    Fields->addRow(Tr("Alerts of:", "strTaskPropAlertsOf"), RunKind);
    auto* grid = new QGridLayout;
    Fields->addRow(grid);
    // Row e is cast to TAlertEvent, so this list must follow that enum's order and hold at least
    // kAlertEventCount entries.
    const QStringList events = {
        Tr("Start", "strAlertStart"),        Tr("File", "strAlertFile"),
        Tr("Disk full", "strAlertDiskSpan"), Tr("Error", "strAlertError"),
        Tr("Warning", "strAlertWarning"),    Tr("Finish", "strAlertFinish")};
    // The fourth head is empty, so the sound column has a blank header; the last head is not a
    // column header but the text of each row's email check box.
    const QStringList heads = {Tr("Dialog", "strAlertDialog"), Tr("Balloon", "strAlertBalloon"),
                               Tr("Sound", "strAlertSound"), QString(),
                               Tr("Send email to", "strAlertEmail")};
    // Only the first four heads become header labels, placed in grid row 0, columns 1 to 4.
    for (int c = 0; c < heads.size() - 1; ++c)
        grid->addWidget(new QLabel(heads[c], this), 0, c + 1);
    for (int e = 0; e < static_cast<int>(kAlertEventCount); ++e) {
        const QString event = events[e];
        // Names each widget by its role and event index, so the sound box of event 3 becomes
        // "Sound3", with the event caption and role as its descriptive text.
        auto named = [&](QWidget* w, const QString& what) {
            const std::string name = (what + QString::number(e)).toStdString();
            Name(w, name.c_str(), event + QLatin1Char(' ') + what);
            return w;
        };
        EventRow row{};
        // Event 0 takes grid rows 1 and 2 and event 2 takes rows 5 and 6, so no event row overlaps
        // the header row 0.
        const int line = 2 * e + 1;  // the sounds on one line, the mail on the next
        grid->addWidget(new QLabel(event, this), line, 0);
        row.dialog = static_cast<QCheckBox*>(named(new QCheckBox(this), QStringLiteral("Dialog")));
        row.balloon =
            static_cast<QCheckBox*>(named(new QCheckBox(this), QStringLiteral("Balloon")));
        row.sound = static_cast<QCheckBox*>(named(new QCheckBox(this), QStringLiteral("Sound")));
        row.soundFile =
            static_cast<QLineEdit*>(named(new QLineEdit(this), QStringLiteral("SoundFile")));
        auto* sounds = new QHBoxLayout;
        auto* browse = new QPushButton(QStringLiteral("..."), this);
        named(browse, QStringLiteral("SoundBrowse"));
        browse->setFixedWidth(32);
        auto* play = new QPushButton(QStringLiteral("\u25B6"), this);
        play->setToolTip(Tr("Play", "strAlertPlay"));
        named(play, QStringLiteral("SoundPlay"));
        play->setFixedWidth(32);
        auto* stop = new QPushButton(QStringLiteral("\u25A0"), this);
        stop->setToolTip(Tr("Stop", "strAlertStop"));
        named(stop, QStringLiteral("SoundStop"));
        stop->setFixedWidth(32);
        sounds->addWidget(row.soundFile, 1);
        for (QPushButton* b : {browse, play, stop}) sounds->addWidget(b);
        grid->addWidget(row.dialog, line, 1);
        grid->addWidget(row.balloon, line, 2);
        grid->addWidget(row.sound, line, 3);
        grid->addLayout(sounds, line, 4);
        // The File event gets email widgets too, but they are hidden and KeepKind never reads
        // them.
        const bool mails = static_cast<TAlertEvent>(e) != TAlertEvent::File;
        row.emailUse =
            static_cast<QCheckBox*>(named(new QCheckBox(this), QStringLiteral("EmailUse")));
        row.email = static_cast<QLineEdit*>(named(new QLineEdit(this), QStringLiteral("Email")));
        row.sendLog = static_cast<QCheckBox*>(named(
            new QCheckBox(Tr("Send log", "strAlertSendLog"), this), QStringLiteral("SendLog")));
        auto* testMail = new QPushButton(Tr("Send Test", "strAlertSendTest"), this);
        named(testMail, QStringLiteral("SendTest"));
        auto* mail = new QHBoxLayout;
        row.emailUse->setText(heads.last());
        mail->addWidget(row.emailUse);
        mail->addWidget(row.email, 1);
        mail->addWidget(row.sendLog);
        mail->addWidget(testMail);
        // The mail line spans columns 1 to 4 of the grid row just below the event's sound line.
        grid->addLayout(mail, line + 1, 1, 1, 4);
        for (QWidget* w : {static_cast<QWidget*>(row.emailUse), static_cast<QWidget*>(row.email),
                           static_cast<QWidget*>(testMail)})
            w->setVisible(mails);
        // Only the Finish event shows the send-log box, which matches the one event KeepKind reads
        // it for.
        row.sendLog->setVisible(static_cast<TAlertEvent>(e) == TAlertEvent::Finish);
        // The file dialog opens at the current sound path, and a cancelled dialog leaves the path
        // unchanged.
        connect(browse, &QPushButton::clicked, this, [this, edit = row.soundFile] {
            const QString file = QFileDialog::getOpenFileName(
                this, QString(), edit->text(), Tr("Sounds (*.wav *.ogg *.mp3)", "strSoundFiles"));
            if (!file.isEmpty()) edit->setText(file);
        });
        connect(play, &QPushButton::clicked, this,
                [edit = row.soundFile] { PlaySoundFile(edit->text().toStdString()); });
        connect(stop, &QPushButton::clicked, this, [] { StopSound(); });
        // Ticking "Send email to" with no recipient fills in the default one.
        connect(row.emailUse, &QCheckBox::toggled, this, [edit = row.email](bool on) {
            if (on && edit->text().isEmpty())
                edit->setText(QString::fromStdString(Options()->TaskDefaults.EmailTo));
        });
        // If SendTest has not been set, the button does nothing.
        connect(testMail, &QPushButton::clicked, this, [this, edit = row.email] {
            if (SendTest) SendTest(edit->text().toStdString());
        });
        rows_.push_back(row);
    }
    // When this runs, the rows still show kind shown_, so they are saved into alerts_ before the
    // new kind is shown; doing the two steps the other way round would lose the edits.
    connect(RunKind, &QComboBox::currentIndexChanged, this, [this](int kind) {
        KeepKind(shown_);
        ShowKind(kind);
    });
}

// shown_ is updated first, so the next KeepKind writes the rows back under the kind now on
// display.
void EventAlertsPage::ShowKind(int kind) {
    shown_ = kind;
    for (std::size_t e = 0; e < rows_.size(); ++e) {
        const TEventAlert& a = alerts_.Of(static_cast<TRunKind>(kind), static_cast<TAlertEvent>(e));
        EventRow& row = rows_[e];
        // Blocking emailUse stops its toggled handler from filling in the default recipient while
        // stored values are being shown.
        const QSignalBlocker quiet(row.emailUse);
        row.dialog->setChecked(a.Dialog);
        row.balloon->setChecked(a.Balloon);
        row.sound->setChecked(a.Sound);
        row.soundFile->setText(QString::fromStdString(a.SoundFile));
        row.emailUse->setChecked(a.EmailUse);
        row.email->setText(QString::fromStdString(a.Email));
        row.sendLog->setChecked(a.EmailSendLog);
    }
}

// Writes the visible rows into alerts_ under the given kind; email fields are skipped for File and
// the send-log flag is read for Finish only, so those values stay as loaded.
void EventAlertsPage::KeepKind(int kind) {
    for (std::size_t e = 0; e < rows_.size(); ++e) {
        const TAlertEvent event = static_cast<TAlertEvent>(e);
        TEventAlert& a = alerts_.Of(static_cast<TRunKind>(kind), event);
        const EventRow& row = rows_[e];
        a.Dialog = row.dialog->isChecked();
        a.Balloon = row.balloon->isChecked();
        a.Sound = row.sound->isChecked();
        a.SoundFile = row.soundFile->text().toStdString();
        // The file event never mails; only the finish mail carries the log.
        if (event != TAlertEvent::File) {
            a.EmailUse = row.emailUse->isChecked();
            a.Email = row.email->text().toStdString();
        }
        if (event == TAlertEvent::Finish) a.EmailSendLog = row.sendLog->isChecked();
    }
}

// alerts_ is replaced by the task's settings before any row is shown, so values from an earlier
// task cannot carry over.
void EventAlertsPage::Load(TTask& task) {
    SettingGroupPage::Load(task);
    alerts_ = task.EventAlerts.Alerts;
    // Without the blocker, setCurrentIndex would run the kind-change handler and save the rows
    // still on screen over the freshly loaded alerts_.
    const QSignalBlocker quiet(RunKind);
    RunKind->setCurrentIndex(0);  // "Scheduled Task Run" whenever the dialog opens
    ShowKind(0);
}

// KeepKind must come before the copy, or edits to the kind on display would not reach the task.
void EventAlertsPage::Store(TTask& task) {
    SettingGroupPage::Store(task);
    KeepKind(shown_);
    task.EventAlerts.Alerts = alerts_;
}

}  // namespace qb
