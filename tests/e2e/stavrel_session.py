"""The program's windows as seen from outside: their captions, where their controls sit, and
the administrator's steps through them, each waiting on what the program shows or stores.
Used by the end-to-end test (quota_edit_e2e.py) and the screenshot tool (screenshots.py).

Also the reading of the machine file's JSON export (stavrel-machine export).
"""

import time

import xdriver as xd

MB = 1048576

MAIN_CAPTION = "Form1"
SETTINGS_CAPTION_PREFIX = "Quota Settings for "
MESSAGE_CAPTION = "Stavrel"

# Control rectangles (left, top, width, height) in twips of each window's client area, as the
# windows are laid out. The main window's text boxes sit in Frame1, at 3000, 120.
FRAME1 = (3000, 120)
TXT_QUOTA_LIMIT = (FRAME1[0] + 1470, FRAME1[1] + 660, 1185, 285)
TXT_QUOTA_THRESHOLD = (FRAME1[0] + 1470, FRAME1[1] + 1020, 1185, 285)
# The entries window's list, as its resize handling places it in the window as designed
# (10050 x 5925): left 60, top 390, the window's width less 210 and height less 850.
LSTVW_QUOTA_ENTRIES = (60, 390, 10050 - 210, 5925 - 850)
IMG_PROPERTIES = (90, 90, 240, 240)
IMG_CLOSE = (720, 90, 240, 240)
TXT_LIMIT_DISK_SPACE = (2130, 2100, 1365, 315)
TXT_WARNING_LEVEL = (2130, 2490, 1365, 315)


class Failed(Exception):
    """The program did something other than what the step expects."""


def entries_caption(full_drive_name):
    return "Quota Entries for " + full_drive_name.upper()


