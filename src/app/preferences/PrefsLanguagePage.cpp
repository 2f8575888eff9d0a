// "Interface Language": English or one of the language files beside the program. Windows
// opened afterwards speak the new language.

#include <strings.h>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/preferences/PrefsForm.h"
#include "common/LanguageFile.h"

namespace qb {

QWidget* MakeLanguagePage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Interface language:")));
    auto* list = new QListWidget;
    OptionBindings::Name(list, QStringLiteral("LanguageList"),
                         QStringLiteral("Interface language"));
    list->addItem(QStringLiteral("English (Default)"));
    // Row 0 is English. A language file whose name equals the stored one, ignoring case, is
    // preselected, and the last match wins. An empty stored name keeps row 0.
    int selected = 0;
    const std::string& current = b.Initial().Language;
    for (const LanguageEntry& entry : AvailableLanguages()) {
        auto* item = new QListWidgetItem(QString::fromStdString(entry.shownName));
        item->setData(Qt::UserRole, QString::fromStdString(entry.fileName));
        list->addItem(item);
        if (!current.empty() && ::strcasecmp(entry.fileName.c_str(), current.c_str()) == 0)
            selected = list->count() - 1;
    }
    list->setCurrentRow(selected);
    layout->addWidget(list, 1);

    // Writes only when the row moved from the preselected one, so a stored name that differs only
    // in case survives. Row 0 stores an empty name.
    b.Add([list, selected](TOptions& o) {
        if (list->currentRow() == selected) return;  // unchanged: keep the stored text
        o.Language = list->currentRow() <= 0
                         ? std::string()
                         : list->currentItem()->data(Qt::UserRole).toString().toStdString();
    });
    // Runs after publication, so Options()->Language already holds the chosen file name. Choosing
    // English discards the loaded language instead of reading a file, and a read error is only
    // shown as a warning.
    form.AddEffect([&form, list, selected] {
        if (list->currentRow() == selected) return;
        if (list->currentRow() <= 0) {
            DiscardLanguage();
            return;
        }
        const LanguageFileRead read = LoadLanguageFile(Options()->Language);
        if (!read.error.empty())
            QMessageBox::warning(&form, QStringLiteral("Warning"),
                                 QString::fromStdString(read.error));
    });
    return page;
}

}  // namespace qb
