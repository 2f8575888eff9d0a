#pragma once
// Ties the controls of the preferences to the options they edit: each control is filled
// from a copy of the options when it is made, and Result() copies every control back
// into that copy. Nothing reaches the program's options until the dialog is confirmed.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/settings/Settings.h"

namespace qb {

class OptionBindings {
  public:
    explicit OptionBindings(TOptions initial) : initial_(std::move(initial)) {}

    const TOptions& Initial() const { return initial_; }

    // `ref` maps the options to the member the control edits: [](TOptions& o) -> auto& {...}
    template <class Ref>
    QCheckBox* Check(const QString& text, const QString& name, Ref ref) {
        auto* box = new QCheckBox(text);
        Name(box, name, text);
        box->setChecked(ref(initial_));
        Add([box, ref](TOptions& o) { ref(o) = box->isChecked(); });
        return box;
    }

    template <class Ref>
    QLineEdit* Text(const QString& name, Ref ref, bool password = false) {
        auto* edit = new QLineEdit(QString::fromStdString(ref(initial_)));
        Name(edit, name, name);
        if (password) edit->setEchoMode(QLineEdit::Password);
        Add([edit, ref](TOptions& o) { ref(o) = edit->text().toStdString(); });
        return edit;
    }

    template <class Ref>
    QSpinBox* Number(const QString& name, int min, int max, Ref ref) {
        auto* spin = new QSpinBox;
        Name(spin, name, name);
        spin->setRange(min, max);
        spin->setValue(static_cast<int>(ref(initial_)));
        Add([spin, ref](TOptions& o) {
            ref(o) = static_cast<std::remove_reference_t<decltype(ref(o))>>(spin->value());
        });
        return spin;
    }

    // A choice among texts stored as they are ("KBits", "MBits") or by index.
    template <class Ref>
    QComboBox* Choice(const QString& name,
                      const std::vector<std::pair<QString, std::string>>& items, Ref ref) {
        auto* combo = new QComboBox;
        Name(combo, name, name);
        for (const auto& [shown, stored] : items)
            combo->addItem(shown, QString::fromStdString(stored));
        const int at = combo->findData(QString::fromStdString(ref(initial_)));
        combo->setCurrentIndex(at < 0 ? 0 : at);
        Add([combo, ref](TOptions& o) { ref(o) = combo->currentData().toString().toStdString(); });
        return combo;
    }

    // A control with its own way back into the options.
    void Add(std::function<void(TOptions&)> writer) { writers_.push_back(std::move(writer)); }

    // The options as the controls show them now.
    TOptions Result() const {
        TOptions result = initial_;
        for (const auto& write : writers_) write(result);
        return result;
    }

    static void Name(QWidget* widget, const QString& objectName, const QString& accessible) {
        widget->setObjectName(objectName);
        QString plain = accessible;
        widget->setAccessibleName(plain.remove(QLatin1Char('&')));
    }

  private:
    TOptions initial_;
    std::vector<std::function<void(TOptions&)>> writers_;
};

}  // namespace qb
