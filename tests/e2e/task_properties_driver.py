"""Makes a task in the desktop program as a new user does: New..., the task's name, source
and destination, a daily schedule at 02:00, OK; then checks its row in the task list and
starts it. Args: the day of the expected next run, the screenshot files of the properties dialog
and of the main window. Prints what it does; any failure raises and exits non-zero."""

import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import (  # noqa: E402
    DriverError,
    application,
    click,
    do_action,
    find,
    is_enabled,
    is_showing,
    menu_item,
    must_find,
    select_row,
    table_rows,
    wait_for,
)

TASK = "Nightly Letters"
SOURCE, DEST, NEXT_DAY, DIALOG_SHOT, WINDOW_SHOT = sys.argv[1:6]
# The schedule page shows the short time, the task list the full one.
NEXT_RUN_SHORT = f"{NEXT_DAY} 02:00"
NEXT_RUN = f"{NEXT_DAY} 02:00:00"
NEXT_RUN_COLUMN = 3


def step(text):
    print(f"-- {text}", flush=True)


def type_keys(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)


def fill(edit, text):
    edit.queryEditableText().setTextContents(text)
    wait_for(f"{edit.name!r} reads {text!r}", lambda: edit.queryText().getText(0, -1) == text)


def open_page(dialog, caption):
    """Clicks a page's entry in the navigation tree and waits for the page to show."""
    pages = must_find(dialog, "tree", "Pages")
    wait_for(f"page {caption!r} listed", lambda: caption in table_rows(pages, 0))
    row = table_rows(pages, 0).index(caption)
    click(pages.queryTable().getAccessibleAt(row, 0))
    return wait_for(f"page {caption!r} shown", lambda: find_page(dialog, caption))


def find_page(dialog, caption):
    """The page widget named `caption` that is showing (the tree's entry has that name too)."""
    queue = [dialog]
    while queue:
        node = queue.pop(0)
        for child in node:
            if child is None:
                continue
            if not is_showing(child) or child.getRoleName() in ("tree", "table", "list"):
                continue
            if child.name == caption:
                return child
            queue.append(child)
    return None


def choose(combo, caption):
    """Picks an entry of a combo box from its drop-down list, as a person does."""
    click(combo)
    click(must_find(combo, "list item", caption, showing=True))


def set_time(edit, hh_mm):
    """Sets a time field with the arrow keys, hours then minutes, as a keyboard user does."""
    x, y, w, h = edit.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + 8), str(y + h // 2), "click", "1"], check=True)
    want = [int(part) for part in hh_mm.split(":")]
    have = [int(part) for part in edit.queryText().getText(0, -1).split(":")]
    keys = ["Home"]
    for section in range(2):
        steps = want[section] - have[section]
        keys += ["Up" if steps > 0 else "Down"] * abs(steps)
        keys.append("Right" if section == 0 else "End")
        if section == 0:
            keys += ["Right", "Right"]  # past the colon into the minutes
    type_keys(*keys)
    wait_for(f"time field reads {hh_mm}", lambda: edit.queryText().getText(0, -1) == hh_mm, timeout=5)


def task_row(frame, name):
    tasks = must_find(frame, "tree", "Tasks")
    wait_for(f"task {name!r} listed", lambda: name in table_rows(tasks, 0))
    return tasks, table_rows(tasks, 0).index(name)


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)
    toolbar = must_find(frame, "tool bar")

    step("New Task opens the properties dialog")
    new = must_find(toolbar, "push button", "New Task")
    wait_for("New Task enabled", lambda: is_enabled(new))
    click(new)
    dialog = must_find(app, "dialog", None, depth=1)
    print("   title:", dialog.name, flush=True)

    step("General: the task's name")
    general = open_page(dialog, "General")
    fill(must_find(general, "text", "Task name"), TASK)
    wait_for("the title follows the name", lambda: TASK in dialog.name)

    step("Source and Destination")
    source = open_page(dialog, "Source")
    fill(must_find(source, "text", "Source folder", showing=True), SOURCE)
    destination = open_page(dialog, "Destination")
    fill(must_find(destination, "text", "Destination folder", showing=True), DEST)

    step("Internal Schedule: Add... a daily rule at 02:00")
    schedule = open_page(dialog, "Internal Schedule")
    click(must_find(schedule, "push button", "Add"))
    rule = must_find(app, "dialog", "Schedule", depth=1)
    # A combo box is read by the entry it shows, not by its label: the kind is the first.
    choose(must_find(rule, "combo box", depth=1), "Within Days")
    start_at = must_find(rule, "check box", "Start at:", showing=True)
    do_action(start_at)
    time_edit = must_find(rule, "spin button", "Start time", showing=True)
    wait_for("the time field enabled", lambda: is_enabled(time_edit))
    set_time(time_edit, "02:00")
    next_runs = must_find(rule, "list", "Next runs")
    wait_for("the preview's first run", lambda: next_runs[0].name == NEXT_RUN)
    print("   next runs:", [c.name for c in next_runs][:5], flush=True)
    do_action(must_find(rule, "push button", "OK"), "Press")
    wait_for("the rule dialog closed", lambda: not is_showing(rule))
    rules = must_find(schedule, "tree", "Schedule")
    wait_for("one rule listed", lambda: len(table_rows(rules, 0)) == 1)
    print("   listed:", table_rows(rules, 0), table_rows(rules, 1), flush=True)
    wait_for("its next run", lambda: table_rows(rules, 1)[0] == NEXT_RUN_SHORT)
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", DIALOG_SHOT], check=True)

    step("OK (and No, if asked to run it at once)")
    click(must_find(dialog, "push button", "OK"))
    tasks = must_find(frame, "tree", "Tasks")
    question = wait_for(
        "the task listed or the question to run it",
        lambda: find(app, None, "Confirmation", depth=2) or TASK in table_rows(tasks, 0),
    )
    if question is not True:
        click(must_find(question, "push button", "No"))
        wait_for("the question closed", lambda: not is_showing(question))

    step("the task's row shows its next run")
    tasks, row = task_row(frame, TASK)
    wait_for("next run in the row", lambda: table_rows(tasks, NEXT_RUN_COLUMN)[row] == NEXT_RUN)
    print("   next run:", table_rows(tasks, NEXT_RUN_COLUMN)[row], flush=True)

    step("Start it from the Task menu")
    select_row(tasks, row)
    start = menu_item(frame, "Task", "Start")
    wait_for("Start enabled", lambda: is_enabled(start))
    do_action(start)
    log = must_find(frame, "table", "Log")
    wait_for(
        "Task finished. in the log",
        lambda: "Task finished." in table_rows(log, 4),
        timeout=60,
    )
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", WINDOW_SHOT], check=True)


if __name__ == "__main__":
    try:
        main()
    except DriverError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        sys.exit(1)
