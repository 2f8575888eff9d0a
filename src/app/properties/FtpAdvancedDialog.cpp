/*
 * A dialog that edits an FTP destination's proxy, retry and time-out settings, and runs a
 * connection test with them. SetValues fills the widgets, and Values reads them back into an
 * FtpAdvancedValues. The follow lambda enables the proxy fields only when the check boxes above
 * them allow. StartTest builds a task through MakeTestTask and runs TestFtpConnection on a
 * QThread. When the thread finishes, a handler on the dialog's thread shows the report, clears
 * worker_ and emits TestFinished. The destructor waits for a test that is still running.
 */
#include "app/properties/FtpAdvancedDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "app/properties/TaskPage.h"
#include "engine/storage/ftp/FtpConnectionTest.h"

namespace qb {

FtpAdvancedDialog::FtpAdvancedDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr("Advanced FTP Settings", "strFtpAdvancedTitle"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    proxyUse_ = new QCheckBox(Tr("Connect through a proxy", "strFtpProxyUse"), this);
    Name(proxyUse_, "CheckProxyUse", QStringLiteral("Connect through a proxy"));
    form->addRow(proxyUse_);
    proxyAddress_ = new QLineEdit(this);
    Name(proxyAddress_, "EditProxyAddress", QStringLiteral("Proxy address"));
    form->addRow(Tr("Proxy address:", "strFtpProxyAddress"), proxyAddress_);
    proxyPort_ = new QSpinBox(this);
    // The port range is 1 to 65535; 0 cannot be entered.
    proxyPort_->setRange(1, 65535);
    Name(proxyPort_, "SpinProxyPort", QStringLiteral("Proxy port"));
    form->addRow(Tr("Proxy port:", "strFtpProxyPort"), proxyPort_);
    proxyAuthUse_ = new QCheckBox(Tr("The proxy asks for a log-in", "strFtpProxyAuthUse"), this);
    Name(proxyAuthUse_, "CheckProxyAuthUse", QStringLiteral("The proxy asks for a log-in"));
    form->addRow(proxyAuthUse_);
    proxyLogin_ = new QLineEdit(this);
    Name(proxyLogin_, "EditProxyLogin", QStringLiteral("Proxy login"));
    form->addRow(Tr("Proxy login:", "strFtpProxyLogin"), proxyLogin_);
    proxyPassword_ = new QLineEdit(this);
    proxyPassword_->setEchoMode(QLineEdit::Password);
    Name(proxyPassword_, "EditProxyPassword", QStringLiteral("Proxy password"));
    form->addRow(Tr("Proxy password:", "strFtpProxyPassword"), proxyPassword_);
    retries_ = new QSpinBox(this);
    retries_->setRange(0, 100000);
    Name(retries_, "SpinReconnectRetries", QStringLiteral("Reconnect retries"));
    form->addRow(Tr("Reconnect retries:", "strFtpRetries"), retries_);
    pause_ = new QSpinBox(this);
    pause_->setRange(0, 86400);
    // Both second-based fields show a translated unit suffix, which is not part of value().
    pause_->setSuffix(QLatin1Char(' ') + Tr("s", "strSecondsSuffix"));
    Name(pause_, "SpinPauseBeforeRetry", QStringLiteral("Pause before retry"));
    form->addRow(Tr("Pause before retry:", "strFtpPause"), pause_);
    timeOut_ = new QSpinBox(this);
    timeOut_->setRange(0, 3600);
    timeOut_->setSuffix(QLatin1Char(' ') + Tr("s", "strSecondsSuffix"));
    Name(timeOut_, "SpinTimeOut", QStringLiteral("Time-out"));
    form->addRow(Tr("Time-out:", "strFtpTimeOut"), timeOut_);

    test_ = new QPushButton(Tr("Test connection", "strFtpTestConnection"), this);
    Name(test_, "ButtonTestConnection", QStringLiteral("Test connection"));
    layout->addWidget(test_);
    report_ = new QLabel(this);
    report_->setWordWrap(true);
    // Lets the user select and copy the report text.
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Name(report_, "LabelTestReport", QStringLiteral("Test result"));
    layout->addWidget(report_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(test_, &QPushButton::clicked, this, &FtpAdvancedDialog::StartTest);
    // Address, port and the log-in check box depend on proxyUse_. Login and password also need
    // proxyAuthUse_. The final call sets this state for the initial values.
    auto follow = [this] {
        for (QWidget* w : {static_cast<QWidget*>(proxyAddress_), static_cast<QWidget*>(proxyPort_),
                           static_cast<QWidget*>(proxyAuthUse_)})
            w->setEnabled(proxyUse_->isChecked());
        proxyLogin_->setEnabled(proxyUse_->isChecked() && proxyAuthUse_->isChecked());
        proxyPassword_->setEnabled(proxyLogin_->isEnabled());
    };
    connect(proxyUse_, &QCheckBox::toggled, this, follow);
    connect(proxyAuthUse_, &QCheckBox::toggled, this, follow);
    follow();
}

FtpAdvancedDialog::~FtpAdvancedDialog() {
    // The test ends by its own time-out; the dialog waits rather than leave it running
    // on a dialog that is gone.
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

void FtpAdvancedDialog::SetValues(const FtpAdvancedValues& v) {
    // Checking a box emits toggled when its state changes, so follow updates the enabled fields
    // here too.
    proxyUse_->setChecked(v.ProxyUse);
    proxyAddress_->setText(QString::fromStdString(v.ProxyAddress));
    proxyPort_->setValue(v.ProxyPort);
    proxyAuthUse_->setChecked(v.ProxyAuthUse);
    proxyLogin_->setText(QString::fromStdString(v.ProxyAuthLogin));
    proxyPassword_->setText(QString::fromStdString(v.ProxyAuthPassword));
    retries_->setValue(v.Retries);
    pause_->setValue(v.Pause);
    timeOut_->setValue(v.TimeOut);
}

FtpAdvancedValues FtpAdvancedDialog::Values() const {
    // Reads every field, including disabled ones, so values typed while the proxy is off are still
    // kept.
    FtpAdvancedValues v;
    v.ProxyUse = proxyUse_->isChecked();
    v.ProxyAddress = proxyAddress_->text().toStdString();
    v.ProxyPort = proxyPort_->value();
    v.ProxyAuthUse = proxyAuthUse_->isChecked();
    v.ProxyAuthLogin = proxyLogin_->text().toStdString();
    v.ProxyAuthPassword = proxyPassword_->text().toStdString();
    v.Retries = retries_->value();
    v.Pause = pause_->value();
    v.TimeOut = timeOut_->value();
    return v;
}

QString FtpAdvancedDialog::TestReport() const {
    return report_->text();
}

void FtpAdvancedDialog::StartTest() {
    // Only one test runs at a time, and no test runs without MakeTestTask.
    if (worker_ || !MakeTestTask) return;
    std::shared_ptr<TTask> task = MakeTestTask(Values());
    auto result = std::make_shared<FtpConnectionTestResult>();
    test_->setEnabled(false);
    report_->setText(Tr("Connecting...", "strFtpTestConnecting"));
    // The task and the result are shared pointers held by the thread's lambda, so both outlive
    // this function.
    worker_ = QThread::create([task, result] { *result = TestFtpConnection(*task); });
    // This handler runs on the dialog's thread, because this is the context object. Clearing
    // worker_ allows a new test and tells the destructor there is nothing to wait for.
    connect(worker_, &QThread::finished, this, [this, result] {
        worker_->deleteLater();
        worker_ = nullptr;
        test_->setEnabled(true);
        report_->setText(QString::fromStdString(result->Report));
        emit TestFinished(result->Ok);
    });
    worker_->start();
}

}  // namespace qb
