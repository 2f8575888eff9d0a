#pragma once
// The Restore browser of one task: the destination's tree as it was at a moment chosen
// on the time line, the stored states of a file with their times and sizes, a state
// opened with the desktop's viewer, and chosen files and folders restored. Reading the
// destination, copying a state for the viewer and restoring run on a worker thread, so
// that a large or remote destination never freezes the window.

#include <QDialog>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "app/restore/BackgroundJob.h"
#include "common/DateTime.h"
#include "engine/restore/RestoreSource.h"
#include "engine/restore/ViewingCopy.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class TMainData;
class TTask;

class RestoreBrowser final : public QDialog {
    Q_OBJECT
  public:
    // Shows the browser of `task` (asking for the task's password first when it has one).
    static void Open(QWidget* parent, TMainData& data, TTask& task);

    RestoreBrowser(TMainData& data, TTask& task, const RestoreSourceSettings& settings,
                   QWidget* parent = nullptr);
    ~RestoreBrowser() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartReading();
    void Loaded(std::shared_ptr<RestoreSource> source, const std::string& error);
    void FillMoments();
    void FillTree();
    void FillVersions();
    void UpdateButtons();
    void OpenSelectedVersion();
    void RestoreSelection();
    std::vector<std::string> SelectedPaths() const;
    const FileState* SelectedState() const;
    void SetStatus(const QString& text, bool problem = false);

    TMainData& data_;
    std::string taskId_;
    std::string taskName_;
    RestoreSourceSettings settings_;
    std::shared_ptr<RestoreSource> source_;
    std::optional<TDateTime> asOf_;
    std::vector<ViewingCopy> viewed_;
    // Shared with the work on the job's thread, which may outlive the browser.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    BackgroundJob job_;

    QLabel* status_;
    QListWidget* moments_;
    QTreeWidget* files_;
    QTreeWidget* versions_;
    QPushButton* reload_;
    QPushButton* open_;
    QPushButton* restore_;
};

}  // namespace qb
