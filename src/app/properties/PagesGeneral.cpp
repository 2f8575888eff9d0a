/*
 * Builds the property pages for a task's general settings, its source folders and its destination.
 * Each page builds its widgets in its constructor, fills them from a TTask in Load and writes them
 * back in Store. SourcePage switches between a single-folder form and a folder list inside a
 * stacked widget, and multiple_ records which of the two Store reads. DestinationPage keeps
 * separate forms for local, FTP, SFTP and S3 destinations, loads and stores all of them whatever
 * type is chosen, and runs SFTP host key checks on a worker thread that it stops before the page
 * is destroyed.
 */
#include "app/properties/PagesGeneral.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include "app/properties/S3DestinationForm.h"
#include "engine/storage/sftp/SftpStorage.h"
#include "model/task/TaskEditRules.h"

namespace qb {

// Each row passes a lambda that returns a reference to its TTask member, and the helper uses it to
// reach that member.
GeneralPage::GeneralPage(QWidget* parent) : TaskPage(parent) {
    auto* form = new QFormLayout(this);
    NameEdit = AddLine(form, Tr("Task name:", "strTaskPropName"), "EditName",
                       [](TTask& t) -> std::string& { return t.Name; });
    auto* id = new QLabel(this);
    Name(id, "LabelTaskId", QStringLiteral("Task ID"));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(Tr("Task ID:", "strTaskPropId"), id);
    // The ID label is only ever filled through OnLoad; the page has no step that writes it back to
    // the task.
    OnLoad([id](TTask& t) { id->setText(QString::fromStdString(t.ID)); });
    // The item order must match TTaskAction, because the combo index is cast straight to and from
    // the enum: index 2 ("Move") becomes TTaskAction value 2.
    Action = AddChoice(
        form, Tr("Action:", "strTaskPropAction"), "ComboAction",
        {Tr("Backup", "strTaskActionBackup"), Tr("Synchronization", "strTaskActionSynchronize"),
         Tr("Move", "strTaskActionMove")},
        [](const TTask& t) { return static_cast<int>(t.TaskAction); },
        [](TTask& t, int i) { t.TaskAction = static_cast<TTaskAction>(i); });
    AddLine(form, Tr("Run as user:", "strTaskPropAuthUser"), "EditAuthUser",
            [](TTask& t) -> std::string& { return t.AuthUser; });
    AddPassword(form, Tr("Password:", "strTaskPropAuthPassword"), "EditAuthPassword",
                [](TTask& t) -> std::string& { return t.AuthPassword; });
}

// ---------------------------------------------------------------------------

SourcePage::SourcePage(QWidget* parent) : TaskPage(parent) {
    // Page 0 of modes_ is the single-folder form and page 1 the list. Load, ShowMultiple and
    // ShowSingle switch by these indexes, so the order of the two addWidget calls below matters.
    auto* layout = new QVBoxLayout(this);
    modes_ = new QStackedWidget(this);
    layout->addWidget(modes_);

    auto* single = new QWidget(modes_);
    auto* singleForm = new QFormLayout(single);
    auto* row = new QWidget(single);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    SingleFolder = new QLineEdit(row);
    Name(SingleFolder, "EditSourceFolder", QStringLiteral("Source folder"));
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    Name(browse, "ButtonSourceBrowse", QStringLiteral("Browse for the source folder"));
    browse->setFixedWidth(32);
    rowLayout->addWidget(SingleFolder);
    rowLayout->addWidget(browse);
    singleForm->addRow(Tr("Source folder:", "strTaskPropSourceFolder"), row);
    SingleSubfolders = new QCheckBox(Tr("Include Subfolders", "strTaskPropIncludeSubfolders"));
    Name(SingleSubfolders, "CheckIncludeSubfolders", QStringLiteral("Include Subfolders"));
    singleForm->addRow(SingleSubfolders);
    auto* more = new QPushButton(Tr("Multiple Source Folders >>", "strTaskPropMultipleShow"));
    Name(more, "ButtonMultipleShow", QStringLiteral("Multiple Source Folders"));
    singleForm->addRow(more);
    modes_->addWidget(single);

    auto* multiple = new QWidget(modes_);
    auto* multipleLayout = new QVBoxLayout(multiple);
    List = new QTreeWidget(multiple);
    Name(List, "ListSourceFolders", QStringLiteral("Source folders"));
    List->setHeaderLabels(
        {Tr("Folder", "strTaskPropFolder"), Tr("Include Subfolders", "strTaskPropSubfolders")});
    List->setRootIsDecorated(false);
    List->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    multipleLayout->addWidget(List);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(Tr("Add...", "strTaskPropSourceAdd"));
    Name(add, "ButtonSourceAdd", QStringLiteral("Add source folder"));
    auto* toggle = new QPushButton(Tr("Include Subfolders", "strTaskPropSourceToggle"));
    Name(toggle, "ButtonSourceToggleSubfolders", QStringLiteral("Toggle Include Subfolders"));
    auto* remove = new QPushButton(Tr("Remove", "strTaskPropSourceRemove"));
    Name(remove, "ButtonSourceRemove", QStringLiteral("Remove source folder"));
    auto* less = new QPushButton(Tr("Multiple Source Folders <<", "strTaskPropMultipleHide"));
    Name(less, "ButtonMultipleHide", QStringLiteral("Single Source Folder"));
    for (QPushButton* b : {add, toggle, remove, less}) buttons->addWidget(b);
    multipleLayout->addLayout(buttons);
    modes_->addWidget(multiple);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QString(), SingleFolder->text());
        if (!chosen.isEmpty()) SingleFolder->setText(chosen);
    });
    connect(more, &QPushButton::clicked, this, [this] { ShowMultiple(); });
    connect(less, &QPushButton::clicked, this, [this] { ShowSingle(); });
    connect(add, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this);
        if (!chosen.isEmpty()) AddFolder(chosen, true);
    });
    // The subfolder state lives only as the translated "Yes"/"No" text in column 1. Store and
    // ShowSingle compare it with Tr("Yes"), so any other text, such as a user edit, reads as No.
    connect(toggle, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = List->currentItem()) {
            const bool on = item->text(1) == Tr("Yes", "strYes");
            item->setText(1, on ? Tr("No", "strNo") : Tr("Yes", "strYes"));
        }
    });
    // With nothing selected, currentItem() is null and deleting a null pointer does nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete List->currentItem(); });
}

