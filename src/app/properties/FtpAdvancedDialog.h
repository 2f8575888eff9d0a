#pragma once
// "Advanced FTP Settings": the proxy, the reconnect retries with their pause and the
// reply time-out of an FTP destination, and "Test connection", which connects, logs in
// and enters the folder with the settings being edited, off the user-interface thread.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;

namespace qb {

class TTask;

struct FtpAdvancedValues {
    bool ProxyUse = false;
    std::string ProxyAddress;
    std::int32_t ProxyPort = 21;
    bool ProxyAuthUse = false;
    std::string ProxyAuthLogin, ProxyAuthPassword;
    std::int32_t Retries = 1000, Pause = 60, TimeOut = 60;
};

class FtpAdvancedDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit FtpAdvancedDialog(QWidget* parent = nullptr);
    ~FtpAdvancedDialog() override;

    void SetValues(const FtpAdvancedValues& values);
    FtpAdvancedValues Values() const;
    // A task holding every FTP setting being edited, for the test.
    std::function<std::unique_ptr<TTask>(const FtpAdvancedValues&)> MakeTestTask;

    // The last test's report ("" before any); the test's end is signalled.
    QString TestReport() const;
  signals:
    void TestFinished(bool ok);

  private:
    void StartTest();
    QCheckBox *proxyUse_, *proxyAuthUse_;
    QLineEdit *proxyAddress_, *proxyLogin_, *proxyPassword_;
    QSpinBox *proxyPort_, *retries_, *pause_, *timeOut_;
    QPushButton* test_;
    QLabel* report_;
    QThread* worker_ = nullptr;
};

}  // namespace qb
