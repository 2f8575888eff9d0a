// "Log Display": the colours of the eight kinds of log lines, the font and the grid, with
// a sample log of ten lines that shows every change at once.

#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/preferences/PrefsForm.h"

namespace qb {

namespace {

// One kind of log line: its caption and pointers to its background and text colour members of
// TLogDisplayOptions, so one loop can read or write either colour of any kind.
struct ColourPair {
    const char* caption;
    TColour TLogDisplayOptions::*background;
    TColour TLogDisplayOptions::*text;
};

// A kind's position in this table is the index that kSample uses, and it sets the row order of the
// colour grid.
const ColourPair kKinds[] = {
    {"Summary", &TLogDisplayOptions::LogSummaryColorBg, &TLogDisplayOptions::LogSummaryColorFg},
    {"Files", &TLogDisplayOptions::LogFilesColorBg, &TLogDisplayOptions::LogFilesColorFg},
    {"Skipping", &TLogDisplayOptions::LogSkippingColorBg, &TLogDisplayOptions::LogSkippingColorFg},
    {"Warnings", &TLogDisplayOptions::LogWarningsColorBg, &TLogDisplayOptions::LogWarningsColorFg},
    {"Errors", &TLogDisplayOptions::LogErrorsColorBg, &TLogDisplayOptions::LogErrorsColorFg},
    {"FTP Send", &TLogDisplayOptions::LogFtpSendColorBg, &TLogDisplayOptions::LogFtpSendColorFg},
    {"FTP Receive", &TLogDisplayOptions::LogFtpRecvColorBg, &TLogDisplayOptions::LogFtpRecvColorFg},
    {"Console", &TLogDisplayOptions::LogConsoleColorBg, &TLogDisplayOptions::LogConsoleColorFg},
};

// The ten sample lines: the kind (index into kKinds) and the text.
const std::pair<int, const char*> kSample[] = {
    {0, "Task started."},
    {1, "Copying file /home/user/Documents/report.odt"},
    {2, "Skipping unchanged file /home/user/Documents/notes.txt"},
    {1, "Copying file /home/user/Pictures/holiday.jpg"},
    {3, "WARNING: File /home/user/.cache/lock is in use"},
    {4, "ERROR: Can't copy file /home/user/private.key: Permission denied"},
    {5, "STOR report.odt"},
    {6, "226 Transfer complete"},
    {7, "Console: 1 file archived"},
    {0, "Task finished."},
};

// A system colour carries no RGB here, so it is shown as the palette's Base colour; any other
// colour is built from its red, green and blue parts.
QColor ToQColor(const TColour& colour, const QPalette& palette) {
    if (colour.IsSystem()) return palette.color(QPalette::Base);  // the window background
    return QColor(colour.Red, colour.Green, colour.Blue);
}

// Always yields an RGB colour, so a colour picked in the dialog replaces a system colour even if
// the shade looks the same. The alpha channel is dropped.
TColour FromQColor(const QColor& colour) {
    return TColour::Rgb(static_cast<std::uint8_t>(colour.red()),
                        static_cast<std::uint8_t>(colour.green()),
                        static_cast<std::uint8_t>(colour.blue()));
}

// Shows the colour as the button face through a style sheet, using the colour's #rrggbb name.
void PaintButton(QPushButton* button, const QColor& colour) {
    button->setStyleSheet(QStringLiteral("background-color: %1").arg(colour.name()));
}

}  // namespace

QWidget* MakeLogDisplayPage(TPrefsForm& form) {
    OptionBindings& b = form.Bindings();
    // The page's working copy of the log settings, shared by every handler below and by the
    // binding. The shared_ptr keeps it alive after this function returns, for as long as any of
    // those lambdas exists.
    auto display = std::make_shared<TLogDisplayOptions>(b.Initial().LogDisplay);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Background")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Text")), 0, 2);

    // Ten rows, one per kSample entry, and four columns matching the header labels.
    auto* sample = new QTableWidget(10, 4);
    sample->setObjectName(QStringLiteral("LogSample"));
    sample->setAccessibleName(QStringLiteral("Sample log"));
    sample->setHorizontalHeaderLabels({QStringLiteral("N"), QStringLiteral("Date"),
                                       QStringLiteral("Time"), QStringLiteral("Event")});
    sample->verticalHeader()->hide();
    sample->horizontalHeader()->setStretchLastSection(true);
    sample->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 10; ++row) {
        // The time column counts minutes, from 05:10:00 on the first row to 05:19:00 on the tenth.
        const QStringList cells = {QString::number(row + 1), QStringLiteral("2026-12-13"),
                                   QStringLiteral("05:%1:00").arg(10 + row),
                                   QString::fromUtf8(kSample[row].second)};
        for (int column = 0; column < 4; ++column)
            sample->setItem(row, column, new QTableWidgetItem(cells[column]));
    }

    // Repaints every cell from the working copy. Each row takes both colours of its kind, the
    // whole table takes the chosen font, rows get the font height plus 6 pixels, and the grid
    // follows LogGrid.
    auto refresh = [sample, display] {
        const QPalette palette = sample->palette();
        for (int row = 0; row < 10; ++row) {
            const ColourPair& kind = kKinds[kSample[row].first];
            for (int column = 0; column < 4; ++column) {
                QTableWidgetItem* item = sample->item(row, column);
                item->setBackground(ToQColor((*display).*kind.background, palette));
                item->setForeground(ToQColor((*display).*kind.text, palette));
            }
        }
        QFont font(QString::fromStdString(display->LogFontName), display->LogFontSize);
        sample->setFont(font);
        sample->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
        sample->setShowGrid(display->LogGrid);
    };

    // Grid row 0 holds the column headings, so kind i goes on row i + 1, with its background
    // button in column 1 and its text button in column 2.
    int row = 1;
    for (const ColourPair& kind : kKinds) {
        grid->addWidget(new QLabel(QString::fromUtf8(kind.caption)), row, 0);
        int column = 1;
        for (TColour TLogDisplayOptions::*member : {kind.background, kind.text}) {
            auto* button = new QPushButton;
            // For example "Errors background" or "Errors text"; it serves as object name,
            // accessible name and colour dialog title.
            const QString what = QString::fromUtf8(kind.caption) +
                                 (member == kind.background ? QStringLiteral(" background")
                                                            : QStringLiteral(" text"));
            OptionBindings::Name(button, what, what);
            button->setFixedWidth(60);
            PaintButton(button, ToQColor((*display).*member, button->palette()));
            QObject::connect(
                button, &QPushButton::clicked, button, [button, display, member, refresh, what] {
                    const QColor chosen = QColorDialog::getColor(
                        ToQColor((*display).*member, button->palette()), button->window(), what);
                    // A cancelled colour dialog returns an invalid colour, which leaves the
                    // working copy, the button and the sample untouched.
                    if (!chosen.isValid()) return;
                    (*display).*member = FromQColor(chosen);
                    PaintButton(button, chosen);
                    refresh();
                });
            grid->addWidget(button, row, column++);
        }
        ++row;
    }
    grid->setColumnStretch(3, 1);  // the buttons stay beside their captions
    layout->addLayout(grid);

    auto* fontButton = new QPushButton(QStringLiteral("Font..."));
    OptionBindings::Name(fontButton, QStringLiteral("LogFontButton"), QStringLiteral("Font"));
    auto* fontLabel = new QLabel;
    fontLabel->setObjectName(QStringLiteral("LogFontLabel"));
    // Shows the working copy's font as name and size, e.g. "Monospace, 9 pt".
    auto showFont = [fontLabel, display] {
        fontLabel->setText(QStringLiteral("%1, %2 pt")
                               .arg(QString::fromStdString(display->LogFontName))
                               .arg(display->LogFontSize));
    };
    showFont();
    QObject::connect(
        fontButton, &QPushButton::clicked, fontButton, [fontButton, display, refresh, showFont] {
            bool ok = false;
            const QFont chosen = QFontDialog::getFont(
                &ok, QFont(QString::fromStdString(display->LogFontName), display->LogFontSize),
                fontButton->window());
            if (!ok) return;
            display->LogFontName = chosen.family().toStdString();
            // pointSize() is -1 for a font sized in pixels, so such a choice falls back to 9
            // points.
            display->LogFontSize = chosen.pointSize() > 0 ? chosen.pointSize() : 9;
            showFont();
            refresh();
        });
    auto* grid_check = new QCheckBox(QStringLiteral("Show grid lines"));
    OptionBindings::Name(grid_check, QStringLiteral("LogGridCheck"), grid_check->text());
    grid_check->setChecked(display->LogGrid);
    // Toggling updates the working copy and the sample at once.
    QObject::connect(grid_check, &QCheckBox::toggled, grid_check, [display, refresh](bool on) {
        display->LogGrid = on;
        refresh();
    });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontButton);
    fontRow->addWidget(fontLabel, 1);
    fontRow->addWidget(grid_check);
    layout->addLayout(fontRow);
    layout->addWidget(sample, 1);
    // The first paint, once all controls are in place, so the sample starts with the stored
    // colours, font and grid.
    refresh();

    b.Add([display](TOptions& o) {
        // Only what this page edits: the column widths belong to the log view.
        for (const ColourPair& kind : kKinds) {
            // Both colours of each kind in kKinds are copied from the working copy, then the font
            // name, size and grid flag.
            o.LogDisplay.*kind.background = (*display).*kind.background;
            o.LogDisplay.*kind.text = (*display).*kind.text;
        }
        o.LogDisplay.LogFontName = display->LogFontName;
        o.LogDisplay.LogFontSize = display->LogFontSize;
        o.LogDisplay.LogGrid = display->LogGrid;
    });
    return page;
}

}  // namespace qb
