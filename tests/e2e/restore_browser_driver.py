"""Restores one file as it was at the oldest moment of a task's history, as a user does:
the task's "Restore..." in the Task menu, the last moment on the time line, the file,
Restore..., another folder, the preview, Restore, and the progress dialog's end.
First, while the task's run lock is held, the restore is refused with a message. Then
the second run's version is opened with the desktop's viewer. Args: the folder to
restore to, the screenshot file, the file the stand-in viewer copies what it gets to,
the task's lock file. Any failure raises and exits
non-zero."""

import fcntl
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import (  # noqa: E402
    DriverError,
    application,
    click,
    find,
    is_enabled,
    must_find,
    select_row,
    table_rows,
    wait_for,
)

TARGET, SCREENSHOT, VIEWED, LOCKFILE = sys.argv[1:5]
TASK = "Letters"


def step(text):
    print(f"-- {text}", flush=True)


def text_of(node):
    return node.queryText().getText(0, -1)


def list_items(node):
    return [child.name for child in node if child is not None]


def walk(node):
    """Every node below `node`."""
    for child in node:
        if child is None:
            continue
        yield child
        yield from walk(child)


def choose_target(app, browser):
    """Restore... in the browser, the target folder typed, the preview waited for, and
    Start restore."""
    start = must_find(browser, "push button", "Restore")
    wait_for("Restore enabled", lambda: is_enabled(start))
    click(start)
    target = must_find(app, "dialog", "Restore Files", depth=1)
    folder = must_find(target, "text", "Target folder")
    folder.queryEditableText().setTextContents(TARGET)
    summary = must_find(target, "label", "Summary")
    preview = must_find(target, "tree", "Preview")
    wait_for(
        "the preview of one file in the new folder",
        lambda: (summary.description or "").startswith("1 file(s) to write")
        and table_rows(preview, 1) == [os.path.join(TARGET, "letter.txt")],
    )
    print("   preview:", table_rows(preview, 0), table_rows(preview, 1), flush=True)
    go = must_find(target, "push button", "Start restore")
    wait_for("Start restore enabled", lambda: is_enabled(go))
    click(go)


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)

    step("select the task and choose Task > Restore...")
    tasks = must_find(frame, "tree", "Tasks")
    wait_for(f"task {TASK!r} listed", lambda: TASK in table_rows(tasks, 0))
    select_row(tasks, table_rows(tasks, 0).index(TASK))
    menu_bar = must_find(frame, "menu bar")
    click(must_find(menu_bar, "menu item", "Task", depth=2))
    restore = must_find(menu_bar, "menu item", "Restore...", showing=True)
    wait_for("Restore... enabled", lambda: is_enabled(restore))
    click(restore)
    browser = must_find(app, "dialog", f"Restore - {TASK}", depth=1)

    step("the destination is read; the time line has the runs' moments")
    moments = must_find(browser, "list", "Moments")
    wait_for("three moments", lambda: len(list_items(moments)) == 3)
    print("   moments:", list_items(moments), flush=True)
    status = must_find(browser, "label", "Status")
    print("   status:", status.description, flush=True)

    step("pick the oldest moment: the tree as the first run left it")
    oldest = [child for child in moments if child is not None][-1]
    click(oldest)
    files = must_find(browser, "tree", "Files")
    wait_for("letter.txt listed", lambda: "letter.txt" in table_rows(files, 0))
    row = table_rows(files, 0).index("letter.txt")
    click(files.queryTable().getAccessibleAt(row, 0))
    versions = must_find(browser, "tree", "Versions")
    wait_for("the file's three states", lambda: len(table_rows(versions, 1)) == 3)
    print("   states:", table_rows(versions, 1), table_rows(versions, 3), flush=True)

    step("while the task runs (its run lock is held) a restore is refused, plainly")
    with open(LOCKFILE, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        choose_target(app, browser)
        refusal = must_find(app, None, "Restore", depth=1)
        said = [n.name for n in walk(refusal) if n.getRoleName() == "label" and n.name]
        print("   says:", said, flush=True)
        if not any("is running" in text for text in said):
            raise DriverError(f"the refusal does not say the task is running: {said}")
        click(must_find(refusal, "push button", "OK"))
    wait_for("the refusal closed", lambda: find(app, None, "Restore", depth=1) is None)
    if os.path.exists(TARGET):
        raise DriverError(f"a refused restore wrote {TARGET}")

    step("once the run is over: Restore... to another folder, with a preview")
    choose_target(app, browser)

    step("the progress dialog shows the end")
    progress = must_find(app, "dialog", "Restoring", depth=1)
    state = must_find(progress, "label", "Restore status")
    wait_for("Restore finished.", lambda: "Restore finished." in (state.description or ""), timeout=60)
    print("   ", state.description, flush=True)
    progress_shot = SCREENSHOT[: -len(".png")] + "_progress.png"
    subprocess.run(["import", "-window", "root", progress_shot], check=True)
    click(must_find(progress, "push button", "Close"))

    step("open the second run's version with the desktop's viewer")
    wait_for("the file's states again", lambda: len(table_rows(versions, 3)) == 3)
    click(versions.queryTable().getAccessibleAt(1, 0))
    open_button = must_find(browser, "push button", "Open")
    wait_for("Open enabled", lambda: is_enabled(open_button))
    click(open_button)
    wait_for(
        "the copy handed to the viewer",
        lambda: (status.description or "").startswith("Opened a copy"),
    )
    wait_for("the viewer saw it", lambda: os.path.exists(VIEWED), timeout=10)
    subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)
    click(must_find(browser, "push button", "Close"))


if __name__ == "__main__":
    try:
        main()
    except DriverError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        sys.exit(1)
