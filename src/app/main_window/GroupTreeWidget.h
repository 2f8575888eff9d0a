#pragma once
// The group tree: one root node for every task ("All Tasks") with one child per group,
// always expanded. A task row dropped on a node moves the task there.

#include <QTreeWidget>
#include <string>
#include <vector>

namespace qb {

class GroupTreeWidget final : public QTreeWidget {
    Q_OBJECT
  public:
    explicit GroupTreeWidget(QWidget* parent = nullptr);

    // Rebuilds the nodes and selects the first whose text is `select` (none when no
    // node has it).
    void Fill(const std::vector<std::string>& groups, const std::string& select);
    // The selected node's text; false when none is selected.
    bool SelectedGroup(std::string& name) const;
    bool RootSelected() const;

  signals:
    // A task was dropped on a node: `group` is the node's group, empty for the root.
    void taskDropped(const QString& taskId, const QString& group);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace qb
