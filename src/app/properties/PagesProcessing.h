#pragma once
// The pages of what a run does to the files: compression, encryption, older versions,
// obsolete files, the copy options and error handling.

#include <QLabel>
#include <QPushButton>
#include <functional>

#include "app/properties/TaskPage.h"

namespace qb {

class CompressionPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit CompressionPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    void Store(TTask& task) override;
    // The compressor's name as stored ("BUILTIN" for the built-in one).
    std::string CompressType() const;
    void FillCompressors(const std::string& select);

    QCheckBox* Use = nullptr;
    QComboBox* Type = nullptr;
    QPushButton* Settings = nullptr;  // opens the compressor definitions
    QLineEdit* FileName = nullptr;
    QLineEdit *Password = nullptr, *PasswordAgain = nullptr;
};

class EncryptionPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit EncryptionPage(QWidget* parent = nullptr);
    QCheckBox* Use = nullptr;
    QLineEdit *Password = nullptr, *PasswordAgain = nullptr;
};

class VersionsPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit VersionsPage(QWidget* parent = nullptr);
};

class ObsoletePage final : public TaskPage {
    Q_OBJECT
  public:
    explicit ObsoletePage(QWidget* parent = nullptr);
    QWidget* Choices = nullptr;  // enabled only where the choices apply
};

class OptionsPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit OptionsPage(QWidget* parent = nullptr);
    QCheckBox* OverwriteNewer = nullptr;
    QCheckBox* ClearArchiveBit = nullptr;
};

class ErrorHandlingPage final : public TaskPage {
    Q_OBJECT
  public:
    explicit ErrorHandlingPage(QWidget* parent = nullptr);
    void Load(TTask& task) override;
    QLabel* State = nullptr;
    QPushButton* ResetNow = nullptr;

  private:
    void ShowState();
    TTask* task_ = nullptr;
};

}  // namespace qb
