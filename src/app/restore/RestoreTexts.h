#pragma once
// Texts the restore windows show: translated captions, names from the destination
// (bytes that need not be UTF-8), sizes, moments and kinds of stored states.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

#include "common/DateTime.h"
#include "engine/restore/RestoreCatalogue.h"

namespace qb {

QString UiText(const char* defaultText, const char* id);
// A file name or path as stored; bytes that are not UTF-8 show as replacement marks.
QString NameText(const std::string& bytes);
QString SizeText(std::int64_t bytes);
// "YYYY-MM-DD HH:MM:SS" in local time.
QString MomentText(TDateTime moment);
QString KindText(StateKind kind);
// An engine message ("cannot ...") as the start of a sentence.
std::string Capitalised(std::string text);

// Sets a label's text, and the same as its accessible description: the label is found by
// its accessible name, and a screen reader reads what it says from the description.
void ShowText(QLabel* label, const QString& text);

template <typename T>
T* Named(T* widget, const char* objectName, const QString& accessibleName) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(accessibleName);
    return widget;
}

}  // namespace qb
