#pragma once
// A task's link to the system scheduler, as a page of the task's properties shows it:
// which scheduler keeps the job, the job's triggers in plain words, "Add/Modify..." to
// edit them (creating the job) and "Remove..." to delete the job. Without a system
// scheduler the buttons are disabled and a line says why.

#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qb {

class SystemJobStore;
class TTaskSchedulerControl;

class TSystemSchedulerPanel final : public QWidget {
    Q_OBJECT
  public:
    // `store` null: the session's scheduler.
    TSystemSchedulerPanel(const QString& taskName, const QString& taskId, QWidget* parent = nullptr,
                          SystemJobStore* store = nullptr);
    ~TSystemSchedulerPanel() override;

    // Opens the trigger list (the "Add/Modify..." button).
    void AddOrModify();
    // Deletes the job (the "Remove..." button).
    void Remove();

  private:
    void Refresh();
    void ShowError(const QString& text);

    std::unique_ptr<TTaskSchedulerControl> control_;
    QLabel* status_;
    QPlainTextEdit* memo_;
    QPushButton* addModify_;
    QPushButton* remove_;
};

}  // namespace qb
