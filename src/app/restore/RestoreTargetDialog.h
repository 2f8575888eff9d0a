#pragma once
// Where the chosen files are restored to (another folder, or the place they came from),
// what happens to a file already there, and a preview of what will be written: the
// engine's plan, which writes nothing. The restore itself starts only from here.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "engine/restore/RestoreJob.h"
#include "engine/restore/RestoreTargets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;

namespace qb {

class TTask;

class RestoreTargetDialog final : public QDialog {
    Q_OBJECT
  public:
    // `paths`: the chosen files and folders, relative to the destination root.
    RestoreTargetDialog(TTask& task, const RestoreCatalogue& catalogue, const RestoreLayout& layout,
                        const std::optional<TDateTime>& asOf, std::vector<std::string> paths,
                        QWidget* parent = nullptr);

    // The request and the plan of the preview shown when the user pressed Restore.
    const RestoreRequest& Request() const { return request_; }
    const RestorePlan& Plan() const { return plan_; }

  private:
    void UpdatePreview();

    TTask& task_;
    const RestoreCatalogue& catalogue_;
    RestoreLayout layout_;
    RestoreRequest request_;
    RestorePlan plan_;
    RestoreTargetRule rule_;

    QRadioButton* toFolder_;
    QRadioButton* inPlace_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QComboBox* overwrite_;
    QTreeWidget* preview_;
    QLabel* summary_;
    QPushButton* restore_;
    QTimer* typing_;
};

}  // namespace qb
