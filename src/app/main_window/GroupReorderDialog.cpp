/*
 * Lets the user reorder group names in a list. The constructor fills the list in the given order
 * with the first row current. The Up and Down buttons call MoveSelected, which moves the current
 * item one place. The caller then reads the result with Order. Order reads the list as it stands,
 * so the caller goes by the dialog's result to tell OK from Cancel.
 */
#include "app/main_window/GroupReorderDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

TGroupReorderDialog::TGroupReorderDialog(const std::vector<std::string>& groups, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GroupReorderForm"));
    setWindowTitle(QStringLiteral("Reorder Task Groups"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("GroupsList"));
    list_->setAccessibleName(QStringLiteral("Groups"));
    for (const std::string& group : groups) list_->addItem(QString::fromStdString(group));
    // With row 0 current, Move Down works at once; an empty list has no current row, and
    // MoveSelected then does nothing.
    if (list_->count() > 0) list_->setCurrentRow(0);
    row->addWidget(list_, 1);
    auto* moves = new QVBoxLayout;
    auto* up = new QPushButton(QStringLiteral("Move &Up"), this);
    up->setObjectName(QStringLiteral("UpButton"));
    up->setAccessibleName(QStringLiteral("Move Up"));
    auto* down = new QPushButton(QStringLiteral("Move &Down"), this);
    down->setObjectName(QStringLiteral("DownButton"));
    down->setAccessibleName(QStringLiteral("Move Down"));
    connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    moves->addWidget(up);
    moves->addWidget(down);
    moves->addStretch(1);
    row->addLayout(moves);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::vector<std::string> TGroupReorderDialog::Order() const {
    std::vector<std::string> order;
    // Reads the item texts top to bottom, so the result holds exactly the names passed in, in
    // their new order.
    for (int i = 0; i < list_->count(); ++i) order.push_back(list_->item(i)->text().toStdString());
    return order;
}

void TGroupReorderDialog::MoveSelected(int step) {
    const int row = list_->currentRow();
    const int target = row + step;
    // No current row (-1) and moves past either end are ignored: with 3 groups, Up on row 0 gives
    // target -1 and Down on row 2 gives 3, and both are rejected.
    if (row < 0 || target < 0 || target >= list_->count()) return;
    // takeItem removes the item without deleting it, so the same item goes back in at the target
    // row. Making that row current again keeps the moved group selected for repeated clicks.
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    list_->setCurrentRow(target);
}

}  // namespace qb
