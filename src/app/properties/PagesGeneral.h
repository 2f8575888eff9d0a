#pragma once
// The first three pages: the task's name and action, its source folders, and its
// destination (a local or LAN folder, or an FTP server).

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "app/properties/FtpAdvancedDialog.h"
#include "app/properties/TaskPage.h"

namespace qb {

class GeneralPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit GeneralPage(QWidget* parent = nullptr);
    QLineEdit* NameEdit = nullptr;
    QComboBox* Action = nullptr;  // in TTaskAction order
};

class SourcePage final : public TaskPage {
    Q_OBJECT
  public:
    explicit SourcePage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    void Store(TTask& task) override;

    bool MultipleInUse() const { return multiple_; }
    int FolderCount() const;
    // Switches between the single folder box and the list; false (with the reason
    // shown) when refused.
    bool ShowMultiple();
    bool ShowSingle();
    void AddFolder(const QString& folder, bool subfolders);

    // Asked before the list is shown: the refusal text, or empty.
    std::function<QString()> ExpandProblem;
    QLineEdit* SingleFolder = nullptr;
    QCheckBox* SingleSubfolders = nullptr;
    QTreeWidget* List = nullptr;

  private:
    bool multiple_ = false;
    QStackedWidget* modes_ = nullptr;
};

class DestinationPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit DestinationPage(QWidget* parent = nullptr);
    ~DestinationPage() override;
    void Load(TTask& task) override;
    void Store(TTask& task) override;

    // The destination type the controls hold.
    TDestinationType Type() const;
    QComboBox* TypeChoice = nullptr;  // 0 local/LAN, 1 FTP, 2 SFTP
    QLineEdit* LocalFolder = nullptr;

  signals:
    // The host key check (and the trust asked after it) has ended.
    void HostKeyCheckFinished();

  private:
    void OpenAdvanced();
    QStackedWidget* kinds_ = nullptr;
    QLineEdit *address_ = nullptr, *folder_ = nullptr, *login_ = nullptr, *password_ = nullptr;
    QSpinBox* port_ = nullptr;
    QCheckBox* passive_ = nullptr;
    QComboBox* encryption_ = nullptr;
    class S3DestinationForm* s3Form_ = nullptr;
    TDestinationType otherType_ = dtLocal;  // a type these pages do not edit (kept)
    FtpAdvancedValues advanced_;            // edited in their own dialog, written on OK
    void WriteFtp(TTask& task) const;

    // The SFTP destination.
    QWidget* MakeSftpForm();
    void WriteSftp(TTask& task) const;
    void CheckHostKey();
    // Runs `work` on a thread of its own while the page shows that it waits, then `done`
    // on the window's thread (unless the page is gone by then).
    void RunHostKeyWork(std::function<void(const std::atomic<bool>&)> work,
                        std::function<void()> done);
    void StopHostKeyWork();
    class QThread* keyWorker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> keyCancel_;
    QPushButton* sftpCheck_ = nullptr;
    class QLabel* sftpKeyStatus_ = nullptr;
    QLineEdit *sftpHost_ = nullptr, *sftpFolder_ = nullptr, *sftpUser_ = nullptr,
              *sftpPassword_ = nullptr, *sftpKeyFile_ = nullptr, *sftpPassphrase_ = nullptr;
    QSpinBox* sftpPort_ = nullptr;
    QComboBox* sftpAuth_ = nullptr;
};

}  // namespace qb