// In single mode the count is 1 even when the box is empty, which matches Store: it writes one
// source item in that case.
int SourcePage::FolderCount() const {
    return multiple_ ? List->topLevelItemCount() : 1;
}

// Items are editable so a path can be changed in place. The new item becomes current, so Toggle
// and Remove act on it straight away.
void SourcePage::AddFolder(const QString& folder, bool subfolders) {
    auto* item =
        new QTreeWidgetItem(List, {folder, subfolders ? Tr("Yes", "strYes") : Tr("No", "strNo")});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    List->setCurrentItem(item);
}

// Returns false and stays in single mode when ExpandProblem is set and returns a non-empty
// message. Otherwise the list is rebuilt from the single box alone, which drops whatever it held
// before. A blank box gives an empty list.
bool SourcePage::ShowMultiple() {
    if (multiple_) return true;
    if (ExpandProblem) {
        if (const QString problem = ExpandProblem(); !problem.isEmpty()) {
            QMessageBox::critical(this, Tr("Error", "strError"), problem);
            return false;
        }
    }
    List->clear();
    if (!SingleFolder->text().trimmed().isEmpty())
        AddFolder(SingleFolder->text(), SingleSubfolders->isChecked());
    multiple_ = true;
    modes_->setCurrentIndex(1);
    return true;
}

