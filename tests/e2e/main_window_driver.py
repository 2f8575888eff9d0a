"""Drives the main window as a user would: picks a group, starts a task from the menu,
watches its log and the status bar, stops a long task after the confirmation and closes
the window to the tray. Prints what it does; any failure raises and exits non-zero."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import (  # noqa: E402
    DriverError,
    application,
    click,
    do_action,
    find,
    is_checked,
    is_enabled,
    is_showing,
    menu_item,
    must_find,
    select_row,
    table_rows,
    wait_for,
)

SCREENSHOT = sys.argv[1]
LOG_EVENT = 4  # the log's "Event" column


def step(text):
    print(f"-- {text}", flush=True)


def select_group(frame, name):
    groups = must_find(frame, "tree", "Task Groups")
    wait_for(f"group {name!r} shown", lambda: name in table_rows(groups, 0))
    select_row(groups, table_rows(groups, 0).index(name))


def task_names(frame):
    return table_rows(must_find(frame, "tree", "Tasks"), 0)


def select_task(frame, name):
    tasks = must_find(frame, "tree", "Tasks")
    wait_for(f"task {name!r} listed", lambda: name in task_names(frame))
    row = task_names(frame).index(name)
    select_row(tasks, row)


def log_events(frame):
    return table_rows(must_find(frame, "table", "Log"), LOG_EVENT)


def status(frame, spoken):
    bar = must_find(frame, "status bar")
    return must_find(bar, "label", spoken).description


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)

    step("the Documents group lists only its task")
    select_group(frame, "Documents")
    wait_for("only Daily Documents listed", lambda: task_names(frame) == ["Daily Documents"])
    wait_for("status shows one task", lambda: status(frame, "Tasks in group") == "1 Task(s)")
    select_group(frame, "All Tasks")
    wait_for("all three tasks listed", lambda: len(task_names(frame)) == 3)

    step("start Daily Documents from the Task menu and watch its log")
    select_group(frame, "Documents")
    wait_for("Documents listed", lambda: task_names(frame) == ["Daily Documents"])
    select_task(frame, "Daily Documents")
    start = menu_item(frame, "Task", "Start")
    wait_for("Start enabled", lambda: is_enabled(start))
    do_action(start)
    wait_for(
        "the run's log lines",
        lambda: "Task started." in log_events(frame) and "Task finished." in log_events(frame),
    )
    print("   log:", " | ".join(log_events(frame)[:6]), flush=True)

    step("start the long Photo Archive task and see its progress")
    select_group(frame, "Photos")
    wait_for("Photos listed", lambda: task_names(frame) == ["Photo Archive"])
    select_task(frame, "Photo Archive")
    toolbar = must_find(frame, "tool bar")
    start_button = must_find(toolbar, "push button", "Start")
    wait_for("Start button enabled", lambda: is_enabled(start_button))
    do_action(menu_item(frame, "Task", "Start"))
    progress = wait_for(
        "the status bar's task progress",
        lambda: "task progress" in status(frame, "Task progress") and status(frame, "Task progress"),
    )
    print("   status:", progress, flush=True)
    wait_for("Tasks running", lambda: status(frame, "Tasks running") == "1 Task(s) Running")
    pause = must_find(toolbar, "check box", "Pause")
    wait_for("Pause enabled while it runs", lambda: is_enabled(pause))
    time.sleep(1.0)  # a few more log lines for the picture
    subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)

    step("stop it: the confirmation, then Yes")
    click(must_find(toolbar, "push button", "Stop"))
    dialog = must_find(app, None, "Warning!", depth=2)
    print("   dialog role:", dialog.getRoleName(), flush=True)
    question = find(dialog, "label")
    print("   asks:", question.name if question else "?", flush=True)
    do_action(must_find(dialog, "push button", "Yes"), "Press")
    wait_for("Task ABORTED!", lambda: "Task ABORTED!" in log_events(frame), timeout=60)
    wait_for("nothing running", lambda: status(frame, "Tasks running") == "0 Task(s) Running")

    step("close the window: it hides to the tray")
    do_action(menu_item(frame, "Task", "Exit"))
    wait_for("the window hidden", lambda: not is_showing(frame))
    print("   hidden; suspend ticked:", is_checked(must_find(toolbar, "check box", "Global Suspend")))


if __name__ == "__main__":
    try:
        main()
    except DriverError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        sys.exit(1)
