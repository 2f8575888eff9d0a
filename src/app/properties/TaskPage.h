#pragma once
// One page of the task properties dialog: it fills its controls from the task and
// writes them back on OK. Most controls are bound to one field each through the small
// helpers below, which build the control, give it its accessible name and remember how
// to load and store it.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "model/task/Task.h"

namespace qb {

// A text through GetLangString, as a QString.
QString Tr(const char* defaultText, const char* id);

class TaskPage : public QWidget {
    Q_OBJECT
  public:
    explicit TaskPage(QWidget* parent = nullptr);

    // Fills the controls from `task`. Pages that edit the task's lists directly keep a
    // reference to it.
    virtual void Load(TTask& task);
    // Writes the controls into `task` (the bound fields and whatever the page adds).
    virtual void Store(TTask& task);

  protected:
    QCheckBox* AddCheck(QFormLayout* form, const QString& caption, const char* name,
                        std::function<bool&(TTask&)> field);
    QLineEdit* AddLine(QFormLayout* form, const QString& label, const char* name,
                       std::function<std::string&(TTask&)> field);
    // A password box: never echoes.
    QLineEdit* AddPassword(QFormLayout* form, const QString& label, const char* name,
                           std::function<std::string&(TTask&)> field);
    QSpinBox* AddSpin(QFormLayout* form, const QString& label, const char* name, int min, int max,
                      std::function<std::int32_t&(TTask&)> field);
    // A choice among `items`, stored as the item's index.
    QComboBox* AddChoice(QFormLayout* form, const QString& label, const char* name,
                         const QStringList& items, std::function<int(const TTask&)> get,
                         std::function<void(TTask&, int)> set);
    // A folder box with a "..." button that opens a folder chooser.
    QLineEdit* AddFolder(QFormLayout* form, const QString& label, const char* name,
                         std::function<std::string&(TTask&)> field);
    // A program box with a "..." button that opens a file chooser.
    QLineEdit* AddProgram(QFormLayout* form, const QString& label, const char* name,
                          std::function<std::string&(TTask&)> field);
    void OnLoad(std::function<void(TTask&)> load);
    void OnStore(std::function<void(TTask&)> store);

  private:
    std::vector<std::function<void(TTask&)>> loads_, stores_;
};

// Names a control for tests and assistive technology alike.
void Name(QWidget* widget, const char* name, const QString& accessibleName = {});

}  // namespace qb