// A non-empty text from CollapseSourcesProblem blocks the switch. On success the first list item
// fills the single box. An empty list clears the box but leaves the subfolders check as it was.
bool SourcePage::ShowSingle() {
    if (!multiple_) return true;
    const std::string problem = CollapseSourcesProblem(List->topLevelItemCount());
    if (!problem.empty()) {
        QMessageBox::critical(this, Tr("Error", "strError"), QString::fromStdString(problem));
        return false;
    }
    if (QTreeWidgetItem* item = List->topLevelItem(0)) {
        SingleFolder->setText(item->text(0));
        SingleSubfolders->setChecked(item->text(1) == Tr("Yes", "strYes"));
    } else {
        SingleFolder->clear();
    }
    multiple_ = false;
    modes_->setCurrentIndex(0);
    return true;
}

// More than one source opens the list. With zero or one source, the single form shows the first
// item, or a default TSourceFolder when there is none. The list is filled in both cases.
void SourcePage::Load(TTask& task) {
    List->clear();
    multiple_ = task.SourceFolders.size() > 1;
    for (const TSourceFolder& source : task.SourceFolders)
        AddFolder(QString::fromStdString(source.Folder), source.IncludeSubfolders);
    const TSourceFolder first =
        task.SourceFolders.empty() ? TSourceFolder{} : task.SourceFolders.front();
    SingleFolder->setText(QString::fromStdString(first.Folder));
    SingleSubfolders->setChecked(first.IncludeSubfolders);
    modes_->setCurrentIndex(multiple_ ? 1 : 0);
}

// Only the widgets of the visible mode are read. In list mode an empty list stores zero sources,
// while single mode always stores exactly one.
void SourcePage::Store(TTask& task) {
    TSourceFoldersList sources;
    if (multiple_) {
        for (int i = 0; i < List->topLevelItemCount(); ++i) {
            TSourceFolder folder;
            folder.Folder = List->topLevelItem(i)->text(0).toStdString();
            folder.IncludeSubfolders = List->topLevelItem(i)->text(1) == Tr("Yes", "strYes");
            sources.push_back(folder);
        }
    } else {
        // Even an empty box gives one source item: the user was asked and said No.
        TSourceFolder folder;
        folder.Folder = SingleFolder->text().toStdString();
        folder.IncludeSubfolders = SingleSubfolders->isChecked();
        sources.push_back(folder);
    }
    task.SourceFolders = sources;
}

// ---------------------------------------------------------------------------

