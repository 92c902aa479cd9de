#!/usr/bin/env python3
"""End-to-end run of the real program: the built stavrel executable, as a separate process on
a temporary copy of the demo machine, driven through an X server with clicks and keys.

The administrator's road: the main window comes up (with the application icon); new defaults for c: typed into the main window and saved with
Set New Defaults (Alt+N); the quota entries window opened (Alt+Q); the rows walked with the
arrow keys, each opened with the properties picture, until the account without a limit is
found; "Limit disk space to" chosen (Alt+L), a limit and a warning level typed and confirmed
with Enter; both windows closed, which ends the program. The machine file, exported before
and after, must differ in exactly those values.

Usage: quota_edit_e2e.py --bin BUILD/bin [--keep]. It runs on a private Xvfb of its own,
never on the desktop in DISPLAY, and takes at most about a minute. Exit status 0 passed,
1 failed (the work folder, with a screenshot of the screen and the program's output, is kept
and named), 77 skipped (a tool is missing).
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdriver as xd  # noqa: E402
from stavrel_session import MB, Failed, Session  # noqa: E402
import stavrel_session as ss  # noqa: E402

RUN_SECONDS = 50

NEW_DEFAULT_LIMIT_MB = 123
NEW_DEFAULT_THRESHOLD_MB = 100
NEW_LIMIT_MB = 300
NEW_WARNING_MB = 250


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder holding stavrel and stavrel-machine")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo", "xprop", "import")
               if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing) +
              " (Debian packages xvfb, xdotool, x11-utils, imagemagick)")
        return 77

    bindir = os.path.abspath(args.bin)
    work = xd.make_workdir("stavrel-e2e-")
    deadline = xd.Deadline(RUN_SECONDS)
    x = xd.X(deadline)
    app = None
    passed = False
    try:
        machine = xd.Machine(bindir, work)
        before = machine.export()
        target = pick_account(before)
        check_demo_differs(before, target)
        print("account to edit: " + target["logon"])

        with xd.Xvfb(work):
            app = xd.App(bindir, machine.path, work)
            try:
                session = Session(x, app, machine, deadline)
                session.check_window_icon(session.wait_main())
                session.save_defaults("c", NEW_DEFAULT_LIMIT_MB, NEW_DEFAULT_THRESHOLD_MB)
                session.open_entries(ss.full_drive_name(before, "c"))
                session.open_row_of(target["name"])
                session.set_limit("c", target["sid"], NEW_LIMIT_MB, NEW_WARNING_MB)
                session.quit()
            except BaseException:
                x.screenshot_root(os.path.join(work, "screen-at-failure.png"))
                raise
            finally:
                app.stop()

        after = machine.export()
        check_changes(before, after, target)
        passed = True
        print("PASS: new defaults on c: and a new limit for {} saved; nothing else changed"
              .format(target["logon"]))
        return 0
    except (xd.DriverError, Failed) as failure:
        print("FAIL: {}".format(failure))
        if app is not None:
            print("stavrel's output:\n" + app.output())
        print("work folder kept: " + work)
        return 1
    finally:
        if passed and not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def pick_account(export):
    """An account of the default scope with an entry on c: but no limit, so that the dialog
    opens on "Do not limit disk usage" and the limit has to be chosen."""
    found = ss.accounts_on(export, "c", lambda entry: entry["limit"] < 0)
    if not found:
        raise Failed("the demo machine has no resolved account without a limit on c:")
    return found[0]


def check_demo_differs(before, target):
    """The new values must differ from the old, or the run would prove nothing."""
    c = ss.volume(before, "c")
    if c["defaultLimit"] == NEW_DEFAULT_LIMIT_MB * MB or \
            c["defaultThreshold"] == NEW_DEFAULT_THRESHOLD_MB * MB:
        raise Failed("the demo machine already holds the new defaults for c:")
    if ss.entry_limits(before, "c", target["sid"]) == (NEW_LIMIT_MB * MB, NEW_WARNING_MB * MB):
        raise Failed("the demo machine already holds the new limit for " + target["logon"])


def flatten(value, path=""):
    """Every leaf of a JSON value under a path; list items of objects are keyed by their
    identity (a drive's letter, an entry's SID...) rather than position, so that a changed
    value shows as one changed leaf."""
    leaves = {}
    if isinstance(value, dict):
        for key, item in value.items():
            leaves.update(flatten(item, "{}/{}".format(path, key)))
    elif isinstance(value, list):
        names = [identity(item, position) for position, item in enumerate(value)]
        if len(set(names)) != len(names):  # no identity of their own: by position
            names = [str(position) for position in range(len(value))]
        for name, item in zip(names, value):
            leaves.update(flatten(item, "{}[{}]".format(path, name)))
    else:
        leaves[path] = value
    return leaves


def identity(item, position):
    if isinstance(item, dict):
        for key in ("letter", "sid", "name", "code", "operation"):
            if key in item and isinstance(item[key], (str, int)):
                return "{}={}".format(key, item[key])
    return str(position)


def check_changes(before, after, target):
    old, new = flatten(before), flatten(after)
    changed = {path for path in old.keys() | new.keys() if old.get(path) != new.get(path)}
    c = "/drives[letter={}]/volume".format(ss.drive(before, "c")["letter"])
    account = "{}/entries[sid={}]".format(c, target["sid"])
    expected = {
        c + "/defaultLimit": NEW_DEFAULT_LIMIT_MB * MB,
        c + "/defaultThreshold": NEW_DEFAULT_THRESHOLD_MB * MB,
        account + "/limit": NEW_LIMIT_MB * MB,
        account + "/threshold": NEW_WARNING_MB * MB,
    }
    problems = []
    for path, value in expected.items():
        if new.get(path) != value:
            problems.append("{}: expected {!r}, found {!r}".format(path, value, new.get(path)))
    for path in sorted(changed - expected.keys()):
        problems.append("{} changed: {!r} -> {!r}".format(path, old.get(path), new.get(path)))
    if problems:
        raise Failed("the machine file does not hold exactly the new values:\n  " +
                     "\n  ".join(problems))


if __name__ == "__main__":
    sys.exit(main())
