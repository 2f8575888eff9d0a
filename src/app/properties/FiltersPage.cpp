/*
 * The page that shows a task's filter list as one checkable row per rule, in list order, and edits
 * that list in place through task_. Load sets the task and rebuilds the rows. Every action changes
 * task_->Filters first and then calls Refill, which rebuilds the whole list and selects a row. A
 * row's check box writes straight back to the rule's Enabled flag. Added rules and presets are
 * inserted on top, and "Test" opens a preview dialog that deletes itself when closed.
 */
#include "app/properties/FiltersPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/properties/FilterPreviewDialog.h"
#include "app/properties/FilterRuleDialog.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/task/FilterPresets.h"

namespace qb {

FiltersPage::FiltersPage(QWidget* parent) : TaskPage(parent) {
    auto* layout = new QHBoxLayout(this);
    List = new QTreeWidget(this);
    Name(List, "ListFilters", QStringLiteral("File filters"));
    List->setRootIsDecorated(false);
    List->setHeaderLabels({Tr("Filter", "strTaskPropFilter")});
    List->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(List, 1);
    auto* buttons = new QVBoxLayout;
    layout->addLayout(buttons);
    // The accessible name is the caption with its dots removed; for example, "Modify..." becomes
    // "Modify".
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        Name(b, name, QString(caption).remove(QLatin1Char('.')));
        buttons->addWidget(b);
        return b;
    };
    QPushButton* add = button(Tr("Add manually...", "strTaskPropFilterAdd"), "ButtonFilterAdd");
    QPushButton* include =
        button(Tr("Add Preset - Include", "strTaskPropFilterPresetInclude"), "ButtonPresetInclude");
    QPushButton* exclude =
        button(Tr("Add preset - Exclude", "strTaskPropFilterPresetExclude"), "ButtonPresetExclude");
    QPushButton* modify = button(Tr("Modify...", "strTaskPropFilterModify"), "ButtonFilterModify");
    QPushButton* remove = button(Tr("Remove...", "strTaskPropFilterRemove"), "ButtonFilterRemove");
    QPushButton* up = button(Tr("Move Up", "strTaskPropFilterUp"), "ButtonFilterUp");
    QPushButton* down = button(Tr("Move Down", "strTaskPropFilterDown"), "ButtonFilterDown");
    QPushButton* test =
        button(Tr("Test Current Filters...", "strTaskPropFilterTest"), "ButtonFilterTest");
    buttons->addStretch();

    auto* includeMenu = new QMenu(include);
    auto* excludeMenu = new QMenu(exclude);
    // Each preset goes into the include menu or the exclude menu by its Type. Its index i is
    // captured by value, so each action adds its own preset.
    const auto& presets = FilterPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        QMenu* menu = presets[i].Type == fitInclude ? includeMenu : excludeMenu;
        QAction* action = menu->addAction(
            QString::fromStdString(GetLangString(presets[i].Caption, presets[i].CaptionId)));
        action->setObjectName(QStringLiteral("Preset_") + QLatin1String(presets[i].Key));
        connect(action, &QAction::triggered, this, [this, i] { AddPreset(static_cast<int>(i)); });
    }
    include->setMenu(includeMenu);
    exclude->setMenu(excludeMenu);
    connect(add, &QPushButton::clicked, this, &FiltersPage::AddManually);
    connect(modify, &QPushButton::clicked, this, &FiltersPage::ModifySelected);
    connect(remove, &QPushButton::clicked, this, &FiltersPage::RemoveSelected);
    connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(test, &QPushButton::clicked, this, &FiltersPage::TestFilters);
    connect(List, &QTreeWidget::itemDoubleClicked, this, &FiltersPage::ModifySelected);
    // The check box of a row is the rule's Enabled flag.
    connect(List, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // A row's index equals its rule's index, because Refill adds exactly one item per rule in
        // order. Refill blocks signals, so its own setCheckState calls never arrive here.
        const int row = List->indexOfTopLevelItem(item);
        if (task_ && row >= 0 && row < static_cast<int>(task_->Filters.size()))
            task_->Filters[static_cast<std::size_t>(row)].Enabled =
                item->checkState(0) == Qt::Checked;
    });
}

