/*
 * A dialog that edits one filter rule, with one page of widgets for each filter kind, stacked in
 * the same order as the kind list. Edit saves the rule to the scratch settings key and then runs
 * the dialog. The constructor builds every page and calls Fill, which copies every field of the
 * rule into the widgets. OK runs accept, which copies every widget back into the referenced rule.
 * Cancel runs reject, which reloads the rule from the scratch key. Choosing a kind only switches
 * the visible page, so the values on the other pages are kept as well.
 */
#include "app/properties/FilterRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"
#include "common/DateTime.h"

namespace qb {

namespace {

// Goes through the year, month and day parts of the stored value, so any time of day it carries is
// dropped.
QDate ToQDate(TDateTime value) {
    const DateParts d = DecodeDate(value);
    return QDate(d.year, d.month, d.day);
}

// The inverse of ToQDate; the value it returns holds only a date, with no time of day.
TDateTime FromQDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

// QTime treats an hour of 24 or more as invalid, so the hour is taken modulo 24 to keep the time
// editor valid; for example, an hour of 24 is shown as 00.
QTime ToQTime(TDateTime value) {
    const TimeParts t = DecodeTime(value);
    return QTime(t.hour % 24, t.minute, t.second);
}

// Milliseconds are always written as 0, so on OK any part of a second below one second is lost
// from the old value.
TDateTime FromQTime(const QTime& time) {
    return EncodeTime(time.hour(), time.minute(), time.second(), 0);
}

// Sets the object and accessible names through Name and returns the same widget, so that creating,
// naming and storing a widget fit in one expression.
template <class W>
W* Named(W* widget, const char* name, const QString& accessible) {
    Name(widget, name, accessible);
    return widget;
}

// Every spin box made here has a lower bound of 0; only the upper bound differs between fields.
QSpinBox* Spin(QWidget* parent, const char* name, const QString& accessible, int max) {
    auto* spin = Named(new QSpinBox(parent), name, accessible);
    spin->setRange(0, max);
    return spin;
}

}  // namespace

// The pages are added to pages_ in the same order as the entries of kind_, because the index of
// kind_ is used directly as the page index.
FilterRuleDialog::FilterRuleDialog(TTaskFilterItem& rule, QWidget* parent)
    : QDialog(parent), rule_(rule) {
    setWindowTitle(Tr("File Filter", "strFilterDialogTitle"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    layout->addLayout(top);
    // accept casts this index straight to TFilterType, so the order of the entries must match the
    // order of that enum's values.
    type_ = Named(new QComboBox(this), "ComboFilterType", QStringLiteral("Filter type"));
    type_->addItems({Tr("Include", "strFilterInclude"), Tr("Exclude", "strFilterExclude")});
    top->addRow(Tr("Type:", "strFilterType"), type_);
    kind_ = Named(new QComboBox(this), "ComboFilterKind", QStringLiteral("Filter kind"));
    // The order of these entries sets three things at once: the page order, the TFilterKind value
    // cast in accept, and the index Fill reads from FilterKind.
    kind_->addItems({Tr("File name", "strFilterKindFileName"),
                     Tr("Folder name", "strFilterKindFolderName"),
                     Tr("Date and time", "strFilterKindDateTime"),
                     Tr("Attributes", "strFilterKindAttributes"), Tr("Size", "strFilterKindSize")});
    top->addRow(Tr("Filter by:", "strFilterKind"), kind_);
    enabled_ = Named(new QCheckBox(Tr("Enabled", "strFilterEnabled"), this), "CheckFilterEnabled",
                     QStringLiteral("Enabled"));
    top->addRow(enabled_);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    // The radio buttons are created without a parent and get one from addRow. Qt radio buttons
    // exclude each other only among siblings, so wildcard_ and singleFile_ form one group here,
    // separate from the pair on the folders page.
    auto* names = new QWidget(pages_);
    auto* namesForm = new QFormLayout(names);
    wildcard_ = Named(new QRadioButton(Tr("Files matching the wildcard:", "strFilterWildcard")),
                      "RadioWildcard", QStringLiteral("Files matching the wildcard"));
    wildcardText_ = Named(new QLineEdit, "EditWildcard", QStringLiteral("Wildcard"));
    namesForm->addRow(wildcard_, wildcardText_);
    singleFile_ = Named(new QRadioButton(Tr("The single file:", "strFilterSingleFile")),
                        "RadioSingleFile", QStringLiteral("The single file"));
    singleFileText_ = Named(new QLineEdit, "EditSingleFile", QStringLiteral("Single file"));
    namesForm->addRow(singleFile_, singleFileText_);
    pages_->addWidget(names);

    auto* folders = new QWidget(pages_);
    auto* foldersForm = new QFormLayout(folders);
    contains_ = Named(new QRadioButton(Tr("Folders whose name contains:", "strFilterContains")),
                      "RadioFolderContains", QStringLiteral("Folders whose name contains"));
    containsText_ = Named(new QLineEdit, "EditFolderContains", QStringLiteral("Folder text"));
    foldersForm->addRow(contains_, containsText_);
    emptyFolder_ = Named(new QRadioButton(Tr("Empty folders", "strFilterEmptyFolders")),
                         "RadioEmptyFolders", QStringLiteral("Empty folders"));
    foldersForm->addRow(emptyFolder_);
    pages_->addWidget(folders);

    auto* dates = new QWidget(pages_);
    auto* datesForm = new QFormLayout(dates);
    // accept casts the index to TFileDateKind, so this order must follow that enum.
    dateKind_ = Named(new QComboBox, "ComboDateKind", QStringLiteral("Which date"));
    dateKind_->addItems({Tr("Modified", "strFilterDateModified"),
                         Tr("Created", "strFilterDateCreated"),
                         Tr("Last accessed", "strFilterDateAccessed")});
    datesForm->addRow(Tr("Date:", "strFilterDateKind"), dateKind_);
    dateSelector_ = Named(new QComboBox, "ComboDateSelector", QStringLiteral("Date range"));
    // The six entries map by index onto TFileDateSelector values, both in Fill and in accept.
    dateSelector_->addItems({Tr("Within the last months", "strFilterDateMonths"),
                             Tr("Within the last days", "strFilterDateDays"),
                             Tr("Within the last hours", "strFilterDateHours"),
                             Tr("Within the last minutes", "strFilterDateMinutes"),
                             Tr("Between two dates", "strFilterDateBetween"),
                             Tr("Between two times of day", "strFilterTimeBetween")});
    datesForm->addRow(Tr("Range:", "strFilterDateRange"), dateSelector_);
    // All four counts stay visible whatever range is selected, and each keeps its own stored
    // value.
    months_ = Spin(dates, "SpinMonths", QStringLiteral("Months"), 100000);
    days_ = Spin(dates, "SpinDays", QStringLiteral("Days"), 100000);
    hours_ = Spin(dates, "SpinHours", QStringLiteral("Hours"), 100000);
    minutes_ = Spin(dates, "SpinMinutes", QStringLiteral("Minutes"), 1000000);
    datesForm->addRow(Tr("Months:", "strFilterMonths"), months_);
    datesForm->addRow(Tr("Days:", "strFilterDays"), days_);
    datesForm->addRow(Tr("Hours:", "strFilterHours"), hours_);
    datesForm->addRow(Tr("Minutes:", "strFilterMinutes"), minutes_);
    dateStart_ = Named(new QDateEdit, "DateStart", QStringLiteral("From date"));
    dateEnd_ = Named(new QDateEdit, "DateEnd", QStringLiteral("To date"));
    timeStart_ = Named(new QTimeEdit, "TimeStart", QStringLiteral("From time"));
    timeEnd_ = Named(new QTimeEdit, "TimeEnd", QStringLiteral("To time"));
    // Only the two date editors get a calendar popup; the time editors stay plain.
    for (QDateEdit* d : {dateStart_, dateEnd_}) d->setCalendarPopup(true);
    datesForm->addRow(Tr("From date:", "strFilterFromDate"), dateStart_);
    datesForm->addRow(Tr("To date:", "strFilterToDate"), dateEnd_);
    datesForm->addRow(Tr("From time:", "strFilterFromTime"), timeStart_);
    datesForm->addRow(Tr("To time:", "strFilterToTime"), timeEnd_);
    pages_->addWidget(dates);

    auto* attributes = new QWidget(pages_);
    auto* attributesForm = new QFormLayout(attributes);
    // The lambda captures attributesForm by reference, which is sound because it is called only
    // inside this constructor. The caption doubles as the accessible name.
    auto attribute = [&](const QString& caption, const char* name) {
        auto* box = Named(new QCheckBox(caption), name, caption);
        attributesForm->addRow(box);
        return box;
    };
    readOnly_ = attribute(Tr("Read-only", "strFilterAttrReadOnly"), "CheckAttrReadOnly");
    archive_ = attribute(Tr("Archive (changed since the last copy)", "strFilterAttrArchive"),
                         "CheckAttrArchive");
    hidden_ = attribute(Tr("Hidden", "strFilterAttrHidden"), "CheckAttrHidden");
    system_ = attribute(Tr("System (not a regular file or folder)", "strFilterAttrSystem"),
                        "CheckAttrSystem");
    compressed_ = attribute(Tr("Compressed", "strFilterAttrCompressed"), "CheckAttrCompressed");
    encrypted_ = attribute(Tr("Encrypted", "strFilterAttrEncrypted"), "CheckAttrEncrypted");
    pages_->addWidget(attributes);

    auto* sizes = new QWidget(pages_);
    auto* sizesForm = new QFormLayout(sizes);
    sizeKind_ = Named(new QComboBox, "ComboSizeKind", QStringLiteral("Size comparison"));
    sizeKind_->addItems({Tr("Less than", "strFilterSizeLess"), Tr("Equal to", "strFilterSizeEqual"),
                         Tr("Greater than", "strFilterSizeGreater")});
    sizesForm->addRow(Tr("Size is:", "strFilterSizeKind"), sizeKind_);
    // 2147483647 is the largest int, which is the top of the range a QSpinBox can hold; the unit
    // is chosen separately in sizeMeasure_.
    sizeValue_ = Spin(sizes, "SpinSizeValue", QStringLiteral("Size"), 2147483647);
    sizesForm->addRow(Tr("Value:", "strFilterSizeValue"), sizeValue_);
    sizeMeasure_ = Named(new QComboBox, "ComboSizeMeasure", QStringLiteral("Size unit"));
    sizeMeasure_->addItems({Tr("Bytes", "strFilterBytes"), Tr("KB", "strFilterKilobytes"),
                            Tr("MB", "strFilterMegabytes")});
    sizesForm->addRow(Tr("Unit:", "strFilterSizeUnit"), sizeMeasure_);
    pages_->addWidget(sizes);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FilterRuleDialog::reject);
    // Switches the page whenever the kind changes. Fill also sets the page directly, because no
    // signal fires when the stored kind equals the index the combo box already has, such as 0.
    connect(kind_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
    // Runs after the connections are made, so filling kind_ also moves pages_.
    Fill();
}

// Fills every page, not just the page of the rule's kind, so switching the kind during editing
// shows the values the rule already holds for that kind.
void FilterRuleDialog::Fill() {
    const TTaskFilterItem& r = rule_;
    type_->setCurrentIndex(r.FilterType);
    kind_->setCurrentIndex(r.FilterKind);
    // This call is needed for the case where kind_ already had this index and so emitted no change
    // signal.
    pages_->setCurrentIndex(r.FilterKind);
    enabled_->setChecked(r.Enabled);
    (r.fnKind == fnkWildcard ? wildcard_ : singleFile_)->setChecked(true);
    wildcardText_->setText(QString::fromStdString(r.fnWildcard));
    singleFileText_->setText(QString::fromStdString(r.fnSingleFile));
    (r.frKind == frkContains ? contains_ : emptyFolder_)->setChecked(true);
    containsText_->setText(QString::fromStdString(r.frContains));
    dateKind_->setCurrentIndex(r.dtKind);
    dateSelector_->setCurrentIndex(r.dtSelector);
    months_->setValue(r.dtMonths);
    days_->setValue(r.dtDays);
    hours_->setValue(r.dtHours);
    minutes_->setValue(r.dtMinutes);
    dateStart_->setDate(ToQDate(r.dtDateBetweenStart));
    dateEnd_->setDate(ToQDate(r.dtDateBetweenEnd));
    timeStart_->setTime(ToQTime(r.dtTimeBetweenStart));
    timeEnd_->setTime(ToQTime(r.dtTimeBetweenEnd));
    readOnly_->setChecked(r.atReadOnly);
    archive_->setChecked(r.atArchive);
    hidden_->setChecked(r.atHidden);
    system_->setChecked(r.atSystem);
    compressed_->setChecked(r.atCompressed);
    encrypted_->setChecked(r.atEncrypted);
    sizeKind_->setCurrentIndex(r.szKind);
    sizeValue_->setValue(r.szValue);
    sizeMeasure_->setCurrentIndex(r.szMeasure);
}

// Writes back every field, including those on pages other than the chosen kind, so a rule keeps
// its settings for all kinds. QDialog::accept then closes the dialog with Accepted.
void FilterRuleDialog::accept() {
    TTaskFilterItem& r = rule_;
    r.FilterType = static_cast<TFilterType>(type_->currentIndex());
    r.FilterKind = static_cast<TFilterKind>(kind_->currentIndex());
    r.Enabled = enabled_->isChecked();
    r.fnKind = wildcard_->isChecked() ? fnkWildcard : fnkSingleFile;
    r.fnWildcard = wildcardText_->text().toStdString();
    r.fnSingleFile = singleFileText_->text().toStdString();
    r.frKind = contains_->isChecked() ? frkContains : frkEmpty;
    r.frContains = containsText_->text().toStdString();
    r.dtKind = static_cast<TFileDateKind>(dateKind_->currentIndex());
    r.dtSelector = static_cast<TFileDateSelector>(dateSelector_->currentIndex());
    r.dtMonths = months_->value();
    r.dtDays = days_->value();
    r.dtHours = hours_->value();
    r.dtMinutes = minutes_->value();
    r.dtDateBetweenStart = FromQDate(dateStart_->date());
    r.dtDateBetweenEnd = FromQDate(dateEnd_->date());
    r.dtTimeBetweenStart = FromQTime(timeStart_->time());
    r.dtTimeBetweenEnd = FromQTime(timeEnd_->time());
    r.atReadOnly = readOnly_->isChecked();
    r.atArchive = archive_->isChecked();
    r.atHidden = hidden_->isChecked();
    r.atSystem = system_->isChecked();
    r.atCompressed = compressed_->isChecked();
    r.atEncrypted = encrypted_->isChecked();
    r.szKind = static_cast<TFileSizeKind>(sizeKind_->currentIndex());
    r.szValue = sizeValue_->value();
    r.szMeasure = static_cast<TFileSizeMeasure>(sizeMeasure_->currentIndex());
    QDialog::accept();
}

// Restores the copy of the rule that Edit saved before the dialog was opened, then closes the
// dialog with Rejected, so Edit returns false.
void FilterRuleDialog::reject() {
    rule_.LoadFromRegistry(EditFilterScratchKey());
    QDialog::reject();
}

// The save must happen before the dialog exists so that reject can find the pre-edit copy. exec
// blocks until the dialog closes.
bool FilterRuleDialog::Edit(TTaskFilterItem& rule, QWidget* parent) {
    rule.SaveToRegistry(EditFilterScratchKey());
    FilterRuleDialog dialog(rule, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace qb
