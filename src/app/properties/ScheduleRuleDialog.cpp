/*
 * Edits one schedule rule in a modal dialog with a live preview of its next runs. The constructor
 * makes one stacked page per schedule kind and, for each control, pushes a fill closure that
 * copies a rule member into the control and a read closure that copies it back. Current applies
 * every read to a copy of the rule, Refresh turns that copy into the caption and the next-run
 * list, and accept writes it to the caller's rule. Edit saves the rule to a scratch registry key
 * before showing the dialog, and reject reloads the rule from there.
 */
#include "app/properties/ScheduleRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"
#include "common/DateTime.h"
#include "common/language.h"
#include "model/task/ScheduleNextRuns.h"

namespace qb {

namespace {

using Item = TTaskScheduleItem;

QDate ToQDate(TDateTime value) {
    const DateParts d = DecodeDate(value);
    return QDate(d.year, d.month, d.day);
}

QTime ToQTime(TDateTime value) {
    const TimeParts t = DecodeTime(value);
    // The hour is taken modulo 24 so QTime always gets a valid hour; an hour of 25 becomes 1.
    return QTime(t.hour % 24, t.minute, t.second);
}

QString DateTimeText(TDateTime value) {
    return QString::fromStdString(FormatDateTime("ddddd tt", value));
}

}  // namespace

ScheduleRuleDialog::ScheduleRuleDialog(TTaskScheduleItem& rule, TDateTime lastRun, bool skipMissed,
                                       QWidget* parent)
    : QDialog(parent), rule_(rule), lastRun_(lastRun), skipMissed_(skipMissed) {
    setWindowTitle(Tr("Schedule", "strScheduleDialogTitle"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    layout->addLayout(top);
    kind_ = new QComboBox(this);
    Name(kind_, "ComboScheduleKind", QStringLiteral("Run"));
    // Adds one entry per kind from skMinutelly to skOnce. The combo index is used both as the kind
    // and as the page index, so the pages below must be made in this same order.
    for (int k = skMinutelly; k <= skOnce; ++k) {
        const char* caption = ScheduleKindCaption(static_cast<TScheduleKind>(k));
        // The language key is "strScheduleKind" followed by the kind's number.
        kind_->addItem(QString::fromStdString(
            GetLangString(caption, std::string("strScheduleKind") + std::to_string(k))));
    }
    top->addRow(Tr("Run:", "strScheduleKind"), kind_);
    auto* enabled = new QCheckBox(Tr("Enabled", "strScheduleEnabled"), this);
    Name(enabled, "CheckScheduleEnabled", QStringLiteral("Enabled"));
    top->addRow(enabled);
    // The Enabled box sits above the pages, so every kind shares it.
    fills_.push_back([enabled](const Item& r) { enabled->setChecked(r.Enabled); });
    reads_.push_back([enabled](Item& r) { r.Enabled = enabled->isChecked(); });
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    // Control makers: each binds one control to one member and refreshes the preview.
    auto spin = [this](QFormLayout* form, const QString& label, const char* name, int min, int max,
                       std::int32_t Item::*member) {
        auto* s = new QSpinBox;
        s->setRange(min, max);
        // The accessible name is the label without its colon: "Every (minutes):" becomes "Every
        // (minutes)".
        Name(s, name, QString(label).remove(QLatin1Char(':')));
        form->addRow(label, s);
        // A pointer to member lets one closure serve any int member of the rule.
        fills_.push_back([s, member](const Item& r) { s->setValue(r.*member); });
        reads_.push_back([s, member](Item& r) { r.*member = s->value(); });
        // Every change of a control re-runs Refresh, so the preview follows the edits.
        connect(s, &QSpinBox::valueChanged, this, &ScheduleRuleDialog::Refresh);
    };
    auto check = [this](QFormLayout* form, const QString& caption, const char* name,
                        bool Item::*member) {
        auto* c = new QCheckBox(caption);
        Name(c, name, caption);
        form->addRow(c);
        fills_.push_back([c, member](const Item& r) { c->setChecked(r.*member); });
        reads_.push_back([c, member](Item& r) { r.*member = c->isChecked(); });
        connect(c, &QCheckBox::toggled, this, &ScheduleRuleDialog::Refresh);
        return c;
    };
    // Day and month boxes sit in a grid of `columns`, not one per row.
    auto checkGrid = [this](QFormLayout* form, const QStringList& captions, const char* prefix,
                            const std::vector<bool Item::*>& members, int columns) {
        auto* box = new QWidget;
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < captions.size(); ++i) {
            auto* c = new QCheckBox(captions[i]);
            // Names run from the prefix plus 1 upwards, for example "CheckDaily1" to
            // "CheckDaily7".
            Name(c, (prefix + std::to_string(i + 1)).c_str(), captions[i]);
            // Row and column come from the index: with 4 columns Sunday (index 6) lands at row 1,
            // column 2, and the twelve months fill three full rows.
            grid->addWidget(c, i / columns, i % columns);
            // `members` is indexed in step with `captions`, so it needs at least as many entries.
            bool Item::*member = members[static_cast<std::size_t>(i)];
            fills_.push_back([c, member](const Item& r) { c->setChecked(r.*member); });
            reads_.push_back([c, member](Item& r) { r.*member = c->isChecked(); });
            connect(c, &QCheckBox::toggled, this, &ScheduleRuleDialog::Refresh);
        }
        form->addRow(box);
    };
    auto time = [this, check](QFormLayout* form, const char* name, bool Item::*use,
                              TDateTime Item::*member) {
        // The checkbox takes the time's name plus "Use", for example "TimeDailyUse".
        QCheckBox* c = check(form, Tr("Start at:", "strScheduleStartAt"),
                             (std::string(name) + "Use").c_str(), use);
        auto* t = new QTimeEdit;
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        Name(t, name, QStringLiteral("Start time"));
        form->addRow(t);
        fills_.push_back([t, member](const Item& r) { t->setTime(ToQTime(r.*member)); });
        reads_.push_back([t, member](Item& r) {
            // Seconds and milliseconds are written as zero, matching the HH:mm display.
            r.*member = EncodeTime(t->time().hour(), t->time().minute(), 0, 0);
        });
        connect(t, &QTimeEdit::timeChanged, this, &ScheduleRuleDialog::Refresh);
        // Checking or unchecking the box enables or disables the time edit.
        connect(c, &QCheckBox::toggled, t, &QWidget::setEnabled);
    };
    auto choice = [this](QFormLayout* form, const QString& label, const char* name,
                         const QStringList& items, std::function<int(const Item&)> get,
                         std::function<void(Item&, int)> set) {
        auto* c = new QComboBox;
        c->addItems(items);
        Name(c, name, QString(label).remove(QLatin1Char(':')));
        form->addRow(label, c);
        // The enum value is used directly as the row index, and the setter casts the row back.
        fills_.push_back([c, get](const Item& r) { c->setCurrentIndex(get(r)); });
        reads_.push_back([c, set](Item& r) { set(r, c->currentIndex()); });
        connect(c, &QComboBox::currentIndexChanged, this, &ScheduleRuleDialog::Refresh);
    };
    auto numbers = [](int count) {
        QStringList list;
        for (int i = 1; i <= count; ++i) list << QString::number(i);
        return list;
    };
    const QStringList dayNames = {Tr("Monday", "strMonday"),       Tr("Tuesday", "strTuesday"),
                                  Tr("Wednesday", "strWednesday"), Tr("Thursday", "strThursday"),
                                  Tr("Friday", "strFriday"),       Tr("Saturday", "strSaturday"),
                                  Tr("Sunday", "strSunday")};
    auto newPage = [this] {
        auto* page = new QWidget(pages_);
        pages_->addWidget(page);
        return new QFormLayout(page);
    };

    QFormLayout* f = newPage();  // skMinutelly
    spin(f, Tr("Every (minutes):", "strScheduleEveryMinutes"), "SpinMinutes", 1, 100000,
         &Item::MinutellyValue);
    f = newPage();  // skHourly
    spin(f, Tr("Every (hours):", "strScheduleEveryHours"), "SpinHours", 1, 100000,
         &Item::HourlyValue);

    f = newPage();  // skDaily
    // numbers(14) gives the rows "1" to "14", so an enum value of 0 shows as "1".
    choice(
        f, Tr("Every (days):", "strScheduleEveryDays"), "ComboEveryDays", numbers(14),
        [](const Item& r) { return static_cast<int>(r.DailyEveryNumDays); },
        [](Item& r, int i) { r.DailyEveryNumDays = static_cast<TEveryNumDays>(i); });
    checkGrid(
        f, dayNames, "CheckDaily",
        {&Item::DailyMondays, &Item::DailyTuesdays, &Item::DailyWednesdays, &Item::DailyThursdays,
         &Item::DailyFridays, &Item::DailySaturdays, &Item::DailySundays},
        4);
    time(f, "TimeDaily", &Item::DailyUseStartTime, &Item::DailyStartTime);

    f = newPage();  // skWeekly
    choice(
        f, Tr("Every (weeks):", "strScheduleEveryWeeks"), "ComboEveryWeeks", numbers(10),
        [](const Item& r) { return static_cast<int>(r.WeeklyEveryNumWeek); },
        [](Item& r, int i) { r.WeeklyEveryNumWeek = static_cast<TEveryNumWeek>(i); });
    {
        bool Item::*days[] = {&Item::WeeklyMondays,    &Item::WeeklyTuesdays,
                              &Item::WeeklyWednesdays, &Item::WeeklyThursdays,
                              &Item::WeeklyFridays,    &Item::WeeklySaturdays,
                              &Item::WeeklySundays};
        // On the weekly page the days get one row each instead of a grid.
        for (int d = 0; d < 7; ++d)
            check(f, dayNames[d], ("CheckWeekly" + std::to_string(d + 1)).c_str(), days[d]);
    }
    time(f, "TimeWeekly", &Item::WeeklyUseStartTime, &Item::WeeklyStartTime);

    f = newPage();  // skMonthly
    choice(
        f, Tr("On:", "strScheduleMonthlyKind"), "ComboMonthlyKind",
        {Tr("Day of the month", "strScheduleMonthlyDay"),
         Tr("Weekday of the month", "strScheduleMonthlyWhich")},
        [](const Item& r) { return static_cast<int>(r.MonthlyKind); },
        [](Item& r, int i) { r.MonthlyKind = static_cast<TMonthlyKind>(i); });
    choice(
        f, Tr("Day:", "strScheduleMonthlyDayNumber"), "ComboMonthDay", numbers(31),
        [](const Item& r) { return static_cast<int>(r.MonthlyEveryNumDay); },
        [](Item& r, int i) { r.MonthlyEveryNumDay = static_cast<TMonthDayNumber>(i); });
    choice(
        f, Tr("Week:", "strScheduleMonthlyWeek"), "ComboMonthWeek",
        {Tr("First", "strFirst"), Tr("Second", "strSecond"), Tr("Third", "strThird"),
         Tr("Fourth", "strFourth"), Tr("Last", "strLast")},
        [](const Item& r) { return static_cast<int>(r.MonthlyWhichDayType); },
        [](Item& r, int i) { r.MonthlyWhichDayType = static_cast<TWhichWeek>(i); });
    choice(
        f, Tr("Weekday:", "strScheduleMonthlyWeekday"), "ComboMonthWeekday", dayNames,
        [](const Item& r) { return static_cast<int>(r.MonthlyWhichDayWeek); },
        [](Item& r, int i) { r.MonthlyWhichDayWeek = static_cast<TWeekDay>(i); });
    QStringList monthNames;
    // Month captions come from the locale.
    for (int m = 1; m <= 12; ++m) monthNames << QString::fromStdString(LocaleMonthName(m, false));
    checkGrid(f, monthNames, "CheckMonth",
              {&Item::MonthlyJanuary, &Item::MonthlyFebruary, &Item::MonthlyMarch,
               &Item::MonthlyApril, &Item::MonthlyMay, &Item::MonthlyJune, &Item::MonthlyJuly,
               &Item::MonthlyAugust, &Item::MonthlySeptember, &Item::MonthlyOctober,
               &Item::MonthlyNovember, &Item::MonthlyDecember},
              4);
    time(f, "TimeMonthly", &Item::MonthlyUseStartTime, &Item::MonthlyStartTime);

    f = newPage();  // skAtSystemStartup
    check(f, Tr("Wait after the system starts", "strScheduleSystemWait"), "CheckSystemWait",
          &Item::AtSystemStartupWait);
    spin(f, Tr("Seconds:", "strScheduleSeconds"), "SpinSystemWait", 0, 86400,
         &Item::AtSystemStartupWaitSecValue);
    f = newPage();  // skAtProgramStartup
    check(f, Tr("Wait after the program starts", "strScheduleProgramWait"), "CheckProgramWait",
          &Item::AtProgramStartupWait);
    spin(f, Tr("Seconds:", "strScheduleSeconds"), "SpinProgramWait", 0, 86400,
         &Item::AtProgramStartupWaitSecValue);
    f = newPage();  // skAtSystemShutdown
    check(f, Tr("Limit the run time", "strScheduleShutdownLimit"), "CheckShutdownLimit",
          &Item::SystemShutdownLimitExecTime);
    spin(f, Tr("Seconds:", "strScheduleSeconds"), "SpinShutdownMax", 0, 86400,
         &Item::SystemShutdownMaxSec);

    f = newPage();  // skOnce
    // No maker handles dates, so the date edit for the Once page is built and bound here.
    auto* date = new QDateEdit;
    date->setCalendarPopup(true);
    Name(date, "DateOnce", QStringLiteral("Date"));
    f->addRow(Tr("Date:", "strScheduleOnceDate"), date);
    fills_.push_back([date](const Item& r) { date->setDate(ToQDate(r.OnceRunDate)); });
    reads_.push_back([date](Item& r) {
        // The date is stored from its year, month and day.
        r.OnceRunDate = EncodeDate(date->date().year(), date->date().month(), date->date().day());
    });
    connect(date, &QDateEdit::dateChanged, this, &ScheduleRuleDialog::Refresh);
    time(f, "TimeOnce", &Item::OnceUseStartTime, &Item::OnceStartTime);

    caption_ = new QLabel(this);
    caption_->setWordWrap(true);
    Name(caption_, "LabelScheduleCaption", QStringLiteral("Rule"));
    layout->addWidget(caption_);
    layout->addWidget(new QLabel(Tr("Next runs:", "strScheduleNextRuns"), this));
    nextRuns_ = new QListWidget(this);
    nextRuns_->setMaximumHeight(110);
    Name(nextRuns_, "ListNextRuns", QStringLiteral("Next runs"));
    layout->addWidget(nextRuns_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScheduleRuleDialog::reject);
    // The Enabled box changes the preview too: with no upcoming times, an event rule that is off
    // shows "Never" instead of the event text.
    connect(enabled, &QCheckBox::toggled, this, &ScheduleRuleDialog::Refresh);
    // Changing the kind shows that kind's page and recomputes the preview for it.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        pages_->setCurrentIndex(index);
        Refresh();
    });