DestinationPage::DestinationPage(QWidget* parent) : TaskPage(parent) {
    // Combo indexes 0 to 2 (local, FTP, SFTP) line up with kinds_ pages 0 to 2. The S3 entry is
    // appended later with dtS3 as its item data and is found by that data, not by its position.
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    TypeChoice = new QComboBox(this);
    TypeChoice->addItems({Tr("Backup to Local/LAN", "strTaskPropDestLocal"),
                          Tr("Backup to FTP location", "strTaskPropDestFtp"),
                          Tr("Backup to SFTP server (SSH)", "strTaskPropDestSftp")});
    Name(TypeChoice, "ComboDestType", QStringLiteral("Destination type"));
    top->addRow(Tr("Destination:", "strTaskPropDestType"), TypeChoice);
    layout->addLayout(top);
    kinds_ = new QStackedWidget(this);
    layout->addWidget(kinds_);

    auto* local = new QWidget(kinds_);
    auto* localForm = new QFormLayout(local);
    auto* row = new QWidget(local);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    LocalFolder = new QLineEdit(row);
    Name(LocalFolder, "EditDestLocal", QStringLiteral("Destination folder"));
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    Name(browse, "ButtonDestBrowse", QStringLiteral("Browse for the destination folder"));
    browse->setFixedWidth(32);
    rowLayout->addWidget(LocalFolder);
    rowLayout->addWidget(browse);
    localForm->addRow(Tr("Destination folder:", "strTaskPropDestFolder"), row);
    kinds_->addWidget(local);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QString(), LocalFolder->text());
        if (!chosen.isEmpty()) LocalFolder->setText(chosen);
    });

    auto* ftp = new QWidget(kinds_);
    auto* ftpForm = new QFormLayout(ftp);
    address_ = new QLineEdit(ftp);
    Name(address_, "EditFtpAddress", QStringLiteral("FTP address"));
    ftpForm->addRow(Tr("FTP address:", "strTaskPropFtpAddress"), address_);
    folder_ = new QLineEdit(ftp);
    Name(folder_, "EditFtpFolder", QStringLiteral("FTP folder"));
    ftpForm->addRow(Tr("Folder:", "strTaskPropFtpFolder"), folder_);
    port_ = new QSpinBox(ftp);
    port_->setRange(0, 65535);
    Name(port_, "SpinFtpPort", QStringLiteral("FTP port"));
    ftpForm->addRow(Tr("Port:", "strTaskPropFtpPort"), port_);
    login_ = new QLineEdit(ftp);
    Name(login_, "EditFtpLogin", QStringLiteral("FTP login"));
    ftpForm->addRow(Tr("Login:", "strTaskPropFtpLogin"), login_);
    password_ = new QLineEdit(ftp);
    password_->setEchoMode(QLineEdit::Password);
    Name(password_, "EditFtpPassword", QStringLiteral("FTP password"));
    ftpForm->addRow(Tr("Password:", "strTaskPropFtpPassword"), password_);
    passive_ = new QCheckBox(Tr("Passive mode", "strTaskPropFtpPassive"), ftp);
    Name(passive_, "CheckFtpPassive", QStringLiteral("Passive mode"));
    ftpForm->addRow(passive_);
    // In the order of TEncryptionPolicy.
    encryption_ = new QComboBox(ftp);
    encryption_->addItems({Tr("Required when a password is sent", "strTaskPropFtpTlsForPassword"),
                           Tr("Required", "strTaskPropFtpTlsRequired"),
                           Tr("When offered (plain text otherwise)", "strTaskPropFtpTlsOffered"),
                           Tr("Never (plain text)", "strTaskPropFtpTlsNever")});
    Name(encryption_, "ComboFtpEncryption", QStringLiteral("FTP encryption"));
    ftpForm->addRow(Tr("Encryption (TLS):", "strTaskPropFtpEncryption"), encryption_);
    auto* advanced = new QPushButton(Tr("Advanced FTP Settings...", "strTaskPropFtpAdvanced"), ftp);
    Name(advanced, "ButtonFtpAdvanced", QStringLiteral("Advanced FTP Settings"));
    ftpForm->addRow(advanced);
    kinds_->addWidget(ftp);
    connect(advanced, &QPushButton::clicked, this, [this] { OpenAdvanced(); });
    // The SFTP form becomes kinds_ page 2 because it is added right after the FTP page.
    kinds_->addWidget(MakeSftpForm());

    // S3-compatible storage: its choice carries its type, its form is its own.
    TypeChoice->addItem(Tr("Backup to S3-compatible storage", "strTaskPropDestS3"), int(dtS3));
    s3Form_ = new S3DestinationForm(kinds_);
    kinds_->addWidget(s3Form_);

    // Choosing S3 shows its form by widget. Every other index shows its own page when it is 1 or
    // 2, and the local page otherwise, so an index of -1 set by Load for an unlisted type shows
    // page 0.
    connect(TypeChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (TypeChoice->itemData(index).toInt() == dtS3)
            kinds_->setCurrentWidget(s3Form_);
        else
            kinds_->setCurrentIndex(index == 1 || index == 2 ? index : 0);
    });
}

