// "External Compressors" and "External Encryptors": the definitions of outside archivers
// and encryption programs. Add, Delete and Restore Defaults take effect at once (Cancel
// keeps them); edits of the command fields are published with OK.

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/preferences/PrefsForm.h"
#include "common/Format.h"
#include "common/language.h"
#include "model/settings/SettingsCompressors.h"
#include "model/settings/SettingsEncryptors.h"

namespace qb {

namespace {

// The caption and prompt of the Add name dialog, the Delete and Restore Defaults questions and the
// help label text, one set per page kind.
struct DefinitionTexts {
    const char* newCaption;
    const char* newPrompt;
    const char* deleteQuestion;
    const char* restoreQuestion;
    const char* help;
};

const char kCompressorHelp[] =
    "Placeholders: %%A the archive, %%P the password, %%S the level switch (LevelMin, "
    "LevelMid or LevelMax), %%W the temporary folder, %%F the file, %%L a list file of the "
    "files (letters after it: M folders as folder/*, N folders without the trailing /, Q or q "
    "names in quotes), %%E2 exit codes up to 2 count as success. A group in { } is left out "
    "when its placeholder is empty.";
const char kEncryptorHelp[] =
    "Placeholders: %%S the file to encrypt, %%D the encrypted file to write, %%P the "
    "password. The password is also in the environment variable QUILLBARROW_PASSWORD, "
    "which keeps it off the command line for a program that can read it there. %%E2: exit "
    "codes up to 2 count as success.";

// Builds the page for either definition list: `current` reads the program's list and `update`
// replaces it. The page edits a private copy, and the field editors and the shown name sit behind
// shared pointers, so each connected lambda holds its own reference to the same state.
template <class List>
QWidget* MakeDefinitionsPage(TPrefsForm& form, int item, const DefinitionTexts& texts,
                             std::shared_ptr<const List> (*current)(),
                             void (*update)(const std::function<void(List&)>&),
                             const QString& objectPrefix) {
    using Record = typename List::RecordType;
    // Add, Delete and Restore change this copy and then publish all of it; the program's list is
    // replaced only through `update`.
    auto working = std::make_shared<List>(*current());
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* selector = new QComboBox;
    OptionBindings::Name(selector, objectPrefix + QStringLiteral("Selector"),
                         QStringLiteral("Definition"));
    auto* add = new QPushButton(QStringLiteral("Add..."));
    auto* remove = new QPushButton(QStringLiteral("Delete..."));
    auto* restore = new QPushButton(QStringLiteral("Restore Defaults"));
    OptionBindings::Name(add, objectPrefix + QStringLiteral("AddButton"), QStringLiteral("Add"));
    OptionBindings::Name(remove, objectPrefix + QStringLiteral("DeleteButton"),
                         QStringLiteral("Delete"));
    OptionBindings::Name(restore, objectPrefix + QStringLiteral("RestoreButton"),
                         QStringLiteral("Restore Defaults"));
    auto* top = new QHBoxLayout;
    top->addWidget(selector, 1);
    top->addWidget(add);
    top->addWidget(remove);
    top->addWidget(restore);
    layout->addLayout(top);

    // One field per stored value of the selected definition.
    auto* fieldsForm = new QFormLayout;
    auto edits = std::make_shared<std::vector<QLineEdit*>>();
    // The editors are made in Fields() order, and fill and take index them with the same field
    // numbers, so edits[f] belongs to fields[f].
    const auto& fields = List::TraitsType::Fields();
    for (const auto& field : fields) {
        auto* edit = new QLineEdit;
        OptionBindings::Name(edit, objectPrefix + QString::fromUtf8(field.ValueName),
                             QString::fromUtf8(field.ValueName));
        fieldsForm->addRow(QString::fromUtf8(field.ValueName) + QLatin1Char(':'), edit);
        edits->push_back(edit);
    }
    layout->addLayout(fieldsForm);
    auto* help = new QLabel(QString::fromUtf8(texts.help));
    help->setObjectName(objectPrefix + QStringLiteral("Help"));
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addStretch(1);

    auto shown = std::make_shared<std::string>();  // the name of the definition on show
    // Rebuilds the selector from the working list and shows definition `select`, clamped to the
    // last entry. On an empty list that is -1, so the editors are cleared and disabled, Delete is
    // disabled and no name is shown.
    auto fill = [selector, working, edits, shown, remove](int select) {
        // Without this, clear and addItem would fire currentIndexChanged and run take against a
        // selector that is half rebuilt.
        selector->blockSignals(true);
        selector->clear();
        for (std::size_t i = 0; i < working->Count(); ++i)
            selector->addItem(QString::fromStdString((*working)[i].Name()));
        if (select >= selector->count()) select = selector->count() - 1;
        selector->setCurrentIndex(select);
        selector->blockSignals(false);
        const auto& fields = List::TraitsType::Fields();
        const bool any = select >= 0;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            (*edits)[f]->setEnabled(any);
            (*edits)[f]->setText(
                any ? QString::fromStdString(
                          (*working)[static_cast<std::size_t>(select)].Get(fields[f].Member))
                    : QString());
        }
        remove->setEnabled(any);
        *shown = any ? (*working)[static_cast<std::size_t>(select)].Name() : std::string();
    };
    // Takes the fields of the definition on show into the working list; false (after
    // saying why) when its new name cannot be used.
    auto take = [page, working, edits, shown]() -> bool {
        // No definition carries the shown name, as when the list is empty, so there is nothing to
        // take and the caller may go on.
        auto* definition = working->FindByName(*shown);
        if (!definition) return true;
        const auto& fields = List::TraitsType::Fields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string value = (*edits)[f]->text().toStdString();
            // The name goes through Rename only when it changed, since renaming can be refused;
            // fields earlier than the name in Fields() order are already stored when it is.
            if (fields[f].Member == &Record::Name) {
                std::string error;
                if (value != definition->Name() && !working->Rename(*definition, value, &error)) {
                    QMessageBox::critical(page, QStringLiteral("Error"),
                                          QString::fromStdString(error));
                    (*edits)[f]->setFocus();
                    // Focus stays on the name editor and `shown` keeps the old name, so a later
                    // take finds the definition again.
                    return false;
                }
            } else {
                definition->Set(fields[f].Member, value);
            }
        }
        *shown = definition->Name();
        return true;
    };
    // Replaces the program's list with a full copy of the working list, at once for the buttons
    // and at OK through the form's effect.
    auto publish = [working, update] { update([working](List& list) { list = *working; }); };

