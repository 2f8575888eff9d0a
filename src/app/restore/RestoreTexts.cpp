/*
 * Turns engine values into the texts the restore windows show, using the program's translations,
 * Qt's system locale and the date formatter.
 */
#include "app/restore/RestoreTexts.h"

#include <QLocale>
#include <cctype>

#include "common/language.h"

namespace qb {

QString UiText(const char* defaultText, const char* id) {
    return QString::fromStdString(GetLangString(defaultText, id));
}

QString NameText(const std::string& bytes) {
    // Passing the length explicitly keeps the bytes after an embedded zero.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString SizeText(std::int64_t bytes) {
    // One decimal with 1024-based units: for example, 1536 bytes gives 1.5 KB, with the system
    // locale's decimal sign.
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString MomentText(TDateTime moment) {
    return QString::fromStdString(FormatDateTime("yyyy-mm-dd hh:nn:ss", moment));
}

QString KindText(StateKind kind) {
    switch (kind) {
        case StateKind::Version:
            return UiText("Version", "strRestoreKindVersion");
        case StateKind::Obsolete:
            return UiText("Deleted", "strRestoreKindDeleted");
        case StateKind::Current:
            break;
    }
    return UiText("Current copy", "strRestoreKindCurrent");
}

void ShowText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

std::string Capitalised(std::string text) {
    // The unsigned char cast keeps toupper defined for bytes above 127. Only the first byte
    // changes, so a first letter made of several UTF-8 bytes stays as it is.
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace qb