// Creates the SFTP fields as members that Load and WriteSftp read. Authentication index 0 is
// password and 1 is key file, matching the values of DestSFTP_AuthMethod.
QWidget* DestinationPage::MakeSftpForm() {
    auto* sftp = new QWidget(kinds_);
    auto* form = new QFormLayout(sftp);
    sftpHost_ = new QLineEdit(sftp);
    Name(sftpHost_, "EditSftpHost", QStringLiteral("SFTP server"));
    form->addRow(Tr("Server:", "strTaskPropSftpHost"), sftpHost_);
    sftpPort_ = new QSpinBox(sftp);
    sftpPort_->setRange(1, 65535);
    Name(sftpPort_, "SpinSftpPort", QStringLiteral("SFTP port"));
    form->addRow(Tr("Port:", "strTaskPropFtpPort"), sftpPort_);
    sftpUser_ = new QLineEdit(sftp);
    Name(sftpUser_, "EditSftpUser", QStringLiteral("SFTP user"));
    form->addRow(Tr("Login:", "strTaskPropFtpLogin"), sftpUser_);
    sftpFolder_ = new QLineEdit(sftp);
    Name(sftpFolder_, "EditSftpFolder", QStringLiteral("SFTP folder"));
    form->addRow(Tr("Folder:", "strTaskPropFtpFolder"), sftpFolder_);
    sftpAuth_ = new QComboBox(sftp);
    sftpAuth_->addItems(
        {Tr("Password", "strTaskPropSftpAuthPassword"), Tr("Key file", "strTaskPropSftpAuthKey")});
    Name(sftpAuth_, "ComboSftpAuth", QStringLiteral("SFTP authentication"));
    form->addRow(Tr("Authentication:", "strTaskPropSftpAuth"), sftpAuth_);
    sftpPassword_ = new QLineEdit(sftp);
    sftpPassword_->setEchoMode(QLineEdit::Password);
    Name(sftpPassword_, "EditSftpPassword", QStringLiteral("SFTP password"));
    form->addRow(Tr("Password:", "strTaskPropFtpPassword"), sftpPassword_);
    auto* row = new QWidget(sftp);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    sftpKeyFile_ = new QLineEdit(row);
    Name(sftpKeyFile_, "EditSftpKeyFile", QStringLiteral("SFTP key file"));
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    Name(browse, "ButtonSftpKeyBrowse", QStringLiteral("Browse for the key file"));
    browse->setFixedWidth(32);
    rowLayout->addWidget(sftpKeyFile_);
    rowLayout->addWidget(browse);
    form->addRow(Tr("Key file:", "strTaskPropSftpKeyFile"), row);
    sftpPassphrase_ = new QLineEdit(sftp);
    sftpPassphrase_->setEchoMode(QLineEdit::Password);
    Name(sftpPassphrase_, "EditSftpPassphrase", QStringLiteral("SFTP key passphrase"));
    form->addRow(Tr("Key passphrase:", "strTaskPropSftpPassphrase"), sftpPassphrase_);
    auto* check = new QPushButton(Tr("Check Host Key...", "strTaskPropSftpHostKey"), sftp);
    Name(check, "ButtonSftpHostKey", QStringLiteral("Check Host Key"));
    sftpCheck_ = check;
    sftpKeyStatus_ = new QLabel(sftp);
    Name(sftpKeyStatus_, "LabelSftpHostKeyStatus", QStringLiteral("Host key check"));
    auto* checkRow = new QWidget(sftp);
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addWidget(check);
    checkLayout->addWidget(sftpKeyStatus_, 1);
    form->addRow(checkRow);
    // Enables only the fields that the chosen method uses. It is called once with 0 so the start
    // state matches the combo's first item.
    const auto showAuth = [this](int index) {
        sftpPassword_->setEnabled(index == 0);
        sftpKeyFile_->setEnabled(index == 1);
        sftpPassphrase_->setEnabled(index == 1);
    };
    connect(sftpAuth_, &QComboBox::currentIndexChanged, this, showAuth);
    showAuth(0);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), sftpKeyFile_->text());
        if (!chosen.isEmpty()) sftpKeyFile_->setText(chosen);
    });
    connect(check, &QPushButton::clicked, this, [this] { CheckHostKey(); });
    return sftp;
}

