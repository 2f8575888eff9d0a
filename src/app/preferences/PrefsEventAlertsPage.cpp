// "Event Alerts": for each kind of run, what each event of a run does: a dialog, a
// balloon, a sound, an e-mail.

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <memory>

#include "app/preferences/PrefsForm.h"
#include "app/preferences/TestEmailSender.h"
#include "engine/log/TestEmail.h"
#include "model/settings/AlertStyle.h"
#include "model/task/TaskSettingGroups.h"
#include "platform/SoundPlayer.h"

namespace qb {

namespace {

// The controls of one event row; load and store reach them by the event's index in kEvents.
struct EventRow {
    QCheckBox* dialog;
    QCheckBox* balloon;
    QCheckBox* sound;
    QLineEdit* soundFile;
    QCheckBox* email;  // null for the File event
    // Like email, null for the File event.
    QLineEdit* address;
    QCheckBox* sendLog;  // Finish only
};

// The row order of the grid. load and store use the same index into this array and into rows, so
// the two must stay in step.
constexpr std::array<TAlertEvent, kAlertEventCount> kEvents = {
    TAlertEvent::Start, TAlertEvent::File,    TAlertEvent::DiskSpan,
    TAlertEvent::Error, TAlertEvent::Warning, TAlertEvent::Finish};

// An unlabelled check box; the column header names it and the accessible name carries the event.
QCheckBox* Box(const QString& name, const QString& accessible) {
    auto* box = new QCheckBox;
    OptionBindings::Name(box, name, accessible);
    return box;
}

// The width is capped at the text's advance plus 24 pixels.
QPushButton* Button(const QString& text, const QString& name, const QString& accessible) {
    auto* button = new QPushButton(text);
    OptionBindings::Name(button, name, accessible);
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(text) + 24);
    return button;
}

}  // namespace

