/*
 * Builds six task property pages, each laying out its rows through FormOf and binding controls to
 * TTask fields with TaskPage's AddCheck, AddLine, AddSpin, AddChoice and AddPassword helpers or
 * with OnLoad and OnStore callbacks. Each helper gets an accessor lambda that returns a reference
 * to the field its row edits, or a getter and setter pair for enum values shown as combo rows. The
 * compression and error pages override Load or Store, call the TaskPage version first, and then
 * handle what the helpers do not: the compressor list, the password confirmation box and the live
 * error flag.
 */
#include "app/properties/PagesProcessing.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/language.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"

namespace qb {

namespace {

// A page whose rows sit in one form.
QFormLayout* FormOf(QWidget* page) {
    auto* form = new QFormLayout(page);
    // Every field that is not fixed-size stretches to the form's width, so line edits and combos
    // fill the page instead of keeping their size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

}  // namespace

CompressionPage::CompressionPage(QWidget* parent) : TaskPage(parent) {
    QFormLayout* form = FormOf(this);
    // Use, FileName and Password keep the controls the helpers return as public members; the other
    // rows are reached only through their bindings.
    Use = AddCheck(form, Tr("Compress files", "strTaskPropCompressUse"), "CheckCompressUse",
                   [](TTask& t) -> bool& { return t.CompressUse; });
    // Type gets no helper binding: FillCompressors fills its items on each Load, and Store writes
    // its value.
    Type = new QComboBox(this);
    Name(Type, "ComboCompressType", QStringLiteral("Compressor"));
    Settings = new QPushButton(Tr("Settings...", "strTaskPropCompressSettings"), this);
    Name(Settings, "ButtonCompressSettings", QStringLiteral("Compressor settings"));
    auto* row = new QHBoxLayout;
    row->addWidget(Type, 1);
    row->addWidget(Settings);
    form->addRow(Tr("Compressor:", "strTaskPropCompressType"), row);
    AddCheck(form, Tr("Each file in its own archive", "strTaskPropCompressSeparate"),
             "CheckCompressSeparate", [](TTask& t) -> bool& { return t.CompressSeparate; });
    FileName =
        AddLine(form, Tr("Archive name:", "strTaskPropCompressFilename"), "EditCompressFilename",
                [](TTask& t) -> std::string& { return t.CompressFilename; });
    // The spin box limits the level to 0 through 9.
    AddSpin(form, Tr("Compression level:", "strTaskPropCompressLevel"), "SpinCompressLevel", 0, 9,
            [](TTask& t) -> std::int32_t& { return t.CompressLevel; });
    // In the order of TZipEncryption; applies to the built-in ZIP.
    AddChoice(
        form, Tr("Archive encryption:", "strTaskPropCompressEncryption"), "ComboCompressEncryption",
        {Tr("AES-256 (7-Zip, WinZip, bsdtar)", "strTaskPropCompressAes"),
         Tr("Traditional ZIP (weak: easily broken, for old unzip programs)",
            "strTaskPropCompressTraditional")},
        [](const TTask& t) { return int(t.CompressEncryption); },
        [](TTask& t, int index) { t.CompressEncryption = TZipEncryption(index); });
    Password = AddPassword(form, Tr("Archive password:", "strTaskPropCompressPassword"),
                           "EditCompressPassword",
                           [](TTask& t) -> std::string& { return t.CompressPassword; });
    // PasswordAgain has no binding of its own; Load copies the stored password into it, so the two
    // boxes match until the user edits one.
    PasswordAgain = new QLineEdit(this);
    PasswordAgain->setEchoMode(QLineEdit::Password);
    Name(PasswordAgain, "EditCompressPasswordAgain", QStringLiteral("Archive password again"));
    form->addRow(Tr("Confirm password:", "strTaskPropConfirmPassword"), PasswordAgain);
}

void CompressionPage::FillCompressors(const std::string& select) {
    // Type's signals are blocked while the list is cleared and refilled, so no index-change
    // handler sees the passing states.
    const QSignalBlocker quiet(Type);
    Type->clear();
    // The built-in entry always comes first. Its item data is kBuiltinCompressorName, and
    // CompressType returns the item data, not the shown text, so a translated caption never
    // changes what is stored.
    Type->addItem(
        Tr("Built-in ZIP compressor (WinZIP, PkZIP compatible)", "strTaskPropCompressBuiltin"),
        QString::fromLatin1(kBuiltinCompressorName));
    const auto compressors = ExternalCompressors();
    for (std::size_t i = 0; i < compressors->Count(); ++i) {
        // Each external compressor's name serves as both its shown text and its item data.
        const QString name = QString::fromStdString((*compressors)[i].Name());
        Type->addItem(name, name);
    }
    // Matching is on item data. Example: select is "abc" and no external compressor has that name;
    // findData returns -1, so "abc" is appended and chosen, and Store writes "abc" back unchanged.
    const int found = Type->findData(QString::fromStdString(select));
    if (found >= 0) {
        Type->setCurrentIndex(found);
    } else {
        // A name without a definition stays as it is: the run falls back to ZIP.
        Type->addItem(QString::fromStdString(select), QString::fromStdString(select));
        Type->setCurrentIndex(Type->count() - 1);
    }
}

std::string CompressionPage::CompressType() const {
    // Returns the current item's data; before the first Load the list is empty and this yields an
    // empty string.
    return Type->currentData().toString().toStdString();
}

void CompressionPage::Load(TTask& task) {
    // The base Load runs first so the bound rows show the task; then the compressor list is
    // rebuilt with the task's own choice selected.
    TaskPage::Load(task);
    FillCompressors(task.CompressType);
    PasswordAgain->setText(QString::fromStdString(task.CompressPassword));
}

void CompressionPage::Store(TTask& task) {
    TaskPage::Store(task);
    // CompressType has no helper binding, so it is written here, after the base Store.
    task.CompressType = CompressType();
}

EncryptionPage::EncryptionPage(QWidget* parent) : TaskPage(parent) {
    QFormLayout* form = FormOf(this);
    Use = AddCheck(form, Tr("Encrypt files", "strTaskPropCryptUse"), "CheckCryptUse",
                   [](TTask& t) -> bool& { return t.CryptUse; });
    // The encryptor names are read once, when the page is built; a later Load does not read them
    // again.
    QStringList names;
    const auto encryptors = ExternalEncryptors();
    for (std::size_t i = 0; i < encryptors->Count(); ++i)
        names << QString::fromStdString((*encryptors)[i].Name());
    auto* type = new QComboBox(this);
    type->addItems(names);
    Name(type, "ComboCryptType", QStringLiteral("Encryptor"));
    form->addRow(Tr("Encryptor:", "strTaskPropCryptType"), type);
    OnLoad([type](TTask& t) {
        const QString name = QString::fromStdString(t.CryptType);
        // A stored name missing from the list is added so it stays selected and Store writes it
        // back; findText keeps the same name from being added twice.
        if (type->findText(name) < 0) type->addItem(name);
        type->setCurrentText(name);
    });
    // The name itself is stored, not the row index.
    OnStore([type](TTask& t) { t.CryptType = type->currentText().toStdString(); });
    Password = AddPassword(form, Tr("Password:", "strTaskPropCryptPassword"), "EditCryptPassword",
                           [](TTask& t) -> std::string& { return t.CryptPassword; });
    PasswordAgain = new QLineEdit(this);
    PasswordAgain->setEchoMode(QLineEdit::Password);
    Name(PasswordAgain, "EditCryptPasswordAgain", QStringLiteral("Encryption password again"));
    form->addRow(Tr("Confirm password:", "strTaskPropConfirmPassword"), PasswordAgain);
    // Mirrors the stored password into the confirmation box, as the compression page does.
    OnLoad([this](TTask& t) { PasswordAgain->setText(QString::fromStdString(t.CryptPassword)); });
}

VersionsPage::VersionsPage(QWidget* parent) : TaskPage(parent) {
    QFormLayout* form = FormOf(this);
    // The rows follow TVersionsKeepKind: the getter uses the enum's value as the row index and the
    // setter casts the row back.
    AddChoice(
        form, Tr("Older versions:", "strTaskPropVersionsKeep"), "ComboVersionsKeepType",
        {Tr("Overwrite them", "strTaskPropVersionsNone"),
         Tr("Keep them in the same folder", "strTaskPropVersionsSameFolder"),
         Tr("Keep them in an archive folder", "strTaskPropVersionsArcFolder")},
        [](const TTask& t) { return static_cast<int>(t.VersionsKeepType); },
        [](TTask& t, int i) { t.VersionsKeepType = static_cast<TVersionsKeepKind>(i); });
    AddLine(form, Tr("Archive folder:", "strTaskPropVersionsFolder"), "EditVersionsArcFolder",
            [](TTask& t) -> std::string& { return t.VersionsKeepArcFolder; });
    AddCheck(form, Tr("Keep the folder structure", "strTaskPropVersionsKeepStruct"),
             "CheckVersionsKeepStruct",
             [](TTask& t) -> bool& { return t.VersionsKeepArcFolderKeepStruct; });
    AddSpin(form, Tr("Save the last (0 = save all previous versions):", "strTaskPropVersionsNum"),
            "SpinVersionsKeepFilesNum", 0, 100000,
            [](TTask& t) -> std::int32_t& { return t.VersionsKeepFilesNum; });
}

ObsoletePage::ObsoletePage(QWidget* parent) : TaskPage(parent) {
    auto* layout = new QVBoxLayout(this);
    Choices = new QWidget(this);
    layout->addWidget(Choices);
    // The stretch below Choices keeps the rows at the top of the page however tall the page is.
    layout->addStretch();
    QFormLayout* form = FormOf(Choices);
    // The controls belong to this page even though they sit inside Choices.
    AddChoice(
        form, Tr("Files deleted at the source:", "strTaskPropObsoleteKind"), "ComboDeleteKind",
        {Tr("Leave them", "strTaskPropObsoleteLeave"),
         Tr("Delete them", "strTaskPropObsoleteDelete"),
         Tr("Move them to the trash", "strTaskPropObsoleteRecycle"),
         Tr("Keep them in the same folder", "strTaskPropObsoleteSameFolder"),
         Tr("Move them to an archive folder", "strTaskPropObsoleteArcFolder")},
        [](const TTask& t) { return static_cast<int>(t.DeleteKind); },
        [](TTask& t, int i) { t.DeleteKind = static_cast<TArchiveDeleteKind>(i); });
    AddLine(form, Tr("Archive folder:", "strTaskPropObsoleteFolder"), "EditArchiveFolder",
            [](TTask& t) -> std::string& { return t.ArchiveFolder; });
    AddCheck(form, Tr("Keep the folder structure", "strTaskPropObsoleteKeepStruct"),
             "CheckArchiveKeepStruct", [](TTask& t) -> bool& { return t.ArchiveFolderKeepStruct; });
    AddSpin(form, Tr("Keep the last (0 = all):", "strTaskPropObsoleteNum"),
            "SpinKeepDeletedFilesNum", 0, 100000,
            [](TTask& t) -> std::int32_t& { return t.KeepDeletedFilesNum; });
    AddCheck(form, Tr("Delete empty folders", "strTaskPropDeleteEmptyFolders"),
             "CheckDeleteEmptyFolders", [](TTask& t) -> bool& { return t.DeleteEmptyFolders; });
}

OptionsPage::OptionsPage(QWidget* parent) : TaskPage(parent) {
    QFormLayout* form = FormOf(this);
    // OverwriteNewer and ClearArchiveBit are kept as public members; the other option rows are
    // reached only through their bindings.
    OverwriteNewer = AddCheck(
        form,
        Tr("Overwrite destination files even if they are newer than source files",
           "strTaskPropOptOverwriteNewer"),
        "CheckOverwriteNewer", [](TTask& t) -> bool& { return t.BackupOverwriteNeverDestination; });
    AddCheck(form, Tr("Copy files that are in use", "strTaskPropOptInUse"), "CheckCopyInUse",
             [](TTask& t) -> bool& { return t.BackupCopyInUseFiles; });
    AddCheck(form, Tr("Compare each copy with its source (CRC-32)", "strTaskPropOptCompare"),
             "CheckCompareAfterCopy", [](TTask& t) -> bool& { return t.BackupCompareAfterCopy; });
    AddCheck(form, Tr("Keep the full source path below the destination", "strTaskPropOptKeepRoot"),
             "CheckKeepStructureFromRoot",
             [](TTask& t) -> bool& { return t.KeepStructureFromRoot; });
    AddCheck(form, Tr("Overwrite with empty source files", "strTaskPropOptZeroLength"),
             "CheckCopyIfZeroLength", [](TTask& t) -> bool& { return t.CopyIfSourceLengthIsZero; });
    AddCheck(form,
             Tr("Copy when the dates are equal but the source is bigger", "strTaskPropOptBigger"),
             "CheckCopyIfBigger",
             [](TTask& t) -> bool& { return t.OptionsDontSkipIfDateEqButSrcBiggerDst; });
    ClearArchiveBit = AddCheck(
        form, Tr("Clear the source archive bit after copying", "strTaskPropOptClearArchive"),
        "CheckClearArchiveBit", [](TTask& t) -> bool& { return t.ClearSourceArchiveBit; });
    AddCheck(form, Tr("Do not keep an index file", "strTaskPropOptNoIndex"), "CheckDisableIndex",
             [](TTask& t) -> bool& { return t.DisableIndexFiles; });
}

ErrorHandlingPage::ErrorHandlingPage(QWidget* parent) : TaskPage(parent) {
    QFormLayout* form = FormOf(this);
    AddSpin(form, Tr("Retries per file:", "strTaskPropErrRetries"), "SpinMaxRetries", 0, 100000,
            [](TTask& t) -> std::int32_t& { return t.MaxNumberOfRetries; });
    AddSpin(form, Tr("Errors before the run stops:", "strTaskPropErrBeforeStop"),
            "SpinMaxBeforeStop", 0, 100000,
            [](TTask& t) -> std::int32_t& { return t.MaxNumberBeforeStop; });
    // The pause is limited to 0 through 86400 seconds, one day.
    AddSpin(form, Tr("Pause before retry (seconds):", "strTaskPropErrPause"), "SpinPauseRetry", 0,
            86400, [](TTask& t) -> std::int32_t& { return t.PauseBeforeRetry; });
    AddCheck(form, Tr("Reset the error flag automatically", "strTaskPropErrAutoReset"),
             "CheckFlagAutoReset", [](TTask& t) -> bool& { return t.FlagAutoReset; });
    AddSpin(form, Tr("Reset after:", "strTaskPropErrAutoResetValue"), "SpinFlagAutoResetValue", 0,
            100000, [](TTask& t) -> std::int32_t& { return t.FlagAutoResetValue; });
    // The unit rows are in the order of TErrorResetTimeUnit, since the row index and the enum
    // value are cast into each other.
    AddChoice(
        form, Tr("Unit:", "strTaskPropErrAutoResetUnit"), "ComboFlagAutoResetUnit",
        {Tr("Second(s)", "strSeconds"), Tr("Minute(s)", "strMinutes"), Tr("Hour(s)", "strHours"),
         Tr("Day(s)", "strDays")},
        [](const TTask& t) { return static_cast<int>(t.FlagAutoResetUnit); },
        [](TTask& t, int i) { t.FlagAutoResetUnit = static_cast<TErrorResetTimeUnit>(i); });
    State = new QLabel(this);
    // A label paints its Window colour only with autofill on; without it the red background
    // ShowState sets would not show.
    State->setAutoFillBackground(true);
    State->setMargin(6);
    Name(State, "LabelErrorState", QStringLiteral("Error state"));
    ResetNow = new QPushButton(Tr("Reset Now", "strTaskPropErrResetNow"), this);
    Name(ResetNow, "ButtonResetNow", QStringLiteral("Reset Now"));
    // State and ResetNow each take a whole row, with no label.
    form->addRow(State);
    form->addRow(ResetNow);
    connect(ResetNow, &QPushButton::clicked, this, [this] {
        // Before any Load there is no task to reset, so the click does nothing.
        if (!task_) return;
        task_->ErrorFlag = false;  // at once, not on OK
        ShowState();
    });
}

void ErrorHandlingPage::Load(TTask& task) {
    TaskPage::Load(task);
    // Keeps a pointer to the task so Reset Now can clear its flag later; the task must outlive the
    // page's use of it.
    task_ = &task;
    ShowState();
}

void ErrorHandlingPage::ShowState() {
    QPalette palette = State->palette();
    // The label and the button depend only on task_->ErrorFlag; a null task_ counts as no error.
    if (task_ && task_->ErrorFlag) {
        // ErrorFlagTime is formatted and put in place of the message's %s.
        const std::string when = FormatDateTime("ddddd tt", task_->ErrorFlagTime);
        State->setText(QString::fromStdString(
            Format(GetLangString("ERROR! %s.", "strTaskPropErrorHandlingErrorMsg"), {when})));
        palette.setColor(QPalette::Window, Qt::red);
        palette.setColor(QPalette::WindowText, Qt::white);
    } else {
        State->setText(Tr("No error", "strTaskPropErrorHandlingNoErrorMsg"));
        // A new label's palette undoes the red and white colours set while the flag was on.
        palette = QLabel().palette();
    }
    State->setPalette(palette);
    // The button is enabled only while the flag is set, so after a reset it turns off.
    ResetNow->setEnabled(task_ && task_->ErrorFlag);
}

}  // namespace qb
