#pragma once
// The task import wizard: tasks from a settings backup file made on another computer or
// by another user. It lists the file's tasks, the user ticks which to import, and they
// join the collection (new IDs where they collide, " (2)" after names in use, missing
// groups created) or, when anything fails, nothing changes.

#include <QWizard>

#include "model/collection/TaskImport.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace qb {

class TMainData;

class TTaskImportForm : public QWizard {
    Q_OBJECT

  public:
    enum PageId { FilePage, TasksPage, DonePage };

    TTaskImportForm(QWidget* parent, TMainData& data);

    static void Run(QWidget* parent, TMainData& data);

  private:
    bool ReadFile();
    void ListTasks();
    bool Import();

    TMainData& data_;
    TTaskImportFile file_;
    QLineEdit* fileName_ = nullptr;
    QTreeWidget* tasks_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace qb