class Session:
    """One running program and the windows it has up."""

    def __init__(self, x, app, machine, deadline):
        self.x = x
        self.app = app
        self.machine = machine
        self.deadline = deadline
        self.main = None  # the windows' X ids, once they are up
        self.entries = None
        self.dialog = None

    # --- waiting ------------------------------------------------------------------------

    def window(self, caption):
        return self.x.wait_window(caption, self.app)

    def no_message_box(self, what):
        if self.x.find(MESSAGE_CAPTION, self.app.pid):
            raise Failed("a message box appeared while " + what)

    def wait_until(self, condition, what):
        """Polls condition() until true; a message box or the program's end fails at once."""
        step = self.deadline.step()
        while not condition():
            self.app.check_running(what)
            self.no_message_box(what)
            step.check(what)
            time.sleep(xd.POLL_SECONDS)

    # --- the main window ----------------------------------------------------------------

    def wait_main(self):
        self.main = self.window(MAIN_CAPTION)
        self.no_message_box("loading the main window")
        return self.main

    def check_window_icon(self, window):
        """The window offers the application icon at the sizes drawn for small uses."""
        sizes = self.x.icon_sizes(window)
        for size in ((16, 16), (32, 32)):
            if size not in sizes:
                raise Failed("window {!r} offers no {} x {} icon (_NET_WM_ICON has {})".format(
                    self.x.name_of(window), size[0], size[1], sizes or "none"))

    def save_defaults(self, letter, limit_mb, threshold_mb):
        """Types new defaults into the panel and presses Set New Defaults (Alt+N), then waits
        until the volume holds them."""
        self.x.replace_text(self.main, *xd.centre(*TXT_QUOTA_LIMIT), str(limit_mb))
        self.x.replace_text(self.main, *xd.centre(*TXT_QUOTA_THRESHOLD), str(threshold_mb))
        self.x.key(self.main, "alt+n")

        def stored():
            c = volume(self.machine.export(), letter)
            return (c["defaultLimit"], c["defaultThreshold"]) == (limit_mb * MB, threshold_mb * MB)
        self.wait_until(stored, "waiting for Set New Defaults to store the new defaults")

    def open_entries(self, full_drive_name):
        """Presses Quota Entries (Alt+Q) and waits for the loaded list."""
        self.x.key(self.main, "alt+q")
        self.entries = self.window(entries_caption(full_drive_name))
        self.no_message_box("loading the quota entries")
        return self.entries

    # --- the entries window and the settings dialog -------------------------------------

    def open_row_of(self, name):
        """Walks the list from its first row, opening each row with the properties picture
        and cancelling with Esc, until the dialog is the one for the account `name`."""
        # A click into the list below its few rows puts the keyboard there (and clears the
        # selection); End and Home then select the first row, which Home alone would not
        # when it is already the current one.
        left, top, width, height = LSTVW_QUOTA_ENTRIES
        self.x.click(self.entries, xd.px(left + width / 2), xd.px(top + height * 0.8))
        self.x.key(self.entries, "End", "Home")
        seen = set()
        while True:
            self.x.click(self.entries, *xd.centre(*IMG_PROPERTIES))
            dialog = self.x.wait_window_matching("^" + SETTINGS_CAPTION_PREFIX, self.app,
                                                 "waiting for the settings dialog")
            shown = self.x.name_of(dialog)[len(SETTINGS_CAPTION_PREFIX):]
            if shown.lower() == name.lower():
                self.dialog = dialog
                return dialog
            if shown in seen:
                raise Failed("went through the list without finding a row for " + name)
            seen.add(shown)
            self.cancel_dialog(dialog)
            self.x.key(self.entries, "Down")

    def cancel_dialog(self, dialog=None):
        dialog = dialog or self.dialog
        self.x.key(dialog, "Escape")
        self.x.wait_gone(dialog, "waiting for Esc to close the settings dialog")
        self.dialog = None

    def set_limit(self, letter, sid, limit_mb, warning_mb):
        """In the open dialog: chooses "Limit disk space to" (Alt+L), types the figures,
        presses Enter, and waits until the entry holds them."""
        self.x.key(self.dialog, "alt+l")
        self.x.replace_text(self.dialog, *xd.centre(*TXT_LIMIT_DISK_SPACE), str(limit_mb))
        self.x.replace_text(self.dialog, *xd.centre(*TXT_WARNING_LEVEL), str(warning_mb))
        self.x.key(self.dialog, "Return")
        self.x.wait_gone(self.dialog, "waiting for OK to close the settings dialog")
        self.dialog = None
        self.wait_until(
            lambda: entry_limits(self.machine.export(), letter, sid) ==
            (limit_mb * MB, warning_mb * MB),
            "waiting for OK to store the account's new limit")

    # --- the end ------------------------------------------------------------------------

    def quit(self):
        """Closes the entries window with its close picture and the main window with its
        close box; the program must then end on its own, with status 0."""
        if self.dialog is not None:
            self.cancel_dialog()
        if self.entries is not None:
            self.x.click(self.entries, *xd.centre(*IMG_CLOSE))
            self.x.wait_gone(self.entries, "waiting for the close picture to close the entries")
            self.entries = None
        self.x.close(self.main)
        code = self.app.wait_exit(self.deadline,
                                  "waiting for the program to end after its last window closed")
        if code != 0:
            raise Failed("stavrel ended with status {}".format(code))


# --- the machine file's export ------------------------------------------------------------

def drive(export, letter):
    for item in export["drives"]:
        if item["letter"].lower() == letter:
            return item
    raise Failed("the export has no drive " + letter)


def volume(export, letter):
    return drive(export, letter)["volume"]


def entries_of(export, letter):
    return volume(export, letter).get("entries", [])


def entry_limits(export, letter, sid):
    """(limit, threshold) in bytes of the account's entry, None when it has none."""
    for entry in entries_of(export, letter):
        if entry["sid"] == sid:
            return entry["limit"], entry["threshold"]
    return None


def full_drive_name(export, letter):
    """The drive selector's entry for the drive: "c: [SYSTEM]", or "c:" without a label."""
    label = drive(export, letter).get("label", "")
    return letter + ":" + (" [" + label + "]" if label else "")


def default_scope(export):
    computer = export["computer"]
    return computer.get("domain") or computer["name"]


def accounts_on(export, letter, want):
    """The resolved accounts of the default scope with an entry on the drive for which
    want(entry) holds, as dicts of logon, name and sid."""
    scope = default_scope(export)
    found = []
    for entry in entries_of(export, letter):
        entry_scope, _, name = entry["logonName"].partition("\\")
        if (entry_scope.lower() == scope.lower() and name and entry["status"] == 0
                and want(entry)):
            found.append({"logon": entry["logonName"], "name": name, "sid": entry["sid"]})
    return found