QWidget* MakeEventAlertsPage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    // A private copy of the alerts of every kind of run. The grid shows one kind at a time, and
    // the others wait here until the options are written back.
    auto alerts = std::make_shared<TAlertSettings>(b.Initial().TaskDefaults.Events);
    // The kind on show, matching the combo's first item.
    auto shownKind = std::make_shared<TRunKind>(TRunKind::Scheduled);
    // The To address as stored when the dialog opened, not the Email page's field.
    const std::string storedTo = b.Initial().TaskDefaults.EmailTo;

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* kinds = new QComboBox;
    OptionBindings::Name(kinds, QStringLiteral("RunKindCombo"), QStringLiteral("Kind of run"));
    kinds->addItems({QStringLiteral("Scheduled Project Run"), QStringLiteral("Manual Project Run"),
                     QStringLiteral("Silent Mode Run")});
    layout->addWidget(kinds);

    auto* grid = new QGridLayout;
    // Twelve columns: the unnamed ones hold Play, Stop and browse (5 to 7) and the test button
    // (10).
    const QStringList headers = {QStringLiteral("Event"),
                                 QStringLiteral("Dialog"),
                                 QStringLiteral("Balloon"),
                                 QStringLiteral("Sound"),
                                 QStringLiteral("Sound file"),
                                 QString(),
                                 QString(),
                                 QString(),
                                 QStringLiteral("Email"),
                                 QStringLiteral("Send email to"),
                                 QString(),
                                 QStringLiteral("Attach log")};
    // Row 0 holds the headers; event rows start at 1.
    for (int c = 0; c < headers.size(); ++c) grid->addWidget(new QLabel(headers[c]), 0, c);

    auto rows = std::make_shared<std::vector<EventRow>>();
    int r = 1;
    for (TAlertEvent event : kEvents) {
        const QString name = QString::fromStdString(AlertEventName(event));
        // Zero-initialised, so email, address and sendLog stay null for the rows that do not get
        // them.
        EventRow row{};
        row.dialog = Box(name + QStringLiteral("DialogCheck"), name + QStringLiteral(" dialog"));
        row.balloon = Box(name + QStringLiteral("BalloonCheck"), name + QStringLiteral(" balloon"));
        row.sound = Box(name + QStringLiteral("SoundCheck"), name + QStringLiteral(" sound"));
        row.soundFile = new QLineEdit;
        row.soundFile->setMinimumWidth(190);
        OptionBindings::Name(row.soundFile, name + QStringLiteral("SoundFileEdit"),
                             name + QStringLiteral(" sound file"));
        QPushButton* play = Button(QStringLiteral("Play"), name + QStringLiteral("PlayButton"),
                                   name + QStringLiteral(" play"));
        QPushButton* stop = Button(QStringLiteral("Stop"), name + QStringLiteral("StopButton"),
                                   name + QStringLiteral(" stop"));
        QPushButton* browse = Button(QStringLiteral("..."), name + QStringLiteral("BrowseButton"),
                                     name + QStringLiteral(" browse"));
        QLineEdit* soundFile = row.soundFile;
        // A relative name is one of the program's own sounds, as the alerts play it.
        QObject::connect(play, &QPushButton::clicked, page, [soundFile] {
            PlaySoundFile(SoundSettingPath(soundFile->text().toStdString()));
        });
        QObject::connect(stop, &QPushButton::clicked, page, [] { StopSound(); });
        QObject::connect(browse, &QPushButton::clicked, page, [soundFile] {
            const QString file = QFileDialog::getOpenFileName(
                soundFile->window(), QStringLiteral("Sound file"), soundFile->text(),
                QStringLiteral("Sounds (*.wav *.ogg *.oga);;All files (*)"));
            // A cancelled file dialog returns an empty name, which leaves the field as it was.
            if (!file.isEmpty()) soundFile->setText(file);
        });
        grid->addWidget(new QLabel(name), r, 0);
        grid->addWidget(row.dialog, r, 1);
        grid->addWidget(row.balloon, r, 2);
        grid->addWidget(row.sound, r, 3);
        grid->addWidget(row.soundFile, r, 4);
        grid->addWidget(play, r, 5);
        grid->addWidget(stop, r, 6);
        grid->addWidget(browse, r, 7);
        // The File event has no e-mail columns; its row keeps null there, which load and store
        // check.
        if (event != TAlertEvent::File) {
            row.email = Box(name + QStringLiteral("EmailCheck"), name + QStringLiteral(" email"));
            row.address = new QLineEdit;
            row.address->setMinimumWidth(150);
            OptionBindings::Name(row.address, name + QStringLiteral("EmailEdit"),
                                 name + QStringLiteral(" email address"));
            QPushButton* test =
                Button(QStringLiteral("Send Test"), name + QStringLiteral("SendTestButton"),
                       name + QStringLiteral(" send test"));
            QLineEdit* address = row.address;
            // Turning e-mail on with an empty address fills in the stored To address; an address
            // already typed is kept.
            QObject::connect(row.email, &QCheckBox::toggled, page, [address, storedTo](bool on) {
                if (on && address->text().trimmed().isEmpty())
                    address->setText(QString::fromStdString(storedTo));
            });
            // The stored e-mail options, not the unsaved fields of the Email page.
            QObject::connect(test, &QPushButton::clicked, page, [page, test, address] {
                SendTestEmailInBackground(page->window(), test,
                                          EmailSettingsOf(Options()->TaskDefaults),
                                          address->text().toStdString());
            });
            grid->addWidget(row.email, r, 8);
            grid->addWidget(row.address, r, 9);
            grid->addWidget(test, r, 10);
        }
        if (event == TAlertEvent::Finish) {
            row.sendLog = Box(QStringLiteral("FinishSendLogCheck"), QStringLiteral("Attach log"));
            grid->addWidget(row.sendLog, r, 11);
        }
        rows->push_back(row);
        ++r;
    }
    grid->setColumnStretch(4, 2);  // the sound file
    grid->setColumnStretch(9, 3);  // the recipients
    layout->addLayout(grid);
    layout->addStretch(1);

    // Shows the settings of `kind` in the grid, skipping the controls a row does not have.
    auto load = [alerts, rows](TRunKind kind) {
        for (std::size_t i = 0; i < kEvents.size(); ++i) {
            const TEventAlert& a = alerts->Of(kind, kEvents[i]);
            EventRow& row = (*rows)[i];
            row.dialog->setChecked(a.Dialog);
            row.balloon->setChecked(a.Balloon);
            row.sound->setChecked(a.Sound);
            row.soundFile->setText(QString::fromStdString(a.SoundFile));
            if (row.email) {
                row.address->setText(QString::fromStdString(a.Email));
                // The blocker lives until the end of this block, so only this setChecked is
                // silenced.
                const QSignalBlocker quiet(row.email);  // loading fills no address
                row.email->setChecked(a.EmailUse);
            }
            if (row.sendLog) row.sendLog->setChecked(a.EmailSendLog);
        }
    };
    // Writes the grid back into the copy for `kind`; the File row's e-mail values and the sendLog
    // of every event except Finish stay as they were.
    auto store = [alerts, rows](TRunKind kind) {
        for (std::size_t i = 0; i < kEvents.size(); ++i) {
            TEventAlert& a = alerts->Of(kind, kEvents[i]);
            const EventRow& row = (*rows)[i];
            a.Dialog = row.dialog->isChecked();
            a.Balloon = row.balloon->isChecked();
            a.Sound = row.sound->isChecked();
            a.SoundFile = row.soundFile->text().toStdString();
            if (row.email) {
                a.EmailUse = row.email->isChecked();
                a.Email = row.address->text().toStdString();
            }
            if (row.sendLog) a.EmailSendLog = row.sendLog->isChecked();
        }
    };
    // The grid is stored into the kind being left before the new one is loaded. The combo index is
    // cast to TRunKind, so the three items must stay in the enum's order.
    QObject::connect(kinds, &QComboBox::currentIndexChanged, page,
                     [shownKind, load, store](int index) {
                         store(*shownKind);
                         *shownKind = static_cast<TRunKind>(index);
                         load(*shownKind);
                     });
    // Matches shownKind and the combo's first item; no signal fires for it.
    load(TRunKind::Scheduled);
    // At OK the kind on show is stored first, since the others were stored when left, and then all
    // kinds replace the task defaults' events.
    b.Add([alerts, shownKind, store](TOptions& o) {
        store(*shownKind);
        o.TaskDefaults.Events = *alerts;
    });
    return page;
}

}  // namespace qb
