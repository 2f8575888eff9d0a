#pragma once
// Applies the loaded language file to windows when they are created. A window's object
// name (up to its first "_") names its section in the file; the object names of the
// things on it play the control names of the keys ("MainForm.RunButton.Caption").

#include <QList>
#include <QString>

class QObject;
class QWidget;

namespace qb {

// Translates each window from the current language file; does nothing while no language
// file is loaded. Windows already translated may be translated again harmlessly.
void TranslateForms(const QList<QWidget*>& windows);

// "TaskPropertiesForm_1" -> "TaskPropertiesForm": a second instance of a window reads the
// section of the first.
QString FormSectionName(const QString& objectName);

// Sets the "Caption" (the text or title the control shows) or the "Hint" (its tool tip)
// of `control` to `text` when `text` is not blank and the control has such a thing.
// Returns whether it did.
bool SetTextPropertyIfNotEmpty(QObject* control, const QString& propertyName, const QString& text);

}  // namespace qb
