"""The main window started in German: its menus, the group tree and the task list speak
German, as a German user sees them. Leaves a screenshot at the path given."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import application, menu_item, must_find, table_rows, wait_for  # noqa: E402

SCREENSHOT = sys.argv[1]


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)
    for menu in ("Aufgabe", "Ansicht", "Optionen", "Extras", "Hilfe"):
        menu_item(frame, menu)
        print(f"-- menu {menu!r} is there", flush=True)
    groups = must_find(frame, "tree", "Task Groups")
    wait_for("the root group in German", lambda: "Alle Aufgaben" in table_rows(groups, 0))
    tasks = must_find(frame, "tree", "Tasks")
    wait_for("the task listed", lambda: "Tägliche Dokumente" in table_rows(tasks, 0))
    header = must_find(tasks, None, "Aufgabenname", depth=3)
    print(f"-- the task list's first column says {header.name!r} ({header.getRoleName()})",
          flush=True)
    subprocess.run(["import", "-window", "root", SCREENSHOT], check=True)
    print(f"-- screenshot {SCREENSHOT}", flush=True)


if __name__ == "__main__":
    main()
