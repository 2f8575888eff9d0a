#pragma once
// About Quillbarrow: the version record, the licence and the libraries the program uses.

#include <QDialog>

namespace qb {

class TAboutDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutDialog(QWidget* parent = nullptr);
    // The text the dialog shows (version record, licence, libraries), as HTML.
    static QString AboutHtml();
};

}  // namespace qb