void FiltersPage::Load(TTask& task) {
    task_ = &task;
    Refill(0);
}

// Returns -1 when no row is current, which every action that needs a selection checks for.
int FiltersPage::Selected() const {
    return List->currentItem() ? List->indexOfTopLevelItem(List->currentItem()) : -1;
}

// The QSignalBlocker stops the check states set during the rebuild from firing itemChanged and
// writing back to the rules. A select value outside 0 to count-1, including any value on an empty
// list, leaves no row selected.
void FiltersPage::Refill(int select) {
    const QSignalBlocker quiet(List);
    List->clear();
    if (!task_) return;
    for (const TTaskFilterItem& rule : task_->Filters) {
        auto* item = new QTreeWidgetItem(List, {QString::fromStdString(FilterDescription(rule))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, rule.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    if (select >= 0 && select < List->topLevelItemCount())
        List->setCurrentItem(List->topLevelItem(select));
}

// The new rule goes on top, so row 0 is the one selected afterwards.
void FiltersPage::AddPreset(int index) {
    if (!task_) return;
    InsertFilterOnTop(task_->Filters, PresetRule(FilterPresets()[static_cast<std::size_t>(index)]));
    Refill(0);
}

void FiltersPage::AddManually() {
    if (!task_) return;
    TTaskFilterItem rule;
    // Starts from a default rule; on Cancel nothing is added.
    if (!FilterRuleDialog::Edit(rule, this)) return;
    InsertFilterOnTop(task_->Filters, rule);
    Refill(0);
}

void FiltersPage::ModifySelected() {
    const int row = Selected();
    if (!task_ || row < 0) return;
    // The rule is edited in place, and the list is refilled whatever the outcome, because Cancel
    // has already restored the rule.
    FilterRuleDialog::Edit(task_->Filters[static_cast<std::size_t>(row)], this);
    Refill(row);
}

void FiltersPage::MoveSelected(int step) {
    const int row = Selected();
    const int target = row + step;
    // Nothing happens at either end of the list; for example, row 0 with step -1 gives a target of
    // -1, and the function returns.
    if (!task_ || row < 0 || target < 0 || target >= static_cast<int>(task_->Filters.size()))
        return;
    std::swap(task_->Filters[static_cast<std::size_t>(row)],
              task_->Filters[static_cast<std::size_t>(target)]);
    Refill(target);
}

void FiltersPage::RemoveSelected() {
    const int row = Selected();
    if (!task_ || row < 0) return;
    const std::string text =
        Format(GetLangString("Remove this filter (%s) from the list?",
                             "strProgectPropFilterRemoveConfirm"),
               {FilterDescription(task_->Filters[static_cast<std::size_t>(row)])});
    if (QMessageBox::question(this, Tr("Warning!", "strWarning"), QString::fromStdString(text),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    task_->Filters.erase(task_->Filters.begin() + row);
    // The list still holds the old rows at this point, so count-2 is the new last index. For
    // example, removing row 2 of 3 gives min(2, 1) = 1, and removing the only rule gives -1, which
    // leaves no row selected.
    Refill(std::min(row, List->topLevelItemCount() - 2));
}

void FiltersPage::TestFilters() {
    if (!task_) return;
    // Uses the Source page's current, unsaved list when CurrentSources is set, and otherwise the
    // task's stored sources.
    const TSourceFoldersList sources = CurrentSources ? CurrentSources() : task_->SourceFolders;
    auto* dialog =
        new FilterPreviewDialog(MakeFilterPreviewRequest(*task_, sources, task_->Filters), this);
    // WA_DeleteOnClose frees the dialog when it closes. open shows it window-modal and returns at
    // once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("FilterPreviewDialog"));
    dialog->open();
}

}  // namespace qb
