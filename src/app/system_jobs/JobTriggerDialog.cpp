/*
 * Edits one JobTrigger: a kind chosen from a combo, a time, weekdays, a day of the month and an
 * interval, showing only the rows that kind uses. Every change runs Update. Update builds the
 * trigger with Trigger, hides unused rows, shows TriggerProblem's message or DescribeTrigger's
 * text, and enables OK only when there is no problem. SetTrigger loads a trigger into the
 * controls; the constructor uses it to load a daily trigger at hour 2.
 */
#include "app/system_jobs/JobTriggerDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/TranslateForms.h"
#include "common/language.h"

namespace qb {

namespace {

QString Text(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

template <typename T>
T* Named(T* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

// In combo order.
constexpr JobTriggerKind kKinds[] = {JobTriggerKind::Daily, JobTriggerKind::Weekly,
                                     JobTriggerKind::Monthly, JobTriggerKind::AtLogOn,
                                     JobTriggerKind::EveryMinutes};

// Intervals under an hour show in minutes, and longer ones in whole hours by integer division: 45
// gives "45 min", 120 gives "2 h".
QString IntervalText(int minutes) {
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h").arg(minutes / 60);
}

}  // namespace

TJobTriggerDialog::TJobTriggerDialog(bool logOnAvailable, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("JobTriggerForm"));
    setWindowTitle(Text("Trigger", "strJobTriggerCaption"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    kind_ = Named(new QComboBox, "KindCombo", QStringLiteral("Start the task"));
    kind_->addItems({Text("Every day", "strJobTriggerDaily"),
                     Text("On days of the week", "strJobTriggerWeekly"),
                     Text("Once a month", "strJobTriggerMonthly"),
                     Text("At log-on", "strJobTriggerLogOn"),
                     Text("Every few minutes or hours", "strJobTriggerInterval")});
    // Item 3 is "At log-on", matching kKinds[3]. When log-on triggers are not available, it is
    // still shown but cannot be picked.
    if (!logOnAvailable)
        if (auto* model = qobject_cast<QStandardItemModel*>(kind_->model()))
            model->item(3)->setEnabled(false);
    form->addRow(Text("&Start the task:", "strJobTriggerKind"), kind_);

    time_ = Named(new QTimeEdit, "TimeEdit", QStringLiteral("Time"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    // The label is kept so Update can switch it between "At:" and "First start:".
    timeLabel_ = new QLabel;
    form->addRow(timeLabel_, time_);

    days_ = new QWidget;
    auto* daysLayout = new QHBoxLayout(days_);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    const char* names[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const char* objectNames[7] = {"Day0", "Day1", "Day2", "Day3", "Day4", "Day5", "Day6"};
    // Day i is bit i of Weekdays, with Monday as bit 0.
    for (int i = 0; i < 7; ++i) {
        day_[i] = Named(new QCheckBox(QString::fromLatin1(names[i])), objectNames[i],
                        QString::fromLatin1(names[i]));
        daysLayout->addWidget(day_[i]);
    }
    form->addRow(Text("On:", "strJobTriggerDays"), days_);

    monthDay_ = Named(new QSpinBox, "DayOfMonthSpin", QStringLiteral("Day of the month"));
    monthDay_->setRange(1, 31);
    form->addRow(Text("Day of the month:", "strJobTriggerMonthDay"), monthDay_);

    interval_ = Named(new QComboBox, "IntervalCombo", QStringLiteral("Interval"));
    // Each item's data is its minute count, which SetTrigger searches for and Trigger reads.
    for (int minutes : IntervalChoices()) interval_->addItem(IntervalText(minutes), minutes);
    form->addRow(Text("Every:", "strJobTriggerEvery"), interval_);

    preview_ = Named(new QLabel, "PreviewLabel", QStringLiteral("Preview"));
    // Plain text, so a description or problem message is never read as markup.
    preview_->setTextFormat(Qt::PlainText);
    layout->addWidget(preview_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("OkButton"));
    ok_->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { Update(); });
    connect(time_, &QTimeEdit::timeChanged, this, [this] { Update(); });
    connect(monthDay_, &QSpinBox::valueChanged, this, [this] { Update(); });
    connect(interval_, &QComboBox::currentIndexChanged, this, [this] { Update(); });
    for (QCheckBox* box : day_) connect(box, &QCheckBox::toggled, this, [this] { Update(); });

    // Starts from a daily trigger at hour 2; the other fields keep JobTrigger's defaults.
    JobTrigger daily;
    daily.Hour = 2;
    SetTrigger(daily);
    TranslateForms({this});
}

void TJobTriggerDialog::SetTrigger(const JobTrigger& trigger) {
    // A kind not found in kKinds leaves the combo where it was.
    for (int i = 0; i < 5; ++i)
        if (kKinds[i] == trigger.Kind) kind_->setCurrentIndex(i);
    time_->setTime(QTime(trigger.Hour, trigger.Minute));
    // For example, Weekdays 5 checks Monday and Wednesday.
    for (int i = 0; i < 7; ++i) day_[i]->setChecked(trigger.Weekdays & (1u << i));
    monthDay_->setValue(trigger.DayOfMonth);
    const int at = interval_->findData(trigger.IntervalMinutes);
    // An interval that is not offered falls back to the 60-minute item.
    interval_->setCurrentIndex(at >= 0 ? at : interval_->findData(60));
    // Called explicitly because setters that leave a value unchanged emit no signal, so Update
    // might not have run otherwise.
    Update();
}

JobTrigger TJobTriggerDialog::Trigger() const {
    JobTrigger trigger;
    // std::max stops an index of -1, meaning no item is current, from reading before the start of
    // kKinds.
    trigger.Kind = kKinds[std::max(0, kind_->currentIndex())];
    trigger.Hour = time_->time().hour();
    trigger.Minute = time_->time().minute();
    for (int i = 0; i < 7; ++i)
        if (day_[i]->isChecked()) trigger.Weekdays |= 1u << i;
    // Fields the kind does not use get fixed values: no weekdays, day 1, 60 minutes and, for
    // log-on, 00:00.
    if (trigger.Kind != JobTriggerKind::Weekly) trigger.Weekdays = 0;
    trigger.DayOfMonth = trigger.Kind == JobTriggerKind::Monthly ? monthDay_->value() : 1;
    trigger.IntervalMinutes =
        trigger.Kind == JobTriggerKind::EveryMinutes ? interval_->currentData().toInt() : 60;
    if (trigger.Kind == JobTriggerKind::AtLogOn) trigger.Hour = trigger.Minute = 0;
    return trigger;
}

void TJobTriggerDialog::Update() {
    const JobTrigger trigger = Trigger();
    // findChild searches recursively, so it finds the form nested in the dialog's main layout.
    auto* form = findChild<QFormLayout*>();
    // For log-on the time row is hidden; for an interval the time is labelled as the first start.
    form->setRowVisible(time_, trigger.Kind != JobTriggerKind::AtLogOn);
    timeLabel_->setText(trigger.Kind == JobTriggerKind::EveryMinutes
                            ? Text("First start:", "strJobTriggerFirstStart")
                            : Text("At:", "strJobTriggerAt"));
    form->setRowVisible(days_, trigger.Kind == JobTriggerKind::Weekly);
    form->setRowVisible(monthDay_, trigger.Kind == JobTriggerKind::Monthly);
    form->setRowVisible(interval_, trigger.Kind == JobTriggerKind::EveryMinutes);
    const std::string problem = TriggerProblem(trigger);
    preview_->setText(QString::fromStdString(problem.empty() ? DescribeTrigger(trigger) : problem));
    ok_->setEnabled(problem.empty());
}

}  // namespace qb
