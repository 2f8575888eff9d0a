/*
 * Applies the current language catalogue to Qt windows and lists the texts a window offers for
 * translation, both under one key scheme: the window's object name up to its first underscore,
 * then a control's object name and Caption, Hint, lines[i], items[i], Items[i] or
 * Columns[i].Caption. TranslateForms takes one catalogue snapshot and, for each window, sets its
 * caption and then visits every named descendant outside other windows through guarded pointers.
 * TranslatableTexts walks the same tree and reads back the current texts under the same keys,
 * leaving out blank texts and controls marked as filled at run time.
 */
#include "app/TranslateForms.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBox>
#include <QTreeView>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "common/LanguageFile.h"

namespace qb {

namespace {

// Looks up the keys of one window's section.
class FormEntries {
  public:
    // Keeps a reference to the catalogue, which must outlive it; in TranslateWindow the snapshot
    // held by TranslateForms does.
    FormEntries(const TLanguageCatalogue& catalogue, std::string section)
        : catalogue_(catalogue), section_(std::move(section)) {}

    const std::string& Section() const { return section_; }
    // Absent keys give nullopt; an entry present but empty comes back as an empty string, and each
    // caller decides whether that counts.
    std::optional<QString> Find(const std::string& key) const {
        if (auto value = catalogue_.Find(section_, key)) return QString::fromStdString(*value);
        return std::nullopt;
    }

  private:
    const TLanguageCatalogue& catalogue_;
    std::string section_;
};

// A page of a tab widget or tool box shows its caption as the tab or item text.
bool SetPageTitle(QWidget* page, const QString& text) {
    // Climbs toward the window; the first tab widget or tool box met decides, and a widget that is
    // not itself one of its pages gets false rather than a search further up.
    for (QWidget* up = page->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
            const int index = tabs->indexOf(page);
            if (index < 0) return false;
            tabs->setTabText(index, text);
            return true;
        }
        if (auto* box = qobject_cast<QToolBox*>(up)) {
            const int index = box->indexOf(page);
            if (index < 0) return false;
            box->setItemText(index, text);
            return true;
        }
    }
    return false;
}

// Tried in order: action, menu, button, label, group box, dock, tab or tool-box page, then a
// top-level window's title. False means the control has no caption to set.
bool SetCaption(QObject* control, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setText(text);
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget) return false;
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (qobject_cast<QDockWidget*>(widget)) {
        widget->setWindowTitle(text);
    } else if (!SetPageTitle(widget, text)) {
        if (!widget->isWindow()) return false;  // line edits, lists, panels: no caption
        widget->setWindowTitle(text);
    }
    return true;
}

bool SetHint(QObject* control, const QString& text) {
    // A hint is both the tool tip and, where the window shows one, the status-bar text.
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setToolTip(text);
        action->setStatusTip(text);
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget) return false;
    widget->setToolTip(text);
    // The status tip is replaced only when one is already set, so a widget without one does not
    // start showing status-bar text.
    if (!widget->statusTip().isEmpty()) widget->setStatusTip(text);
    return true;
}

// Memo lines: an entry replaces its line even when empty; lines are never added.
template <typename TextBox>
void TranslateLines(const FormEntries& entries, const std::string& prefix, TextBox* box) {
    const QString text = box->toPlainText();
    if (text.isEmpty()) return;
    QStringList lines = text.split(QLatin1Char('\n'));
    // For "a\nb\n" split gives a, b and an empty last piece; dropping it keeps the keys at
    // lines[0] and lines[1], and the break is added back on join.
    const bool endsWithBreak = text.endsWith(QLatin1Char('\n'));
    if (endsWithBreak) lines.removeLast();
    bool changed = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (auto value = entries.Find(prefix + ".lines[" + std::to_string(i) + "]")) {
            lines[i] = *value;
            changed = true;
        }
    }
    // Rewritten only when some entry matched, so a memo without entries keeps its document
    // untouched.
    if (changed) box->setPlainText(lines.join(QLatin1Char('\n')) + (endsWithBreak ? "\n" : ""));
}

void TranslateListItems(const FormEntries& entries, const std::string& prefix, QListWidget* list) {
    for (int i = 0; i < list->count(); ++i) {
        // Lowercase items for list widgets; unlike memo lines, an empty entry leaves the item
        // alone.
        auto value = entries.Find(prefix + ".items[" + std::to_string(i) + "]");
        if (value && !value->isEmpty()) list->item(i)->setText(*value);
    }
}

