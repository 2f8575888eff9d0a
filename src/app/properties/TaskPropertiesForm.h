#pragma once
// The task properties dialog: a navigation tree of pages on the left, the page on the
// right. It edits one task: the filter and schedule lists in place, everything else on
// OK after the checks. Cancel restores the task from the scratch copy saved when the
// dialog opened. While it is open the task's Editing flag keeps every start away.

#include <QDialog>
#include <vector>

#include "model/task/TaskEditRules.h"

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class TMainData;
class TaskPage;
class GeneralPage;
class SourcePage;
class DestinationPage;
class FiltersPage;
class CompressionPage;
class EncryptionPage;
class ObsoletePage;
class OptionsPage;
class SchedulePage;
class HotKeyPage;
class ProtectionPage;
class EventAlertsPage;
class EmailSettingsPage;

class TTaskPropertiesForm final : public QDialog {
    Q_OBJECT
  public:
    TTaskPropertiesForm(TMainData& data, TTask& task, QWidget* parent = nullptr);
    ~TTaskPropertiesForm() override;

    // The whole protocol: refuses a running task, asks a protected task's password,
    // parks the task in the scratch key, runs the dialog modally. True on OK.
    static bool EditTaskProperties(QWidget* parent, TMainData& data, TTask& task);

    // The pages in tree order, as the tree shows them.
    int PageCount() const;
    int CurrentPage() const;
    void ShowPage(int index);
    void ShowPage(TaskEditPage page);
    QTreeWidget* Tree() const { return tree_; }

    void accept() override;  // OK: the checks, then the task takes the controls
    void reject() override;  // Cancel: the task as it was

  private:
    int AddPage(const QString& caption, QWidget* page, QTreeWidgetItem* parent = nullptr);
    QWidget* LinksPage(const std::vector<int>& children);
    void LeavingPage(int index);
    void ActionChanged(int action);
    void DestinationChanged(int type);
    void UpdateDependentControls();
    void UpdateTitle();
    // The note under the pages: the source and destination folders the controls name
    // that do not exist (a disk that is not plugged in, or a typing error).
    void UpdateFolderNote();
    TaskEditEntries Entries() const;

    TMainData& data_;
    TTask& task_;
    QTreeWidget* tree_;
    QStackedWidget* stack_;
    QLabel* folderNote_;
    std::vector<QTreeWidgetItem*> items_;
    std::vector<TaskPage*> pages_;  // the pages that load and store
    int shown_ = 0;
    GeneralPage* general_;
    SourcePage* source_;
    DestinationPage* destination_;
    FiltersPage* filters_;
    CompressionPage* compression_;
    EncryptionPage* encryption_;
    ObsoletePage* obsolete_;
    OptionsPage* options_;
    SchedulePage* schedule_;
    HotKeyPage* hotKey_;
    ProtectionPage* protection_;
    EventAlertsPage* alerts_;
    EmailSettingsPage* email_;
    int generalIndex_ = 0, sourceIndex_ = 0, destinationIndex_ = 0, filtersIndex_ = 0,
        compressionIndex_ = 0, encryptionIndex_ = 0, protectionIndex_ = 0;
};

}  // namespace qb
