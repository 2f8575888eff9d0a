#pragma once
// The S3-compatible destination's own form on the "Destination" page: endpoint, region,
// bucket and key prefix, addressing, and where the access key and secret key come from
// (the task's own secrets, the environment, or a profile of the shared credentials file).

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qb {

class TTask;

class S3DestinationForm final : public QWidget {
    Q_OBJECT
  public:
    explicit S3DestinationForm(QWidget* parent = nullptr);
    void Load(const TTask& task);
    void Store(TTask& task) const;

  private:
    void ShowCredentialFields();
    QLineEdit *endpoint_ = nullptr, *region_ = nullptr, *bucket_ = nullptr, *prefix_ = nullptr;
    QCheckBox* pathStyle_ = nullptr;
    QComboBox* source_ = nullptr;
    QLineEdit *profile_ = nullptr, *accessKey_ = nullptr, *secretKey_ = nullptr;
};

}  // namespace qb