// Only the host is trimmed. A combo with no selection (-1) is clamped to 0, which is password
// authentication.
void DestinationPage::WriteSftp(TTask& task) const {
    task.DestSFTP_Host = sftpHost_->text().trimmed().toStdString();
    task.DestSFTP_Port = sftpPort_->value();
    task.DestSFTP_User = sftpUser_->text().toStdString();
    task.DestSFTP_Folder = sftpFolder_->text().toStdString();
    task.DestSFTP_AuthMethod = std::max(0, sftpAuth_->currentIndex());
    task.DestSFTP_Password = sftpPassword_->text().toStdString();
    task.DestSFTP_KeyFile = sftpKeyFile_->text().toStdString();
    task.DestSFTP_KeyPassphrase = sftpPassphrase_->text().toStdString();
}

// Waits for and deletes any host key thread that is still running, so the thread does not outlive
// the page whose widgets its handler uses.
DestinationPage::~DestinationPage() {
    StopHostKeyWork();
}

// A null keyWorker_ means no thread is running. Otherwise this sets the shared cancel flag, blocks
// until the thread ends and deletes it directly.
void DestinationPage::StopHostKeyWork() {
    if (!keyWorker_) return;
    // The worker gives up within a few milliseconds of being asked.
    keyCancel_->store(true);
    keyWorker_->wait();
    delete keyWorker_;
    keyWorker_ = nullptr;
}

// Each run gets a fresh cancel flag. The page and the thread lambda share it, so it lives as long
// as either needs it. The work runs on a new QThread. Because the finished connection has this as
// its context, done runs on the page's thread. The button stays disabled and the busy cursor stays
// shown until then.
void DestinationPage::RunHostKeyWork(std::function<void(const std::atomic<bool>&)> work,
                                     std::function<void()> done) {
    keyCancel_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = keyCancel_;
    sftpCheck_->setEnabled(false);
    sftpKeyStatus_->setText(
        Tr("Connecting to %1...", "strSftpHostKeyConnecting").arg(sftpHost_->text().trimmed()));
    setCursor(Qt::BusyCursor);
    keyWorker_ = QThread::create([work = std::move(work), cancel] { work(*cancel); });
    connect(keyWorker_, &QThread::finished, this, [this, done = std::move(done)] {
        // deleteLater is used because this handler runs in response to the thread's own finished
        // signal. keyWorker_ is cleared before done() runs, so done can start another run.
        keyWorker_->deleteLater();
        keyWorker_ = nullptr;
        unsetCursor();
        sftpKeyStatus_->clear();
        sftpCheck_->setEnabled(true);
        done();
    });
    keyWorker_->start();
}

