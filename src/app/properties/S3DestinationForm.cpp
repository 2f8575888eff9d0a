/*
 * Builds the S3 destination fields and copies them to and from a TTask. The credential source
 * combo decides which of the profile, access key and secret key boxes are enabled;
 * ShowCredentialFields runs at construction, whenever the combo changes, and at the end of Load.
 * Store trims every text field except the secret key before writing it.
 */
#include "app/properties/S3DestinationForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <algorithm>

#include "app/properties/TaskPage.h"
#include "model/task/Task.h"

namespace qb {

S3DestinationForm::S3DestinationForm(QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    endpoint_ = new QLineEdit(this);
    // The endpoint is only a placeholder: when nothing is typed, Store writes an empty endpoint.
    endpoint_->setPlaceholderText(QStringLiteral("https://s3.eu-central-1.amazonaws.com"));
    Name(endpoint_, "EditS3Endpoint", QStringLiteral("S3 endpoint"));
    form->addRow(Tr("Endpoint:", "strTaskPropS3Endpoint"), endpoint_);
    region_ = new QLineEdit(this);
    Name(region_, "EditS3Region", QStringLiteral("S3 region"));
    form->addRow(Tr("Region:", "strTaskPropS3Region"), region_);
    bucket_ = new QLineEdit(this);
    Name(bucket_, "EditS3Bucket", QStringLiteral("S3 bucket"));
    form->addRow(Tr("Bucket:", "strTaskPropS3Bucket"), bucket_);
    prefix_ = new QLineEdit(this);
    Name(prefix_, "EditS3Prefix", QStringLiteral("S3 key prefix"));
    form->addRow(Tr("Key prefix (folder):", "strTaskPropS3Prefix"), prefix_);
    pathStyle_ = new QCheckBox(
        Tr("Bucket in the path (path-style addressing)", "strTaskPropS3PathStyle"), this);
    Name(pathStyle_, "CheckS3PathStyle", QStringLiteral("Path-style addressing"));
    form->addRow(pathStyle_);
    // In the order of TS3CredentialSource.
    source_ = new QComboBox(this);
    source_->addItems({Tr("Access key and secret key of this task", "strTaskPropS3KeysOwn"),
                       Tr("Environment variables (AWS_ACCESS_KEY_ID ...)", "strTaskPropS3KeysEnv"),
                       Tr("Profile of ~/.aws/credentials", "strTaskPropS3KeysProfile")});
    Name(source_, "ComboS3Credentials", QStringLiteral("S3 credentials"));
    form->addRow(Tr("Credentials:", "strTaskPropS3Credentials"), source_);
    profile_ = new QLineEdit(this);
    profile_->setPlaceholderText(QStringLiteral("default"));
    Name(profile_, "EditS3Profile", QStringLiteral("S3 credentials profile"));
    form->addRow(Tr("Profile:", "strTaskPropS3Profile"), profile_);
    accessKey_ = new QLineEdit(this);
    Name(accessKey_, "EditS3AccessKey", QStringLiteral("S3 access key"));
    form->addRow(Tr("Access key:", "strTaskPropS3AccessKey"), accessKey_);
    secretKey_ = new QLineEdit(this);
    secretKey_->setEchoMode(QLineEdit::Password);
    Name(secretKey_, "EditS3SecretKey", QStringLiteral("S3 secret key"));
    form->addRow(Tr("Secret key:", "strTaskPropS3SecretKey"), secretKey_);
    // Each change of the credential source re-enables the matching boxes.
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { ShowCredentialFields(); });
    ShowCredentialFields();
}

void S3DestinationForm::ShowCredentialFields() {
    // The task's own keys enable the access and secret key boxes, the profile choice enables only
    // the profile box, and the environment choice leaves all three disabled. Disabled boxes keep
    // their text, and Store still writes it.
    const int source = source_->currentIndex();
    profile_->setEnabled(source == s3csProfile);
    accessKey_->setEnabled(source == s3csTask);
    secretKey_->setEnabled(source == s3csTask);
}

void S3DestinationForm::Load(const TTask& task) {
    endpoint_->setText(QString::fromStdString(task.DestS3_Endpoint));
    region_->setText(QString::fromStdString(task.DestS3_Region));
    bucket_->setText(QString::fromStdString(task.DestS3_Bucket));
    prefix_->setText(QString::fromStdString(task.DestS3_Prefix));
    pathStyle_->setChecked(task.DestS3_PathStyle);
    // An out-of-range stored source is shown as the nearest row: 5 becomes 2, the profile row, and
    // -1 becomes 0.
    source_->setCurrentIndex(std::clamp(task.DestS3_CredentialSource, 0, 2));
    profile_->setText(QString::fromStdString(task.DestS3_Profile));
    accessKey_->setText(QString::fromStdString(task.DestS3_AccessKey));
    secretKey_->setText(QString::fromStdString(task.DestS3_SecretKey));
    // This call is needed because setCurrentIndex emits no change signal when the loaded index is
    // already current, for example 0 right after construction.
    ShowCredentialFields();
}

void S3DestinationForm::Store(TTask& task) const {
    task.DestS3_Endpoint = endpoint_->text().trimmed().toStdString();
    task.DestS3_Region = region_->text().trimmed().toStdString();
    task.DestS3_Bucket = bucket_->text().trimmed().toStdString();
    task.DestS3_Prefix = prefix_->text().trimmed().toStdString();
    task.DestS3_PathStyle = pathStyle_->isChecked();
    // currentIndex is -1 only when the combo has no current item; max turns that into 0.
    task.DestS3_CredentialSource = std::max(0, source_->currentIndex());
    task.DestS3_Profile = profile_->text().trimmed().toStdString();
    task.DestS3_AccessKey = accessKey_->text().trimmed().toStdString();
    // The secret key is stored exactly as typed, without trimming.
    task.DestS3_SecretKey = secretKey_->text().toStdString();
}

}  // namespace qb
