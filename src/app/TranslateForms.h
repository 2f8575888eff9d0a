#pragma once
// Applies the loaded language file to windows when they are created. A window's object
// name (up to its first "_") names its section in the file; the object names of the
// things on it play the control names of the keys ("MainForm.RunButton.Caption").

#include <QList>
#include <QString>
#include <string>
#include <vector>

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

// Marks `control` as showing text the program fills in as it runs (a status panel, the
// version line): a translation of its design-time text would be overwritten at once, so
// it is no text of the catalogue.
void MarkFilledAtRunTime(QObject* control);

// One text of a window that a language file can replace: its key ("MainForm.RunAction.Caption")
// and the text it shows now.
struct WindowText {
    std::string Key;
    QString Text;
};
// Every text of `window` that TranslateForms would look up, with the text shown now; blank
// texts are left out (a translation of them would be ignored). The catalogue of window
// texts that language files are checked against.
std::vector<WindowText> TranslatableTexts(QWidget* window);

}  // namespace qb