void TranslateComboItems(const FormEntries& entries, const std::string& prefix, QComboBox* combo) {
    for (int i = 0; i < combo->count(); ++i) {
        // Capital Items for combo boxes, a different key from the list widget's items.
        auto value = entries.Find(prefix + ".Items[" + std::to_string(i) + "]");
        if (value && !value->isEmpty()) combo->setItemText(i, *value);
    }
}

// Column titles of a list view (a tree or table view with a header); a model that keeps
// its own titles refuses setHeaderData and keeps them.
void TranslateColumns(const FormEntries& entries, const std::string& prefix,
                      QAbstractItemModel* model) {
    if (!model) return;
    for (int i = 0; i < model->columnCount(); ++i) {
        auto value = entries.Find(prefix + ".Columns[" + std::to_string(i) + "].Caption");
        // Empty entries are skipped; the result of setHeaderData is not checked.
        if (value && !value->isEmpty()) model->setHeaderData(i, Qt::Horizontal, *value);
    }
}

void TranslateComponent(const FormEntries& entries, QObject* component) {
    const QString name = component->objectName();
    // Without an object name there is no key, so unnamed objects are never translated.
    if (name.isEmpty()) return;
    const std::string prefix = entries.Section() + "." + name.toStdString();

    if (auto caption = entries.Find(prefix + ".Caption"))
        SetTextPropertyIfNotEmpty(component, QStringLiteral("Caption"), *caption);
    if (auto hint = entries.Find(prefix + ".Hint"))
        SetTextPropertyIfNotEmpty(component, QStringLiteral("Hint"), *hint);

    // At most one of these branches applies; QTreeWidget and QTableWidget, as subclasses, fall
    // under the view branches.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(component)) {
        TranslateLines(entries, prefix, memo);
    } else if (auto* rich = qobject_cast<QTextEdit*>(component)) {
        TranslateLines(entries, prefix, rich);
    } else if (auto* list = qobject_cast<QListWidget*>(component)) {
        TranslateListItems(entries, prefix, list);
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        TranslateComboItems(entries, prefix, combo);
    } else if (auto* tree = qobject_cast<QTreeView*>(component)) {
        TranslateColumns(entries, prefix, tree->model());
    } else if (auto* table = qobject_cast<QTableView*>(component)) {
        TranslateColumns(entries, prefix, table->model());
    }
}

// A dialog or main window parented to this one is a window of its own: it translates
// itself from its own section. Menus and floating docks belong to this window.
bool IsOtherWindow(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    // Popups and tool windows, the kinds menus and floating docks use, are not listed here, so
    // they stay part of this window's walk.
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// Guarded pointers: replacing a text can delete internal helpers collected earlier (the
// text layout of a memo, for one).
void CollectComponents(QObject* parent, std::vector<QPointer<QObject>>& out) {
    // Depth-first, a parent before its children; a skipped window's children are skipped with it.
    for (QObject* child : parent->children()) {
        if (IsOtherWindow(child)) continue;
        out.emplace_back(child);
        CollectComponents(child, out);
    }
}

void TranslateWindow(const TLanguageCatalogue& catalogue, QWidget* window) {
    const QString section = FormSectionName(window->objectName());
    // An object name that is empty or starts with an underscore gives an empty section, and the
    // window is left as it is.
    if (section.isEmpty()) return;
    const FormEntries entries(catalogue, section.toStdString());

    // The window is not among its own children, so its caption is set here under Section.Caption.
    if (auto caption = entries.Find(entries.Section() + ".Caption"))
        SetTextPropertyIfNotEmpty(window, QStringLiteral("Caption"), *caption);

    std::vector<QPointer<QObject>> components;
    CollectComponents(window, components);
    for (const QPointer<QObject>& component : components)
        if (component) TranslateComponent(entries, component);
}

// Name of the dynamic property MarkFilledAtRunTime sets and AddComponentTexts reads.
constexpr char kFilledAtRunTime[] = "qbFilledAtRunTime";

// The caption SetCaption would replace, or nothing for a control without one.
std::optional<QString> CaptionOf(QObject* control) {
    if (auto* action = qobject_cast<QAction*>(control)) {
        // Separators have no caption to list.
        if (action->isSeparator()) return std::nullopt;
        return action->text();
    }
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget) return std::nullopt;
    if (auto* menu = qobject_cast<QMenu*>(widget)) return menu->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (qobject_cast<QDockWidget*>(widget)) return widget->windowTitle();
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
            return tabs->indexOf(widget) < 0 ? std::nullopt
                                             : std::optional(tabs->tabText(tabs->indexOf(widget)));
        if (auto* box = qobject_cast<QToolBox*>(up))
            return box->indexOf(widget) < 0 ? std::nullopt
                                            : std::optional(box->itemText(box->indexOf(widget)));
    }
    if (widget->isWindow()) return widget->windowTitle();
    return std::nullopt;
}