    // kind_'s signals are blocked while it is set, so the handler above does not run before the
    // fills; this is why the page index is set by hand on the next line.
    const QSignalBlocker quiet(kind_);
    kind_->setCurrentIndex(rule.Kind);
    pages_->setCurrentIndex(rule.Kind);
    // Fills can already reach Refresh through the control signals; the last call makes sure the
    // preview is shown even when no fill changed a value.
    for (const auto& fill : fills_) fill(rule);
    Refresh();
}

TTaskScheduleItem ScheduleRuleDialog::Current() const {
    // Starts from the caller's rule so members without a control keep their values; Kind comes
    // from the combo index.
    TTaskScheduleItem rule = rule_;
    rule.Kind = static_cast<TScheduleKind>(kind_->currentIndex());
    for (const auto& read : reads_) read(rule);
    return rule;
}

void ScheduleRuleDialog::Refresh() {
    // Refresh can be reached before the preview list exists; until then it does nothing.
    if (!nextRuns_) return;
    const TTaskScheduleItem rule = Current();
    caption_->setText(QString::fromStdString(rule.GetStrCaption()));
    nextRuns_->clear();
    // lastRun_ and skipMissed_ stay fixed for the dialog's life, while Now() is read again on each
    // refresh; 5 is passed as the count.
    const std::vector<TDateTime> times = NextRunTimes(rule, lastRun_, Now(), skipMissed_, 5);
    for (TDateTime t : times) nextRuns_->addItem(DateTimeText(t));
    // With no computed times, an enabled event rule reads as running when its event happens, and
    // anything else reads as never.
    if (times.empty())
        nextRuns_->addItem(rule.IsEventRule() && rule.Enabled
                               ? Tr("When the event happens", "strScheduleOnEvent")
                               : Tr("Never", "strNever"));
}

void ScheduleRuleDialog::accept() {
    // The caller's rule changes through the reference only here, on OK.
    rule_ = Current();
    QDialog::accept();
}

void ScheduleRuleDialog::reject() {
    // Restores the caller's rule from the scratch key that Edit wrote before the dialog opened.
    rule_.LoadFromRegistry(EditScheduleScratchKey());
    QDialog::reject();
}

bool ScheduleRuleDialog::Edit(TTaskScheduleItem& rule, TDateTime lastRun, bool skipMissed,
                              QWidget* parent) {
    // The save must come before the dialog runs, so reject has a copy to restore.
    rule.SaveToRegistry(EditScheduleScratchKey());
    ScheduleRuleDialog dialog(rule, lastRun, skipMissed, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace qb
