#pragma once
// "Preview...": the dry run of a task, its decisions listed in a table as they come
// (copy, replace, keep a version, skip, move, bring back, delete or keep obsolete
// files, errors and warnings) with the counts below. "Run now" closes the dialog and
// lets the caller start the task; closing it stops the dry run. The decisions are the
// engine's (PreviewRun); the dialog only shows them.

#include <QDialog>

#include "engine/run/RunPreview.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qb {

class AppHost;
class MainThread;
class TTask;

class RunPreviewDialog final : public QDialog {
    Q_OBJECT
  public:
    // The result of exec() when the user chose "Run now".
    static constexpr int kRunNow = 2;

    RunPreviewDialog(TTask& task, MainThread& mainThread, AppHost& host, QWidget* parent = nullptr);

    // Whether the dry run has ended (and the counts are shown).
    bool Finished() const { return finished_; }

  signals:
    void PreviewFinished();

  private:
    void RunPreview();
    void AddRow(const RunEvent& event);
    void reject() override;

    TTask& task_;
    MainThread& mainThread_;
    AppHost& host_;
    QTableWidget* table_;
    QLabel* summary_;
    QPushButton* runNow_;
    bool finished_ = false;
    bool cancelled_ = false;
};

}  // namespace qb
