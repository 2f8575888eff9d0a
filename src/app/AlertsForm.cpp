/*
 * Builds and runs the ask dialog of a task run, with fixed pixel geometry and no layouts. The
 * constructor creates every picture and every button up front, shows only the picture of `kind`
 * and the buttons named by the letters, runs the language file over the designed captions, and
 * then sets the texts of this question. Ask checks the kind, places the dialog, runs it modally
 * and stores where it was left; reject and keyPressEvent handle the close box and Escape.
 */
#include "app/AlertsForm.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <cmath>
#include <iterator>

#include "app/TranslateForms.h"
#include "common/language.h"
#include "engine/log/LogLevels.h"

namespace qb {

namespace {

constexpr int kClientWidth = 450;
constexpr int kHeaderHeight = 52;
constexpr int kMessageHeight = 72;
constexpr int kButtonsHeight = 36;
// With a step of 87, neighbouring buttons leave 87 - 81 = 6 pixels between them.
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 23;
constexpr int kButtonStep = 87;  // a button and the gap to its neighbour
// The highest kind; kPictures needs kLastKind + 1 entries because the constructor reads
// kPictures[0] to kPictures[kLastKind].
constexpr int kLastKind = akWarning;
// What reject passes to done, so the close-box answer never comes from AskResultOfButton.
constexpr int kCloseBoxResult = 2;

// The letter is compared with each uppercased character of the buttons string; the object name is
// what keyPressEvent finds a button by and what its translation key is built from.
struct ButtonSpec {
    char letter;
    const char* objectName;
    const char* caption;
};

// In the order the buttons are created, which is also the order Escape looks for its
// button in.
constexpr ButtonSpec kButtons[] = {
    {'C', "ButtonContinue", "&Continue"}, {'I', "ButtonIgnore", "&Ignore"},
    {'K', "ButtonSkip", "&Skip"},         {'O', "ButtonOk", "&OK"},
    {'R', "ButtonRetry", "&Retry"},       {'S', "ButtonStop", "&Stop"},
    {'Y', "ButtonYes", "&Yes"},
};

struct PictureSpec {
    const char* objectName;
    QStyle::StandardPixmap pixmap;
};

// One per kind, in kind order.
constexpr PictureSpec kPictures[] = {
    {"TopImageStart", QStyle::SP_MediaPlay},
    {"TopImageFile", QStyle::SP_FileIcon},
    {"TopImageFolder", QStyle::SP_DirIcon},
    {"TopImageDiskSpan", QStyle::SP_DriveCDIcon},
    {"TopImageFinish", QStyle::SP_DialogApplyButton},
    {"TopImageError", QStyle::SP_MessageBoxCritical},
    {"TopImageWarning", QStyle::SP_MessageBoxWarning},
};

// Text of the second header line; any kind without a case here, the folder operation among them,
// gets an empty heading.
QString ActionText(int kind) {
    switch (kind) {
        case akStart:
            return QString::fromStdString(GetLangString("Task Startup", "strAlerterStartup"));
        case akFileOperation:
            return QString::fromStdString(
                GetLangString("File/Folder Operation", "strAlerterFileOrFolder"));
        case akDiskSpan:
            return QString::fromStdString(GetLangString(
                "Destination media is full. Please, insert new disk!", "strAlerterDiskSpan"));
        case akFinish:
            return QString::fromStdString(GetLangString("Task Finished", "strAlerterFinish"));
        case akError:
            return QString::fromStdString(GetLangString("Error", "strAlerterError"));
        case akWarning:
            return QString::fromStdString(GetLangString("Warning", "strAlerterWarning"));
        default:
            return {};  // a folder operation has no heading
    }
}

// Plain text: a task name or message is never read as markup.
QLabel* NewLabel(QWidget* parent, const char* objectName, int left, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    return label;
}

// Where the user left the last dialog; -1 until one was shown. Lives for the process.
int rememberedLeft = -1;
int rememberedTop = -1;

}  // namespace

TAlertsForm::TAlertsForm(const QString& taskName, int kind, const QString& text,
                         const QString& buttons)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("AlertsForm"));
    setWindowTitle(QStringLiteral("Quillbarrow Alert"));
    // 450 x 160: header 52, message 72 and buttons 36 stacked from the top, with every child
    // placed at absolute coordinates.
    setFixedSize(kClientWidth, kHeaderHeight + kMessageHeight + kButtonsHeight);

    auto* top = new QFrame(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    top->setGeometry(0, 0, kClientWidth, kHeaderHeight);
    // A white window colour with auto-fill makes the header panel paint white whatever the style's
    // background.
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    top->setPalette(white);
    top->setAutoFillBackground(true);
    // All seven pictures are created; only the one whose index equals kind is visible, and a kind
    // outside 0..kLastKind shows none.
    for (int i = 0; i <= kLastKind; ++i) {
        auto* picture = new QLabel(top);
        picture->setObjectName(QLatin1String(kPictures[i].objectName));
        picture->setGeometry(13, 10, 32, 32);
        picture->setPixmap(style()->standardIcon(kPictures[i].pixmap).pixmap(32, 32));
        picture->setVisible(i == kind);
    }
    QLabel* project = NewLabel(top, "TopProjectLabel", 72, 12);
    QFont bold = project->font();
    bold.setBold(true);
    project->setFont(bold);
    QLabel* action = NewLabel(top, "TopActionLabel", 72, 28);
    auto* bevel = new QFrame(top);
    bevel->setObjectName(QStringLiteral("TopBevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, kHeaderHeight - 2, kClientWidth, 2);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("MessageScrollBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(0, kHeaderHeight, kClientWidth, kMessageHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    QLabel* message = NewLabel(content, "MessageLabel", 8, 8);
    message->setWordWrap(true);
    scroll->setWidget(content);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setGeometry(0, kHeaderHeight + kMessageHeight, kClientWidth, kButtonsHeight);
    QPushButton* byLetter[std::size(kButtons)] = {};
    // Every button is created, connected and hidden whether or not it is asked for; byLetter[i]
    // keeps the button of kButtons[i].
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        auto* button = new QPushButton(QLatin1String(kButtons[i].caption), bottom);
        button->setObjectName(QLatin1String(kButtons[i].objectName));
        button->setGeometry(0, 8, kButtonWidth, kButtonHeight);
        button->hide();
        const int result = AskResultOfButton(kButtons[i].letter);
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        byLetter[i] = button;
    }

    QWidget* previous = nullptr;
    // Slots follow the letters' order and count the whole string, so an unknown letter leaves an
    // empty slot and a repeated letter moves the same button to its later slot. The first button
    // shown takes the focus and each next one follows it in tab order.
    for (int i = 0; i < buttons.size(); ++i) {
        const QChar letter = buttons[i].toUpper();
        for (std::size_t b = 0; b < std::size(kButtons); ++b) {
            if (letter != QLatin1Char(kButtons[b].letter)) continue;
            QPushButton* button = byLetter[b];
            button->move(ButtonLeft(bottom->width(), static_cast<int>(buttons.size()), i), 8);
            button->show();
            if (previous)
                setTabOrder(previous, button);
            else
                button->setFocus();
            previous = button;
        }
    }

    // The language file translates the captions the dialog was designed with; the texts
    // of this question come after, so that no translation can replace them.
    TranslateForms({this});
    // The header labels are 370 wide (450 less the 72 left offset and an 8 margin) and only as
    // tall as their text.
    project->setText(QString::fromStdString(GetLangString("Task", "strTask")) + ": " + taskName);
    project->resize(kClientWidth - 72 - 8, project->sizeHint().height());
    action->setText(ActionText(kind));
    action->resize(kClientWidth - 72 - 8, action->sizeHint().height());
    message->setText(text);
    // 400 wide: a long text wraps and the box scrolls rather than the dialog growing.
    message->resize(400, message->heightForWidth(400));
    // The content is the label plus an 8-pixel margin on each side; once its height passes 72 the
    // scroll area shows a vertical scroll bar.
    content->resize(8 + 400 + 8, 8 + message->height() + 8);
}

// Centres count steps of 87 around the middle and rounds. For width 450 and three buttons: 225 -
// 130.5 = 94.5 gives 94 for index 0, 181.5 gives 182, and 268.5 gives 268.
int TAlertsForm::ButtonLeft(int width, int count, int index) {
    // nearbyint rounds in the current mode, which is to nearest with halves to even.
    return static_cast<int>(
        std::nearbyint(width / 2.0 - kButtonStep * count / 2.0 + kButtonStep * index));
}

int TAlertsForm::Ask(const std::string& taskName, int kind, const std::string& text,
                     const std::string& buttons) {
    if (kind < 0 || kind > kLastKind) return arNoDialog;
    TAlertsForm form(QString::fromStdString(taskName), kind, QString::fromStdString(text),
                     QString::fromStdString(buttons));
    // Either coordinate still -1 means no dialog was shown yet: centre on the primary screen's
    // available area, or keep Qt's placement when there is no screen.
    if (rememberedLeft == -1 || rememberedTop == -1) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect desktop = screen->availableGeometry();
            form.move(desktop.center() - form.rect().center());
        }
    } else {
        form.move(rememberedLeft, rememberedTop);
    }
    const int result = form.exec();
    // Stored after every answer, close box included, so the next dialog opens on the same spot.
    rememberedLeft = form.x();
    rememberedTop = form.y();
    return result;
}

// Replaces QDialog's reject, which would answer 0; a bare Escape never gets here because
// keyPressEvent takes it first.
void TAlertsForm::reject() {
    done(kCloseBoxResult);
}

void TAlertsForm::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape is handled here; any other key, Enter included, goes through QDialog's
    // own handling.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Without OK or Stop, Escape does nothing: it must not answer like the close box.
    for (const char* name : {"ButtonOk", "ButtonStop"}) {
        auto* button = findChild<QPushButton*>(QLatin1String(name));
        if (button && !button->isHidden()) {
            button->click();
            return;
        }
    }
    // Accepting the event keeps QDialog from turning Escape into reject.
    event->accept();
}

}  // namespace qb
