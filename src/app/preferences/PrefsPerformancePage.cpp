// "Global Performance": simultaneous runs, the delay of scheduled runs after the system
// starts, the temporary folder and the certificates trusted for TLS.

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/preferences/PrefsForm.h"

namespace qb {

namespace {

// A line edit with a "Browse..." button that fills it.
QWidget* WithBrowseButton(QLineEdit* edit, const QString& buttonName,
                          const std::function<QString(QWidget*, const QString&)>& choose) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    OptionBindings::Name(browse, buttonName, QStringLiteral("Browse"));
    // choose gets the edit's window as parent and the current text as starting point. An empty
    // answer, such as a cancelled dialog, leaves the text unchanged. The edit is the connection's
    // context, so the handler goes away with it.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, choose] {
        const QString chosen = choose(edit->window(), edit->text());
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    return row;
}

}  // namespace

QWidget* MakePerformancePage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    const TGlobalPerformanceOptions& initial = b.Initial().Performance;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* runs = new QGroupBox(QStringLiteral("Simultaneous Tasks"));
    auto* runsLayout = new QVBoxLayout(runs);
    auto* several =
        new QRadioButton(QStringLiteral("Enable - several Tasks can run simultaneously"));
    auto* one = new QRadioButton(QStringLiteral("Disable - only one Task can run at a time"));
    OptionBindings::Name(several, QStringLiteral("SimultaneousEnableRadio"), several->text());
    OptionBindings::Name(one, QStringLiteral("SimultaneousDisableRadio"), one->text());
    (initial.DisallowSimultaneousBackup ? one : several)->setChecked(true);
    runsLayout->addWidget(several);
    runsLayout->addWidget(one);
    // Only the Disable radio is read: checked means one Task at a time.
    b.Add([one](TOptions& o) { o.Performance.DisallowSimultaneousBackup = one->isChecked(); });
    layout->addWidget(runs);

    auto* delay = new QGroupBox(QStringLiteral("Scheduler"));
    auto* delayLayout = new QHBoxLayout(delay);
    // The accessor lambdas return a reference to the options field that each bound control works
    // on.
    delayLayout->addWidget(b.Check(
        QStringLiteral("Delay scheduled Tasks when Windows starts "),
        QStringLiteral("SchedulePauseUseCheck"),
        [](TOptions & o) -> auto& { return o.Performance.SchedulePauseUse; }));
    delayLayout->addWidget(new QLabel(QStringLiteral("Pause for")));
    // The pause is limited to 0..32767 minutes.
    delayLayout->addWidget(b.Number(
        QStringLiteral("SchedulePauseMin"), 0, 32767,
        [](TOptions & o) -> auto& { return o.Performance.SchedulePauseMin; }));
    delayLayout->addWidget(new QLabel(QStringLiteral("minute(s)")));
    delayLayout->addStretch(1);
    layout->addWidget(delay);

    auto* temp = new QGroupBox(QStringLiteral("Temporary Folder"));
    auto* tempLayout = new QVBoxLayout(temp);
    auto* systemTemp = new QRadioButton(QStringLiteral("System default temporary folder"));
    auto* customTemp = new QRadioButton(QStringLiteral("Custom temporary folder:"));
    OptionBindings::Name(systemTemp, QStringLiteral("TempDirDefaultRadio"), systemTemp->text());
    OptionBindings::Name(customTemp, QStringLiteral("TempDirCustomRadio"), customTemp->text());
    (initial.TempDirDefault ? systemTemp : customTemp)->setChecked(true);
    QLineEdit* customFolder = b.Text(
        QStringLiteral("TempDirCustom"),
        [](TOptions & o) -> auto& { return o.Performance.TempDirCustom; });
    // The folder edit starts enabled only for a custom folder, and the Custom radio's toggled
    // signal keeps it that way. Its text is bound separately from the radio choice.
    customFolder->setEnabled(!initial.TempDirDefault);
    QObject::connect(customTemp, &QRadioButton::toggled, customFolder, &QWidget::setEnabled);
    // TempDirDefault comes from the System radio alone, whatever the folder edit holds.
    b.Add([systemTemp](TOptions& o) { o.Performance.TempDirDefault = systemTemp->isChecked(); });
    tempLayout->addWidget(systemTemp);
    tempLayout->addWidget(customTemp);
    tempLayout->addWidget(WithBrowseButton(customFolder, QStringLiteral("TempDirBrowseButton"),
                                           [](QWidget* parent, const QString& now) {
                                               // Starts at the edit's current text and returns an
                                               // empty string on cancel, which WithBrowseButton
                                               // ignores.
                                               return QFileDialog::getExistingDirectory(
                                                   parent, QStringLiteral("Browse for folder"),
                                                   now);
                                           }));
    layout->addWidget(temp);

    auto* tls = new QGroupBox(QStringLiteral("Secure Connections"));
    auto* tlsLayout = new QVBoxLayout(tls);
    auto* tlsNote = new QLabel(QStringLiteral(
        "Certificates trusted for e-mail and FTP over TLS besides the system's (a PEM file; "
        "for a server with a self-signed certificate):"));
    tlsNote->setWordWrap(true);
    tlsLayout->addWidget(tlsNote);
    QLineEdit* caFile = b.Text(
        QStringLiteral("TrustedCertificatesFile"),
        [](TOptions & o) -> auto& { return o.Performance.TrustedCertificatesFile; });
    // Set after Text() has created the edit, so this name is the one the edit keeps.
    caFile->setAccessibleName(QStringLiteral("Trusted certificates file"));
    tlsLayout->addWidget(
        WithBrowseButton(caFile, QStringLiteral("TrustedCertificatesBrowseButton"),
                         [](QWidget* parent, const QString& now) {
                             // Offers PEM and CRT files first, with all files as a second filter.
                             return QFileDialog::getOpenFileName(
                                 parent, QStringLiteral("Trusted certificates"), now,
                                 QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
                         }));
    layout->addWidget(tls);
    layout->addStretch(1);
    return page;
}

}  // namespace qb
