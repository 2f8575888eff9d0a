"""Finding and driving a Qt window through the accessibility tree (AT-SPI), as a screen
reader sees it. Shared by the window tests under tests/e2e/."""

import subprocess
import time

import pyatspi


class DriverError(Exception):
    pass


def wait_for(what, condition, timeout=30.0, interval=0.1):
    """Polls `condition` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes while it is read
            last_error = error
        time.sleep(interval)
    raise DriverError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


def application(name, timeout=30.0):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        return None

    return wait_for(f"application {name!r}", find, timeout)


def find(node, role=None, name=None, showing=None, depth=12):
    """The first node below `node` (breadth first) with that role and name."""
    queue = [(node, 0)]
    while queue:
        current, level = queue.pop(0)
        try:
            if current is not node and (role is None or current.getRoleName() == role) and (
                name is None or current.name == name
            ):
                if showing is None or is_showing(current) == showing:
                    return current
            if level < depth:
                queue.extend((child, level + 1) for child in current if child is not None)
        except Exception:
            continue
    return None


def must_find(node, role=None, name=None, timeout=15.0, **kwargs):
    return wait_for(f"{role} {name!r}", lambda: find(node, role, name, **kwargs), timeout)


def is_showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def is_enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def is_checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def do_action(node, *names):
    """Runs the node's first action whose name is one of `names` (any when none given)."""
    action = node.queryAction()
    for i in range(action.nActions):
        if not names or action.getName(i) in names:
            action.doAction(i)
            return
    raise DriverError(f"{node.getRoleName()} {node.name!r} has no action {names}")


def menu_item(app_frame, *path):
    """The menu item at `path` ("Task", "Start") of the window's menu bar."""
    node = must_find(app_frame, "menu bar")
    for caption in path:
        node = must_find(node, "menu item", caption, depth=2)
    return node


def click(node):
    """Clicks the middle of `node` with the pointer, as a person does (for commands that
    open a modal dialog, whose accessibility call would not return until it closes)."""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(
        ["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True
    )


def table_rows(table, column):
    """The texts of `column` in every row of a table or tree."""
    t = table.queryTable()
    return [t.getAccessibleAt(row, column).name for row in range(t.nRows)]


def select_row(table, row):
    t = table.queryTable()
    t.addRowSelection(row)
