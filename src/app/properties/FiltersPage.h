#pragma once
// The "File Filters" page: the task's filter list, edited in place (Cancel on the
// dialog restores it from the scratch copy of the task). New rules and presets go on
// top, where they have the last word.

#include <QTreeWidget>
#include <functional>

#include "app/properties/TaskPage.h"

namespace qb {

class FiltersPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit FiltersPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;

    // The sources the preview walks: those the Source page holds now.
    std::function<TSourceFoldersList()> CurrentSources;

    void AddPreset(int index);  // index into FilterPresets()
    void MoveSelected(int step);
    void RemoveSelected();  // asks first
    void AddManually();
    void ModifySelected();
    void TestFilters();
    QTreeWidget* List = nullptr;

  private:
    void Refill(int select);
    int Selected() const;
    TTask* task_ = nullptr;
};

}  // namespace qb