// Works in two stages. A first thread probes the host key, and its result is shown on the page's
// thread. Only for an unknown key, and only after the user answers Yes, does a second thread
// accept the fingerprint. Every ending path emits HostKeyCheckFinished once. A click while a check
// is running returns at once.
void DestinationPage::CheckHostKey() {
    if (keyWorker_) return;
    // With what the page holds now, not with the stored task.
    TTask probeTask;
    WriteSftp(probeTask);
    // WriteSftp does not set a timeout, so the probe takes the FTP advanced timeout from
    // advanced_.
    probeTask.DestFTP_TimeOut = advanced_.TimeOut;
    const SftpClientSettings settings = SftpClientSettingsOf(probeTask);
    // probe is shared so the worker can write it and the done handler can read it. The finished
    // signal makes sure the write comes first.
    auto probe = std::make_shared<SftpHostKeyProbe>();
    RunHostKeyWork(
        [settings, probe](const std::atomic<bool>& cancel) {
            SftpClient client;
            client.Configure(settings);
            // The client's error text is kept only when the probe returns false; a successful
            // probe stores an empty string.
            const bool known = client.ProbeHostKey(&cancel);
            *probe = {client.HostKey(), client.HostKeyFingerprint(),
                      known ? std::string() : client.Error()};
        },
        [this, settings, probe] {
            const QString host = QString::fromStdString(settings.Host);
            const QString fingerprint = QString::fromStdString(probe->Fingerprint);
            if (probe->State == HostKeyState::Known) {
                QMessageBox::information(
                    this, QString(),
                    Tr("The host key of %1 (%2) is trusted.", "strSftpHostKeyKnown")
                        .arg(host, fingerprint));
                emit HostKeyCheckFinished();
                return;
            }
            // Any state other than Known and Unknown is treated as a refusal and is reported with
            // the probe's error.
            if (probe->State != HostKeyState::Unknown) {
                QMessageBox::warning(
                    this, QString(),
                    Tr("The host key cannot be trusted: %1", "strSftpHostKeyRefused")
                        .arg(QString::fromStdString(probe->Error)));
                emit HostKeyCheckFinished();
                return;
            }
            const auto answer = QMessageBox::question(
                this, QString(),
                Tr("The server %1 presents the host key %2, which is not known yet. Trust it only "
                   "if it is the fingerprint the server itself shows (ssh-keygen -l -f on the "
                   "server's host key). Trust this key?",
                   "strSftpHostKeyAsk")
                    .arg(host, fingerprint));
            if (answer != QMessageBox::Yes) {
                emit HostKeyCheckFinished();
                return;
            }
            // outcome carries the accept result and the error from the worker to the handler.
            // accepted is the fingerprint the user saw, so the second thread accepts exactly that
            // key.
            auto outcome = std::make_shared<std::pair<bool, std::string>>();
            const std::string accepted = probe->Fingerprint;
            RunHostKeyWork(
                [settings, accepted, outcome](const std::atomic<bool>& cancel) {
                    SftpClient client;
                    client.Configure(settings);
                    outcome->first = client.AcceptHostKey(accepted, &cancel);
                    outcome->second = client.Error();
                },
                [this, fingerprint, outcome] {
                    if (outcome->first)
                        QMessageBox::information(
                            this, QString(),
                            Tr("The host key %1 is now trusted.", "strSftpHostKeyTrusted")
                                .arg(fingerprint));
                    else
                        QMessageBox::warning(
                            this, QString(),
                            Tr("The host key cannot be trusted: %1", "strSftpHostKeyRefused")
                                .arg(QString::fromStdString(outcome->second)));
                    emit HostKeyCheckFinished();
                });
        });
}

// Indexes 0 to 2 map to fixed types. Past them, the S3 item is recognised by its data. Any other
// state, including index -1 after loading an unlisted type, returns otherType_, so such a type
// survives a Load followed by a Store.
TDestinationType DestinationPage::Type() const {
    switch (TypeChoice->currentIndex()) {
        case 0:
            return dtLocal;
        case 1:
            return dtFtp;
        case 2:
            return dtSftp;
        default:
            if (TypeChoice->currentData().toInt() == dtS3) return dtS3;
            return otherType_;
    }
}

// otherType_ records the loaded type first. A type other than local, FTP or SFTP sets the combo to
// -1 and shows the local page; for S3 the combo then moves to the item that carries dtS3. Every
// form is filled, not only the chosen one.
void DestinationPage::Load(TTask& task) {
    otherType_ = task.DestType;
    TypeChoice->setCurrentIndex(task.DestType == dtLocal  ? 0
                                : task.DestType == dtFtp  ? 1
                                : task.DestType == dtSftp ? 2
                                                          : -1);
    kinds_->setCurrentIndex(task.DestType == dtFtp ? 1 : task.DestType == dtSftp ? 2 : 0);
    sftpHost_->setText(QString::fromStdString(task.DestSFTP_Host));
    sftpPort_->setValue(task.DestSFTP_Port);
    sftpUser_->setText(QString::fromStdString(task.DestSFTP_User));
    sftpFolder_->setText(QString::fromStdString(task.DestSFTP_Folder));
    // Any method value other than 1 loads as password.
    sftpAuth_->setCurrentIndex(task.DestSFTP_AuthMethod == 1 ? 1 : 0);
    sftpPassword_->setText(QString::fromStdString(task.DestSFTP_Password));
    sftpKeyFile_->setText(QString::fromStdString(task.DestSFTP_KeyFile));
    sftpPassphrase_->setText(QString::fromStdString(task.DestSFTP_KeyPassphrase));
    if (task.DestType == dtS3) {
        TypeChoice->setCurrentIndex(TypeChoice->findData(int(dtS3)));
        kinds_->setCurrentWidget(s3Form_);
    }
    s3Form_->Load(task);
    LocalFolder->setText(QString::fromStdString(task.DestLocal));
    address_->setText(QString::fromStdString(task.DestFTP_Address));
    folder_->setText(QString::fromStdString(task.DestFTP_Folder));
    port_->setValue(task.DestFTP_Port);
    login_->setText(QString::fromStdString(task.DestFTP_Login));
    password_->setText(QString::fromStdString(task.DestFTP_Password));
    passive_->setChecked(task.DestFTP_PassiveMode);
    // The combo index is the TEncryptionPolicy value, which relies on the items being listed in
    // the enum's order.
    encryption_->setCurrentIndex(int(task.DestFTP_Encryption));
    // advanced_ holds the FTP advanced settings between dialog openings. The order here must
    // follow the members of FtpAdvancedValues.
    advanced_ = {task.DestFTP_ProxyUse,         task.DestFTP_ProxyAddress,
                 task.DestFTP_ProxyPort,        task.DestFTP_ProxyAuthUse,
                 task.DestFTP_ProxyAuthLogin,   task.DestFTP_ProxyAuthPassword,
                 task.DestFTP_ReconnectRetries, task.DestFTP_PauseBeforeRetry,
                 task.DestFTP_TimeOut};
}