// The tool tip stands for the hint, as SetHint writes it; a separator has none.
QString HintOf(QObject* control) {
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isSeparator() ? QString() : action->toolTip();
    auto* widget = qobject_cast<QWidget*>(control);
    return widget ? widget->toolTip() : QString();
}

void AddText(std::vector<WindowText>& out, const std::string& key, const QString& text) {
    // Blank or whitespace-only texts are never listed.
    if (!text.trimmed().isEmpty()) out.push_back({key, text});
}

void AddComponentTexts(std::vector<WindowText>& out, const std::string& section,
                       QObject* component) {
    const QString name = component->objectName();
    // A marked control contributes nothing, its hint and lines included.
    if (name.isEmpty() || component->property(kFilledAtRunTime).toBool()) return;
    const std::string prefix = section + "." + name.toStdString();
    if (auto caption = CaptionOf(component)) AddText(out, prefix + ".Caption", *caption);
    AddText(out, prefix + ".Hint", HintOf(component));

    // Blank lines are not listed but keep their index, so the keys match the ones TranslateLines
    // looks up.
    auto addLines = [&](const QString& text) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            AddText(out, prefix + ".lines[" + std::to_string(i) + "]", lines[i]);
    };
    auto addColumns = [&](QAbstractItemModel* model) {
        if (!model) return;
        for (int i = 0; i < model->columnCount(); ++i)
            AddText(out, prefix + ".Columns[" + std::to_string(i) + "].Caption",
                    model->headerData(i, Qt::Horizontal).toString());
    };
    if (auto* memo = qobject_cast<QPlainTextEdit*>(component)) {
        addLines(memo->toPlainText());
    } else if (auto* rich = qobject_cast<QTextEdit*>(component)) {
        addLines(rich->toPlainText());
    } else if (auto* list = qobject_cast<QListWidget*>(component)) {
        for (int i = 0; i < list->count(); ++i)
            AddText(out, prefix + ".items[" + std::to_string(i) + "]", list->item(i)->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        for (int i = 0; i < combo->count(); ++i)
            AddText(out, prefix + ".Items[" + std::to_string(i) + "]", combo->itemText(i));
    } else if (auto* tree = qobject_cast<QTreeView*>(component)) {
        // A tree view with a hidden header lists no column titles; a table view always lists its
        // model's.
        if (!tree->isHeaderHidden()) addColumns(tree->model());
    } else if (auto* table = qobject_cast<QTableView*>(component)) {
        addColumns(table->model());
    }
}

}  // namespace

std::vector<WindowText> TranslatableTexts(QWidget* window) {
    std::vector<WindowText> out;
    // A null or unnamed window gives an empty list.
    if (!window) return out;
    const std::string section = FormSectionName(window->objectName()).toStdString();
    if (section.empty()) return out;
    // The title is read directly, so a window with a blank title has no Caption entry.
    AddText(out, section + ".Caption", window->windowTitle());
    std::vector<QPointer<QObject>> components;
    CollectComponents(window, components);
    for (const QPointer<QObject>& component : components)
        if (component) AddComponentTexts(out, section, component);
    return out;
}

void MarkFilledAtRunTime(QObject* control) {
    // Only TranslatableTexts reads the mark; TranslateComponent still applies any entry it finds
    // for the control.
    if (control) control->setProperty(kFilledAtRunTime, true);
}

// Text before the first underscore: "MainForm_2" gives "MainForm", a name without one is its own
// section, and "_x" gives an empty section.
QString FormSectionName(const QString& objectName) {
    const qsizetype cut = objectName.indexOf(QLatin1Char('_'));
    return cut < 0 ? objectName : objectName.left(cut);
}

bool SetTextPropertyIfNotEmpty(QObject* control, const QString& propertyName, const QString& text) {
    // Property names compare case-insensitively; a null control, a blank text or any other
    // property name changes nothing and gives false.
    if (!control || text.trimmed().isEmpty()) return false;
    if (propertyName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return SetCaption(control, text);
    if (propertyName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return SetHint(control, text);
    return false;
}

void TranslateForms(const QList<QWidget*>& windows) {
    // One snapshot for the whole call, so that a window is never half in one language.
    const std::shared_ptr<const TLanguageCatalogue> catalogue = CurrentLanguage();
    // Without a current catalogue no window is changed.
    if (!catalogue) return;
    for (QWidget* window : windows)
        if (window) TranslateWindow(*catalogue, window);
}

}  // namespace qb
