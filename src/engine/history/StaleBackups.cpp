/*
 * Decides whether a task has gone too long without a successful run and raises its warning at most
 * once a day. Times are TDateTime day counts, so StaleAfterDays is compared directly with the
 * difference of two times. Check limits each task to one look a minute through nextLook_ and opens
 * the history file only on the first look that needs it. It keeps the time of the last warning in
 * the history's stale_warnings table.
 */
#include "engine/history/StaleBackups.h"

#include <cmath>
#include <utility>

#include "model/task/Task.h"

namespace qb {

namespace {

constexpr TDateTime kOneMinute = 1.0 / (24 * 60);

}  // namespace

TDateTime LastSuccessOrCreation(const TTask& task, const std::optional<RunRecord>& lastGood) {
    return lastGood ? lastGood->Ended : task.Created;
}

bool IsStale(const TTask& task, const std::optional<RunRecord>& lastGood, TDateTime now) {
    if (task.StaleAfterDays <= 0) return false;
    // Strictly more than the limit: with StaleAfterDays 7 and the last good run ending 8.5 days
    // ago the task is stale, at exactly 7 days it is not.
    return now - LastSuccessOrCreation(task, lastGood) > task.StaleAfterDays;
}

std::string StaleWarningText(const TTask& task, const std::optional<RunRecord>& lastGood,
                             TDateTime now) {
    const long long days =
        static_cast<long long>(std::floor(now - LastSuccessOrCreation(task, lastGood)));
    const std::string limit = std::to_string(task.StaleAfterDays);
    if (!lastGood)
        return "No successful run since the task was created " + std::to_string(days) +
               " days ago (the task warns after " + limit + " days).";
    return "No successful run for " + std::to_string(days) + " days, the last one on " +
           FormatIso8601(lastGood->Ended) + " (the task warns after " + limit + " days).";
}

StaleBackupWarnings::StaleBackupWarnings(Warn warn, std::string historyPath)
    : warn_(std::move(warn)), historyPath_(std::move(historyPath)) {}

StaleBackupWarnings::~StaleBackupWarnings() = default;

void StaleBackupWarnings::Check(TTask& task, TDateTime now) {
    if (task.StaleAfterDays <= 0 || task.Running || task.Thread) return;
    // A task seen for the first time gets a zero entry, so its first look goes ahead.
    TDateTime& next = nextLook_[task.ID];
    if (now < next) return;
    next = now + kOneMinute;

    if (!history_) {
        auto opened = std::make_unique<RunHistory>(historyPath_);
        if (!opened->Open(true, nullptr)) return;  // tried again at the next look
        history_ = std::move(opened);
    }
    const std::optional<RunRecord> lastGood = history_->LastGoodRun(task.ID);
    if (!IsStale(task, lastGood, now)) return;
    const TDateTime warned = history_->StaleWarningTime(task.ID);
    // A warning within the last day holds this one back; a stored time later than now does not, so
    // a clock set back cannot hold warnings off.
    if (warned != 0 && now - warned < 1.0 && now >= warned) return;
    // Stored first: a warning that cannot be remembered must not repeat every minute.
    if (!history_->SetStaleWarningTime(task.ID, now, nullptr)) next = now + 1.0;
    // The alert is raised even when storing failed; next was then moved a day ahead to space out
    // the repeats.
    if (warn_) warn_(task, StaleWarningText(task, lastGood, now));
}

}  // namespace qb
