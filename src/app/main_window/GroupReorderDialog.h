#pragma once
// Re&order...: the user puts the groups in the order the tree shows them.

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

namespace qb {

class TGroupReorderDialog final : public QDialog {
    Q_OBJECT
  public:
    TGroupReorderDialog(const std::vector<std::string>& groups, QWidget* parent = nullptr);
    std::vector<std::string> Order() const;
    // Moves the selected group one place up (-1) or down (+1).
    void MoveSelected(int step);

  private:
    QListWidget* list_;
};

}  // namespace qb
