/*
 * Builds the About box. AboutHtml puts together an HTML page from the version record, labels from
 * the language file, a licence note and the library versions. The constructor shows that page in a
 * read-only text browser above a single OK button.
 */
#include "app/main_window/AboutDialog.h"

#include <openssl/opensslv.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtGlobal>

#include "common/Utils.h"
#include "common/language.h"

namespace qb {

// Every text from the version record or the language file goes through esc, which HTML-escapes it,
// so a "<" or "&" in a name or translation shows as written instead of being read as markup.
QString TAboutDialog::AboutHtml() {
    const VersionRecord& v = Version();
    auto esc = [](const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); };
    QString html;
    html += QStringLiteral("<h2>%1</h2>").arg(esc(v.ProductName));
    // The "Version" and "Build" labels are looked up with GetLangString, so a loaded language file
    // can replace them.
    html += QStringLiteral("<p>%1<br>%2: %3 (%4: %5)</p>")
                .arg(esc(v.FileDescription), esc(GetLangString("Version", "strVersion")),
                     esc(v.ProductVersion), esc(GetLangString("Build", "strBuild")), esc(v.Build));
    html += QStringLiteral("<p>%1<br>%2</p>").arg(esc(v.LegalCopyright), esc(v.CompanyName));
    html += QStringLiteral(
        "<p>Quillbarrow is free software: you may use, copy and change it, and hand on copies, "
        "under the terms of the licence that came with it. It comes without any warranty: "
        "check your backups by restoring from them now and then.</p>");
    html += QStringLiteral("<p><b>Libraries</b></p><ul>");
    // Qt, SQLite and zlib report their versions at run time, so the page names the libraries
    // actually loaded; OPENSSL_VERSION_TEXT is a macro fixed when the program was compiled from
    // the OpenSSL headers.
    html += QStringLiteral("<li>Qt %1 (LGPL 3)</li>").arg(QString::fromLatin1(qVersion()));
    html += QStringLiteral("<li>SQLite %1 (public domain)</li>")
                .arg(QString::fromLatin1(sqlite3_libversion()));
    html +=
        QStringLiteral("<li>zlib %1 (zlib licence)</li>").arg(QString::fromLatin1(zlibVersion()));
    html += QStringLiteral("<li>%1 (Apache 2.0)</li>")
                .arg(QString::fromLatin1(OPENSSL_VERSION_TEXT).toHtmlEscaped());
    html += QStringLiteral("<li>libdeflate (MIT)</li><li>libblkid (LGPL 2.1)</li></ul>");
    return html;
}

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
    // A language file finds this dialog's texts under the section named by this object name, since
    // TranslateForms reads the object name up to its first "_".
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Quillbarrow"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("AboutText"));
    text->setAccessibleName(QStringLiteral("About Quillbarrow"));
    text->setHtml(AboutHtml());
    // Links in the page open in the desktop's browser instead of inside the text browser.
    text->setOpenExternalLinks(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(440, 380);
}

}  // namespace qb
