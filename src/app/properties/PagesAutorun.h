#pragma once
// The "Autorun and Schedule" pages: the internal schedule, media detection, the folder
// monitor, the hot key and the system scheduler.

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "app/properties/HotKeyEdit.h"
#include "app/properties/TaskPage.h"

namespace qb {

class SchedulePage final : public TaskPage {
    Q_OBJECT
  public:
    explicit SchedulePage(QWidget* parent = nullptr);
    void Load(TTask& task) override;

    void AddRule();
    void ModifySelected();
    void RemoveSelected();  // asks first
    QTreeWidget* List = nullptr;
    QCheckBox* SkipMissed = nullptr;

  private:
    void Refill(int select);
    TTask* task_ = nullptr;
};

class MediaPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit MediaPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    void RefreshVolumes();
    QTreeWidget* Volumes = nullptr;
    QLineEdit *Drive = nullptr, *Label = nullptr, *Serial = nullptr;

  private:
    void TestDetection();
};

class FolderMonitorPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit FolderMonitorPage(QWidget* parent = nullptr);
};

class HotKeyPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit HotKeyPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    void Store(TTask& task) override;

    // Whether the system accepts a key now (the collection's CanRegisterHotKey).
    std::function<bool(std::uint16_t)> CanRegister;
    HotKeyEdit* Key = nullptr;
    QLabel* Validity = nullptr;

  private:
    void Check(std::uint16_t shortcut);
    std::uint16_t own_ = 0;  // the task's key, which the program itself holds
};

class SystemSchedulerPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit SystemSchedulerPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;

  private:
    QVBoxLayout* layout_;
    QWidget* panel_ = nullptr;
};

}  // namespace qb
