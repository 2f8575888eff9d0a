/*
 * Holds the fixed list of program tips and the helpers to split a tip line into its help topic and
 * text and to step through the list with wraparound.
 */
#include "app/main_window/ProgramTips.h"

namespace qb {

const std::vector<std::string>& ProgramTipLines() {
    // Built on the first call and returned by reference afterwards. The order of the lines is the
    // order in which the tips are shown.
    static const std::vector<std::string> lines = {
        "/files/quickstart.html Press Ctrl+N to make a new task: choose the folders to copy, "
        "where the copies go, and when the task runs.",
        "/files/tasks.html Double-click a task to start it now. Pause holds a running task "
        "where it is; Stop ends it after asking.",
        "/files/tasks.html Drag a task onto a group in the tree on the left to move it there; "
        "drop it on \"All Tasks\" to take it out of its group.",
        "/files/schedules.html A task can run on a schedule, when its folders change, when a "
        "particular removable disk is plugged in, or on a hot key.",
        "/files/tasks.html The log under the task list follows the selected task live. Press "
        "Ctrl+F in it to search, F3 to search again.",
        "/files/destinations.html Keep older versions of changed files and copies of deleted "
        "ones: a backup then also protects you from your own mistakes.",
        "/files/destinations.html A task can copy to an FTP server; it uses TLS whenever the "
        "server offers it.",
        "/files/commandlineoptions.html quillbarrow /RUNTASK=\"My Task\" starts a task from a "
        "script or a launcher; a copy that runs already takes the request over.",
        "/files/cli.html quillbarrow-cli lists, runs and edits tasks in a terminal, and its "
        "daemon runs the schedules on a machine without a desktop.",
        "/files/tasks.html Global Suspend (Ctrl+S in the Tools menu) pauses every running task "
        "at once, for example while you need the disk for something else.",
        "/files/tasks.html Closing the window keeps Quillbarrow running in the notification "
        "area, so that scheduled tasks still run. Use Exit in the tray menu to end it.",
        "/files/tasks.html Press + or - on the numeric keypad to move the selected task's last "
        "run one day later or earlier.",
    };
    return lines;
}

ProgramTip ParseTipLine(const std::string& line) {
    ProgramTip tip;
    // "/files/tasks.html Double-click..." gives the Topic "/files/tasks.html" and the Text that
    // follows the first blank. A "/" line without a blank is all topic with empty text, and a line
    // that does not begin with "/" is all text.
    if (!line.empty() && line[0] == '/') {
        const std::size_t blank = line.find(' ');
        tip.Topic = line.substr(0, blank);
        tip.Text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    } else {
        tip.Text = line;
    }
    return tip;
}

int NextTipIndex(int index, int count) {
    // An empty or negative count always gives 0.
    if (count <= 0) return 0;
    if (index < 0 || index >= count) return 0;
    // With 12 tips, index 11 wraps to 0 and index 4 gives 5.
    return index + 1 >= count ? 0 : index + 1;
}

int PreviousTipIndex(int index, int count) {
    if (count <= 0) return 0;
    if (index < 0 || index >= count) return 0;
    // With 12 tips, index 0 wraps to 11; an index out of range gives 0 instead of stepping.
    return index == 0 ? count - 1 : index - 1;
}

}  // namespace qb
