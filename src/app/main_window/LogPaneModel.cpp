/*
 * Table model for the log pane: it shows the records of one task's logger, taking row colours and
 * the font from the log display options. ShowTask switches to another task and resets the model.
 * Follow is called to bring the view up to date with the logger: it announces inserted rows when
 * records were only appended, and resets when the logger, its generation or a smaller count means
 * the shown rows no longer match. rows_ is the row count the view has been told of, and data reads
 * records only below it.
 */
#include "app/main_window/LogPaneModel.h"

#include <QApplication>
#include <QPalette>

#include "app/main_window/LogPaneText.h"
#include "common/language.h"
#include "engine/log/LogLevels.h"
#include "engine/log/TaskLogLine.h"
#include "engine/log/TaskLogger.h"
#include "model/task/Task.h"

namespace qb {

namespace {

// Colours that are not system colours are built from their red, green and blue parts.
QColor ToQColor(const TColour& colour, bool background) {
    if (colour.IsSystem()) {
        // The one system colour the options use is the window background (5); text
        // colours of that kind take the window text.
        const QPalette palette = QApplication::palette();
        return background ? palette.color(QPalette::Base) : palette.color(QPalette::Text);
    }
    return QColor(colour.Red, colour.Green, colour.Blue);
}

}  // namespace

LogPaneModel::LogPaneModel(QObject* parent) : QAbstractTableModel(parent) {
    // Applying default options here gives the font and colours a value before any task is shown.
    ApplyDisplayOptions(TLogDisplayOptions{});
}

void LogPaneModel::ShowTask(TTask* task) {
    beginResetModel();
    task_ = task;
    logger_ = task ? task->Logger : nullptr;
    // generation_ remembers the logger's generation, so Follow can tell when the records were
    // replaced rather than appended.
    generation_ = logger_ ? logger_->Generation() : 0;
    rows_ = LogCount();
    endResetModel();
}

int LogPaneModel::LogCount() const {
    return logger_ ? logger_->ItemCount() : 0;
}

const std::vector<TLogItem>* LogPaneModel::Items() const {
    return logger_ ? &logger_->Items() : nullptr;
}

bool LogPaneModel::Follow() {
    // A task gets its logger with its first line.
    if (task_ && task_->Logger != logger_) {
        ShowTask(task_);
        return true;
    }
    // Older runs let go (or the log cleared): the rows shown are no longer those records.
    if (logger_ && logger_->Generation() != generation_) {
        ShowTask(task_);
        return true;
    }
    const int count = LogCount();
    if (count == rows_) return false;
    // With 10 rows shown and 13 records now, rows 10 to 12 are announced as inserted; with 4
    // records the model resets instead.
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else {
        // Cleared (and perhaps refilled): the rows shown are no longer those records.
        beginResetModel();
        rows_ = count;
        endResetModel();
    }
    return true;
}

void LogPaneModel::ApplyDisplayOptions(const TLogDisplayOptions& options) {
    options_ = options;
    // An empty font name falls back on Tahoma, and a size of 0 or less falls back on 9 points.
    font_ = QFont(QString::fromStdString(options.LogFontName.empty() ? std::string("Tahoma")
                                                                     : options.LogFontName));
    font_.setPointSize(options.LogFontSize > 0 ? options.LogFontSize : 9);
    // Every cell is reported as changed so the view repaints with the new colours and font; with
    // no rows, nothing is emitted.
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
}

// Picks the background and foreground pair by log kind. Start, finish, abort and information lines
// share the summary colours. File, folder and media-full lines share the file colours. Any other
// kind takes the palette's Base and Text.
LogPaneModel::RowColours LogPaneModel::ColoursOf(const TLogDisplayOptions& o, int kind,
                                                 const std::string& text) {
    auto pair = [](const TColour& bg, const TColour& fg) {
        return RowColours{ToQColor(bg, true), ToQColor(fg, false)};
    };
    switch (kind) {
        case llStarted:
        case llFinished:
        case llAborted:
        case llInformation:
            return pair(o.LogSummaryColorBg, o.LogSummaryColorFg);
        case llSkipped:
            return pair(o.LogSkippingColorBg, o.LogSkippingColorFg);
        case llWarning:
            return pair(o.LogWarningsColorBg, o.LogWarningsColorFg);
        case llError:
            return pair(o.LogErrorsColorBg, o.LogErrorsColorFg);
        case llFtp:
            // FTP lines whose text starts with the byte 0xAB take the receive colours; all other
            // FTP lines, including empty ones, take the send colours.
            if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xAB)
                return pair(o.LogFtpRecvColorBg, o.LogFtpRecvColorFg);
            return pair(o.LogFtpSendColorBg, o.LogFtpSendColorFg);
        case llConsole:
            return pair(o.LogConsoleColorBg, o.LogConsoleColorFg);
        case llFileOperation:
        case llFolderOperation:
        case llMediaFull:
            return pair(o.LogFilesColorBg, o.LogFilesColorFg);
        default: {
            const QPalette palette = QApplication::palette();
            return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
        }
    }
}

int LogPaneModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int LogPaneModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LogPaneModel::data(const QModelIndex& index, int role) const {
    const std::vector<TLogItem>* items = Items();
    // Rows are checked against both rows_ and the logger's current size, so a record gone before
    // Follow has run gives an empty value.
    if (!items || index.row() < 0 || index.row() >= rows_ ||
        index.row() >= static_cast<int>(items->size()))
        return {};
    const TLogItem& item = (*items)[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (index.column()) {
                case ColumnIcon:
                    return QStringLiteral(" ");
                case ColumnNumber:
                    // The number column counts from 1, so row 0 shows 1.
                    return index.row() + 1;
                case ColumnDate:
                    return LogDateText(item);
                case ColumnTime:
                    return LogTimeText(item);
                case ColumnEvent:
                    // Control characters in the event text are escaped before it is shown.
                    return QString::fromStdString(EscapeControlCharacters(item.Text));
                default:
                    return {};
            }
        case Qt::BackgroundRole:
            // Colours are worked out per cell from the current options; the background and
            // foreground roles each call ColoursOf.
            return ColoursOf(options_, item.Kind, item.Text).Background;
        case Qt::ForegroundRole:
            return ColoursOf(options_, item.Kind, item.Text).Foreground;
        case Qt::FontRole:
            return font_;
        default:
            return {};
    }
}

QVariant LogPaneModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers have text. The Date, Time and Event titles come from the
    // language file, while "N" and the blank icon column title do not.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case ColumnIcon:
            return QStringLiteral(" ");
        case ColumnNumber:
            return QStringLiteral("N");
        case ColumnDate:
            return QString::fromStdString(GetLangString("Date", "strMainLogColumnDate"));
        case ColumnTime:
            return QString::fromStdString(GetLangString("Time", "strMainLogColumnTime"));
        case ColumnEvent:
            return QString::fromStdString(GetLangString("Event", "strMainLogColumnEvent"));
        default:
            return {};
    }
}

}  // namespace qb
