#pragma once
// Earlier Runs...: the runs of a task the run history keeps, and the lines of the one
// chosen. The in-memory log lets go of older runs; this is where they are read again.

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QTreeWidget;

namespace qb {

class TRunHistoryDialog final : public QDialog {
    Q_OBJECT
  public:
    TRunHistoryDialog(const std::string& taskId, const std::string& taskName,
                      QWidget* parent = nullptr);
    // Shows the lines of the run in row `row` of the list (0: the newest).
    void ShowRun(int row);
    int RunCount() const;
    QString LinesText() const;

  private:
    std::string taskId_;
    QTreeWidget* runs_;
    QPlainTextEdit* lines_;
};

}  // namespace qb
