#pragma once
// "Create Shortcut": a desktop launcher that starts the selected task, placed on the
// Desktop, in the applications menu, in the autostart folder or in a folder the user
// picks; optionally the copy it starts ends once the task is done.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qb {

class TTask;

class TShortcutForm final : public QDialog {
    Q_OBJECT
  public:
    TShortcutForm(const TTask& task, QWidget* parent = nullptr);

    // Shows the dialog for `task`; true when a launcher was written.
    static bool Run(QWidget* parent, const TTask& task);

    // Where the last launcher was written.
    const QString& WrittenPath() const { return writtenPath_; }

  public slots:
    void accept() override;

  private:
    void UpdateFolderControls();

    QString taskId_;
    QLineEdit* name_;
    QButtonGroup* locations_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QCheckBox* exitWhenIdle_;
    QString writtenPath_;
};

}  // namespace qb