// Copies the visible FTP fields together with the held advanced_ values. An encryption index of -1
// is clamped to 0, the first policy.
void DestinationPage::WriteFtp(TTask& task) const {
    task.DestFTP_Address = address_->text().toStdString();
    task.DestFTP_Folder = folder_->text().toStdString();
    task.DestFTP_Port = port_->value();
    task.DestFTP_Login = login_->text().toStdString();
    task.DestFTP_Password = password_->text().toStdString();
    task.DestFTP_PassiveMode = passive_->isChecked();
    task.DestFTP_Encryption = TEncryptionPolicy(std::max(0, encryption_->currentIndex()));
    task.DestFTP_ProxyUse = advanced_.ProxyUse;
    task.DestFTP_ProxyAddress = advanced_.ProxyAddress;
    task.DestFTP_ProxyPort = advanced_.ProxyPort;
    task.DestFTP_ProxyAuthUse = advanced_.ProxyAuthUse;
    task.DestFTP_ProxyAuthLogin = advanced_.ProxyAuthLogin;
    task.DestFTP_ProxyAuthPassword = advanced_.ProxyAuthPassword;
    task.DestFTP_ReconnectRetries = advanced_.Retries;
    task.DestFTP_PauseBeforeRetry = advanced_.Pause;
    task.DestFTP_TimeOut = advanced_.TimeOut;
}

// Writes the fields of every destination kind whatever the chosen type, so switching type does not
// lose the settings of the other kinds.
void DestinationPage::Store(TTask& task) {
    task.DestType = Type();
    task.DestLocal = LocalFolder->text().toStdString();
    WriteFtp(task);
    WriteSftp(task);
    s3Form_->Store(task);
}

// advanced_ changes only when the dialog is accepted; cancelling leaves the page's values as they
// were.
void DestinationPage::OpenAdvanced() {
    FtpAdvancedDialog dialog(this);
    dialog.SetValues(advanced_);
    // The test connects with what the dialogs hold now, not with the stored task.
    dialog.MakeTestTask = [this](const FtpAdvancedValues& values) {
        // advanced_ is swapped for the dialog's values just long enough for WriteFtp and then
        // restored, so a test does not change the page's settings. The test task is always typed
        // FTP, whatever the combo shows.
        auto probe = std::make_unique<TTask>();
        const FtpAdvancedValues saved = advanced_;
        advanced_ = values;
        WriteFtp(*probe);
        advanced_ = saved;
        probe->DestType = dtFtp;
        return probe;
    };
    if (dialog.exec() == QDialog::Accepted) advanced_ = dialog.Values();
}

}  // namespace qb
