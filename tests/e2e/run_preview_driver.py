"""Drives "Preview..." as a user would: selects the task, opens the preview from the Task
menu, reads the decisions in its table, checks that nothing changed, then "Run now".
Arguments: screenshot path, work folder, the destination's listing before."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import (  # noqa: E402
    DriverError,
    application,
    click,
    is_enabled,
    is_showing,
    must_find,
    select_row,
    table_rows,
    wait_for,
)

SCREENSHOT, WORK, BEFORE = sys.argv[1:4]


def step(text):
    print(f"-- {text}", flush=True)


def listing():
    out = subprocess.run(
        ["find", ".", "-printf", "%p %T@ %s\n"], cwd=os.path.join(WORK, "backup"),
        capture_output=True, text=True, check=True).stdout
    return "\n".join(sorted(out.splitlines()))


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)

    step("select the task and open Task > Preview...")
    tasks = must_find(frame, "tree", "Tasks")
    wait_for("Docs listed", lambda: "Docs" in table_rows(tasks, 0))
    select_row(tasks, table_rows(tasks, 0).index("Docs"))
    bar = must_find(frame, "menu bar")
    click(must_find(bar, "menu item", "Task", depth=2))
    preview = must_find(bar, "menu item", "Preview...", depth=3, showing=True)
    wait_for("Preview enabled", lambda: is_enabled(preview))
    # The dialog is modal: a pointer click, so that no accessibility call waits on it.
    click(preview)

    step("the decisions")
    dialog = must_find(app, None, 'Preview of "Docs"', depth=2)
    table = must_find(dialog, "table", "Decisions")
    run_now = must_find(dialog, "push button", "Run now")
    wait_for("the dry run ended", lambda: is_enabled(run_now))
    decisions = table_rows(table, 0)
    files = table_rows(table, 1)
    print("   rows:", list(zip(decisions, files)), flush=True)
    fresh = os.path.join(WORK, "docs", "fresh.txt")
    kept = os.path.join(WORK, "docs", "kept.txt")
    if ("Copy new", fresh) not in zip(decisions, files):
        raise DriverError("no 'Copy new' row for fresh.txt")
    if ("Skip unchanged", kept) not in zip(decisions, files):
        raise DriverError("no 'Skip unchanged' row for kept.txt")
    summary = must_find(dialog, "label", "Summary")
    # A label with an accessible name gives its text as the description.
    text = summary.description
    print("   summary:", text, flush=True)
    if "Nothing was changed." not in text:
        raise DriverError(f"summary: {text!r}")
    if listing() != BEFORE:
        raise DriverError("the preview changed the destination")
    subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)

    step("Run now")
    click(run_now)
    wait_for("the dialog closed", lambda: not is_showing(dialog))
    wait_for("the copy made", lambda: os.path.exists(os.path.join(WORK, "backup", "fresh.txt")),
             timeout=60)


if __name__ == "__main__":
    try:
        main()
    except DriverError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        sys.exit(1)
