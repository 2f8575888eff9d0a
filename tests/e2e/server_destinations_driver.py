"""Makes two tasks in the desktop program's properties dialog, one to an SSH server and
one to an S3 bucket, as a person does; checks the SSH server's host key from the
Destination page and trusts it; reopens both tasks and reads their forms back.
Args: the sshd port, its host key's fingerprint, the user's key file, the server folder,
and the screenshot files of the SFTP form, the host key question and the S3 form.
Prints what it does; any failure raises and exits non-zero."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_helpers import (  # noqa: E402
    DriverError,
    application,
    click,
    find,
    is_checked,
    is_enabled,
    is_showing,
    must_find,
    select_row,
    table_rows,
    wait_for,
)
from task_properties_driver import choose, fill, open_page  # noqa: E402

PORT, FINGERPRINT, KEY_FILE, FOLDER, SFTP_SHOT, HOSTKEY_SHOT, S3_SHOT = sys.argv[1:8]
PASSPHRASE = "correct horse battery"

SFTP_FIELDS = {
    "SFTP server": "127.0.0.1",
    "SFTP user": "root",
    "SFTP folder": FOLDER,
    "SFTP key file": KEY_FILE,
}
S3_FIELDS = {
    "S3 endpoint": "http://127.0.0.1:9000",
    "S3 region": "eu-central-1",
    "S3 bucket": "photo-archive",
    "S3 key prefix": "laptop/",
    "S3 access key": "AKIAQBEXAMPLE",
}
S3_SECRET = "s3/Secret+Value"


def step(text):
    print(f"-- {text}", flush=True)


def shot(path):
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", path], check=True)


def text_of(node):
    return node.queryText().getText(0, -1)


def exposed(field, secret):
    if secret in text_of(field) or secret in (field.name or ""):
        raise DriverError(f"{field.name!r} shows its secret in the clear")


def type_secret(field, secret):
    """Types into a password field with the keyboard, as a person does."""
    click(field)
    subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", secret], check=True)
    time.sleep(0.3)
    print(f"   {field.name}: reads {text_of(field)!r}", flush=True)
    exposed(field, secret)


def message_box(app, words):
    """The message box on screen whose text holds `words`."""

    def search():
        for window in app:
            if window is None or not is_showing(window):
                continue
            label = find(window, "label", None, showing=True, depth=4)
            for node in [window] + ([label] if label else []):
                for child in node:
                    if child is not None and child.getRoleName() == "label" and words in child.name:
                        return window
        return None

    return wait_for(f"a message box saying {words!r}", search, timeout=30)


def press(window, caption):
    click(must_find(window, "push button", caption, showing=True))
    wait_for(f"{caption!r} closed its window", lambda: not is_showing(window))


def new_task(app, frame, name):
    toolbar = must_find(frame, "tool bar")
    new = must_find(toolbar, "push button", "New Task")
    wait_for("New Task enabled", lambda: is_enabled(new))
    click(new)
    dialog = must_find(app, "dialog", None, depth=1)
    general = open_page(dialog, "General")
    fill(must_find(general, "text", "Task name"), name)
    source = open_page(dialog, "Source")
    fill(must_find(source, "text", "Source folder", showing=True), os.path.dirname(FOLDER))
    return dialog


def save(app, frame, dialog, name):
    click(must_find(dialog, "push button", "OK"))
    tasks = must_find(frame, "tree", "Tasks")
    question = wait_for(
        "the task listed or the question to run it",
        lambda: find(app, None, "Confirmation", depth=2) or name in table_rows(tasks, 0),
    )
    if question is not True:
        click(must_find(question, "push button", "No"))
        wait_for("the question closed", lambda: not is_showing(question))
    wait_for(f"task {name!r} listed", lambda: name in table_rows(tasks, 0))


def reopen(app, frame, name):
    tasks = must_find(frame, "tree", "Tasks")
    select_row(tasks, table_rows(tasks, 0).index(name))
    properties = must_find(must_find(frame, "tool bar"), "push button", "Properties")
    wait_for("Properties enabled", lambda: is_enabled(properties))
    click(properties)
    dialog = must_find(app, "dialog", None, depth=1)
    wait_for("the dialog names the task", lambda: name in dialog.name)
    return dialog


def main():
    app = application("Quillbarrow")
    frame = must_find(app, "frame", "Quillbarrow", depth=1)

    step("a new task to the SSH server: the SFTP form")
    dialog = new_task(app, frame, "To the server")
    page = open_page(dialog, "Destination")
    choose(must_find(page, "combo box", "Backup to Local/LAN", depth=3), "Backup to SFTP server (SSH)")
    for name, value in SFTP_FIELDS.items():
        fill(must_find(page, "text", name, showing=True), value)
    port = must_find(page, "spin button", "SFTP port", showing=True)
    port.queryValue().currentValue = float(PORT)
    wait_for("the port field reads the port", lambda: int(port.queryValue().currentValue) == int(PORT))
    choose(must_find(page, "combo box", "Password", showing=True, depth=6), "Key file")
    passphrase = must_find(page, "password text", "SFTP key passphrase", showing=True)
    wait_for("the passphrase field enabled", lambda: is_enabled(passphrase))
    type_secret(passphrase, PASSPHRASE)
    wait_for("the password field greyed", lambda: not is_enabled(
        must_find(page, "password text", "SFTP password", showing=True)))
    shot(SFTP_SHOT)

    step("Check Host Key... shows the server's fingerprint")
    check = must_find(page, "push button", "Check Host Key", showing=True)
    click(check)
    question = message_box(app, FINGERPRINT)
    print("   asked:", FINGERPRINT, flush=True)
    shot(HOSTKEY_SHOT)
    press(question, "Yes")
    trusted = message_box(app, "is now trusted")
    press(trusted, "OK")
    wait_for("the check button usable again", lambda: is_enabled(check))

    step("checked again: the key is trusted now")
    click(check)
    known = message_box(app, "is trusted")
    press(known, "OK")
    save(app, frame, dialog, "To the server")

    step("a new task to an S3 bucket: the S3 form")
    dialog = new_task(app, frame, "To the bucket")
    page = open_page(dialog, "Destination")
    choose(must_find(page, "combo box", "Backup to Local/LAN", depth=3),
           "Backup to S3-compatible storage")
    for name, value in S3_FIELDS.items():
        fill(must_find(page, "text", name, showing=True), value)
    secret = must_find(page, "password text", "S3 secret key", showing=True)
    type_secret(secret, S3_SECRET)
    path_style = must_find(page, "check box", "Path-style addressing", showing=True)
    if not is_checked(path_style):
        click(path_style)
        wait_for("path-style ticked", lambda: is_checked(path_style))
    shot(S3_SHOT)
    save(app, frame, dialog, "To the bucket")

    step("reopened, each form holds what was typed")
    dialog = reopen(app, frame, "To the server")
    page = open_page(dialog, "Destination")
    for name, value in SFTP_FIELDS.items():
        field = must_find(page, "text", name, showing=True)
        wait_for(f"{name} reads {value!r}", lambda: text_of(field) == value)
    port = must_find(page, "spin button", "SFTP port", showing=True)
    if int(port.queryValue().currentValue) != int(PORT):
        raise DriverError(f"the port reads {port.queryValue().currentValue}")
    # What a password field holds is not read out (the stored values are checked with the
    # command line); it must not be there in the clear.
    exposed(must_find(page, "password text", "SFTP key passphrase", showing=True), PASSPHRASE)
    must_find(page, "combo box", "Key file", showing=True, depth=6)
    press(dialog, "Cancel")

    dialog = reopen(app, frame, "To the bucket")
    page = open_page(dialog, "Destination")
    for name, value in S3_FIELDS.items():
        field = must_find(page, "text", name, showing=True)
        wait_for(f"{name} reads {value!r}", lambda: text_of(field) == value)
    exposed(must_find(page, "password text", "S3 secret key", showing=True), S3_SECRET)
    if not is_checked(must_find(page, "check box", "Path-style addressing", showing=True)):
        raise DriverError("path-style addressing was not kept")
    press(dialog, "Cancel")


if __name__ == "__main__":
    try:
        main()
    except DriverError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        sys.exit(1)
