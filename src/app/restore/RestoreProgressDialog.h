#pragma once
// A restore under way: it runs on a worker thread while this dialog shows its progress
// and its lines, and can be stopped (the file being written is then removed, so no
// partial file is left). The restore holds the task's run lock, and its lines also go
// to the task's log, as a run's do.

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/restore/BackgroundJob.h"
#include "engine/restore/RestoreJob.h"
#include "engine/restore/RestoreSource.h"
#include "engine/run/TaskRunLock.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qb {

class TMainData;
class TTask;

class RestoreProgressDialog final : public QDialog {
    Q_OBJECT
  public:
    RestoreProgressDialog(TMainData& data, TTask& task, std::shared_ptr<RestoreSource> source,
                          RestoreRequest request, RestorePlan plan, QWidget* parent = nullptr);
    ~RestoreProgressDialog() override;

    // Takes the task's lock and restores, showing the dialog until the user closes it.
    // False when the restore could not start (the task is running); the user was told.
    bool Run();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void Line(int level, const std::string& text);
    void Progress(std::uint64_t done, std::uint64_t total);
    void Finished(const RestoreSummary& summary);

    TMainData& data_;
    std::string taskId_;
    std::string taskName_;
    std::shared_ptr<RestoreSource> source_;
    RestoreRequest request_;
    RestorePlan plan_;
    TaskRunLock lock_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
    BackgroundJob job_;

    QLabel* status_;
    QProgressBar* progress_;
    QPlainTextEdit* lines_;
    QPushButton* button_;
};

}  // namespace qb
