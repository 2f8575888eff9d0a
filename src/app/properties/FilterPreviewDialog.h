#pragma once
// "Test Current Filters...": walks the sources off the user-interface thread and lists
// every entry with whether a run would take it and the rule that decided. "Stop" ends
// the walk early; closing the dialog stops it as well.

#include <QDialog>
#include <atomic>
#include <memory>

#include "engine/run/FilterPreview.h"

class QLabel;
class QPushButton;
class QThread;
class QTreeWidget;

namespace qb {

class FilterPreviewDialog final : public QDialog {
    Q_OBJECT
  public:
    FilterPreviewDialog(FilterPreviewRequest request, QWidget* parent = nullptr);
    ~FilterPreviewDialog() override;

    // Whether the walk has ended (and the list shows its result).
    bool Finished() const { return worker_ == nullptr; }
    void Stop();

  signals:
    void WalkFinished();

  private:
    void Show(const FilterPreviewResult& result);
    std::shared_ptr<std::atomic<bool>> cancel_;
    QThread* worker_ = nullptr;
    QTreeWidget* list_;
    QLabel* summary_;
    QPushButton* stop_;
};

}  // namespace qb
