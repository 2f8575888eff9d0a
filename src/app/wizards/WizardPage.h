#pragma once
// A wizard page whose order, checks and entry work are given as functions, so that each
// wizard describes its pages in one place.

#include <QWizardPage>
#include <functional>

namespace qb {

class TWizardPage : public QWizardPage {
  public:
    using QWizardPage::QWizardPage;

    std::function<int()> Next;       // the page after this one; -1 ends the wizard
    std::function<bool()> Validate;  // false keeps the wizard on this page
    std::function<void()> Enter;     // each time the page is shown going forward

    int nextId() const override { return Next ? Next() : QWizardPage::nextId(); }
    bool validatePage() override { return Validate ? Validate() : true; }
    void initializePage() override {
        if (Enter) Enter();
    }
};

}  // namespace qb