    // The edits of the definition being left are taken in before the newly selected one is shown.
    QObject::connect(selector, &QComboBox::currentIndexChanged, page, [=](int index) {
        if (!take()) {
            fill(static_cast<int>(working->Count()) - 1);
            return;
        }
        fill(index);
    });
    QObject::connect(add, &QPushButton::clicked, page, [=] {
        // Pending edits are taken first, because fill redraws every editor and would drop them.
        if (!take()) return;
        bool ok = false;
        const QString name = QInputDialog::getText(page, QString::fromUtf8(texts.newCaption),
                                                   QString::fromUtf8(texts.newPrompt),
                                                   QLineEdit::Normal, QString(), &ok);
        if (!ok) return;
        std::string error;
        // The name is trimmed before it is checked; on refusal the error is shown and nothing is
        // published.
        if (!working->AddDefinition(name.trimmed().toStdString(), &error)) {
            QMessageBox::critical(page, QStringLiteral("Error"), QString::fromStdString(error));
            return;
        }
        publish();
        fill(static_cast<int>(working->Count()) - 1);
    });
    QObject::connect(remove, &QPushButton::clicked, page, [=] {
        // No take here: the shown definition is the one being removed, so its unsaved edits go
        // with it. The name is copied because fill later changes `shown`.
        const std::string name = *shown;
        // Only the delete question passes through the language lookup; Format is given the
        // definition's name for it.
        const QString question =
            QString::fromStdString(Format(GetLangString(texts.deleteQuestion, ""), {name}));
        if (QMessageBox::question(
                page, QString::fromStdString(GetLangString("Confirmation", "strConfirmation")),
                question) != QMessageBox::Yes)
            return;
        const int at = selector->currentIndex();
        working->DeleteByName(name);
        publish();
        // The entry before the deleted one is shown, or the first entry when the first was
        // deleted; removing the only entry passes 0, which fill clamps to -1.
        fill(at > 0 ? at - 1 : 0);
    });
    QObject::connect(restore, &QPushButton::clicked, page, [=] {
        // Edits are taken before asking, so a refused rename stops the restore before the question
        // appears.
        if (!take()) return;
        if (QMessageBox::question(
                page, QString::fromStdString(GetLangString("Confirmation", "strConfirmation")),
                QString::fromUtf8(texts.restoreQuestion)) != QMessageBox::Yes)
            return;
        working->RestoreDefaults();
        publish();
        // The same position stays selected after the restore, clamped by fill if the restored list
        // is shorter.
        fill(selector->currentIndex() < 0 ? 0 : selector->currentIndex());
    });

    // A requested item outside the list falls back to the first definition.
    fill(item >= 0 && static_cast<std::size_t>(item) < working->Count() ? item : 0);
    // At OK the pending edits are taken once more; a refused name switches the form to this page
    // and returns false.
    form.AddCheck([=, &form] {
        if (take()) return true;
        form.ShowPage(objectPrefix == QStringLiteral("Compressor") ? TPrefsForm::Compressors
                                                                   : TPrefsForm::Encryptors);
        return false;
    });
    // At OK the working list, including command-field edits made since the last button, replaces
    // the program's list.
    form.AddEffect(publish);
    return page;
}

}  // namespace

// Pairs the compressor texts and help with the compressor list's accessors.
QWidget* MakeCompressorsPage(TPrefsForm& form, int item) {
    static const DefinitionTexts texts = {
        "New Compressor", "Please provide compressor name:",
        "Are you sure you want to delete \"%s\" archivator from list?",
        "Are you sure you want to restore default archivator's settings?", kCompressorHelp};
    return MakeDefinitionsPage<TExternalCompressors>(form, item, texts, &ExternalCompressors,
                                                     &UpdateExternalCompressors,
                                                     QStringLiteral("Compressor"));
}

// The same page over the encryptor list.
QWidget* MakeEncryptorsPage(TPrefsForm& form, int item) {
    static const DefinitionTexts texts = {
        "New Encryptor", "Please provide data encryptor name:",
        "Are you sure you want to delete \"%s\" encryptors from list?",
        "Are you sure you want to restore default encryptor's settings?", kEncryptorHelp};
    return MakeDefinitionsPage<TExternalEncryptors>(form, item, texts, &ExternalEncryptors,
                                                    &UpdateExternalEncryptors,
                                                    QStringLiteral("Encryptor"));
}

}  // namespace qb
