/*
 * Turns the records of a task's log into text for the pane: the date and time columns, the
 * clipboard text of chosen rows, a substring search that walks up or down from the selected row,
 * and a save that writes each record through LogFileLine. The functions share no state and only
 * read the record vector they are given.
 */
#include "app/main_window/LogPaneText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/DateTime.h"
#include "engine/log/TaskLogLine.h"

namespace qb {

QString LogDateText(const TLogItem& item) {
    return QString::fromStdString(FormatDateTime("ddddd", item.Time));
}

QString LogTimeText(const TLogItem& item) {
    return QString::fromStdString(FormatDateTime("tt", item.Time));
}

QString LogCopyText(const std::vector<TLogItem>& items, const std::vector<int>& rows) {
    QString text;
    bool first = true;
    for (int row : rows) {
        // A row outside the vector is skipped before `first` changes, so a selection taken before
        // the log shrank copies only the rows still there, and a skipped row adds no separator.
        if (row < 0 || row >= static_cast<int>(items.size())) continue;
        const TLogItem& item = items[static_cast<std::size_t>(row)];
        if (!first) text += QStringLiteral("\n\r");
        first = false;
        text += LogDateText(item) + QLatin1Char(' ') + LogTimeText(item) + QStringLiteral(": ") +
                QString::fromStdString(EscapeControlCharacters(item.Text));
    }
    return text;
}

int FindLogRow(const std::vector<TLogItem>& items, int selected, const LogSearch& search) {
    if (search.Text.isEmpty()) return -1;
    const int count = static_cast<int>(items.size());
    const Qt::CaseSensitivity cs = search.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int step = search.Down ? 1 : -1;
    // The search starts one step past the selected row, so the selected row is never matched
    // again. Example: 10 rows, row 9 selected, searching down: row 10 fails the loop test at once
    // and -1 is returned.
    int row = selected < 0 ? (search.Down ? 0 : count - 1) : selected + step;
    for (; row >= 0 && row < count; row += step)
        if (QString::fromStdString(items[static_cast<std::size_t>(row)].Text)
                .contains(search.Text, cs))
            return row;
    return -1;
}

bool SaveLogAs(const std::string& path, const std::string& taskName,
               const std::vector<TLogItem>& items, std::string& error) {
    // Written beside the target and renamed over it when complete: a full disk must not
    // cost the user the file that was there.
    const std::string temporary = path + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "Cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        for (const TLogItem& item : items)
            out << LogFileLine(taskName, item.Time, item.Text) << '\n';
        // The flush moves buffered records to the file while the stream is still open, so a write
        // error shows in the stream state here and the partial temporary file can be removed.
        out.flush();
        if (!out) {
            error = "Cannot write " + path + ": " + std::strerror(errno);
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The stream's scope has closed the file by now, so the rename moves a complete file over the
    // target.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qb
