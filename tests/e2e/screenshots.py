#!/usr/bin/env python3
"""Takes the screenshots of the program's three windows on the demo machine, for the README:
the main window on c:, the quota entries of the default scope on c:, and the settings dialog
of an account with a limit. Runs the built executables on a private Xvfb and a temporary copy
of the demo machine; the machine copy is thrown away, nothing is saved in the program.

Usage: screenshots.py --bin BUILD/bin --out docs/screenshots
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdriver as xd  # noqa: E402
from stavrel_session import Failed, Session  # noqa: E402
import stavrel_session as ss  # noqa: E402

RUN_SECONDS = 60


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder holding stavrel and stavrel-machine")
    parser.add_argument("--out", required=True, help="folder for the PNG files")
    args = parser.parse_args()

    bindir = os.path.abspath(args.bin)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    work = xd.make_workdir("stavrel-screenshots-")
    deadline = xd.Deadline(RUN_SECONDS)
    x = xd.X(deadline)
    app = None
    try:
        machine = xd.Machine(bindir, work)
        demo = machine.export()
        # Well inside its limit, so that the dialog shows every figure.
        shown = ss.accounts_on(demo, "c", lambda e: 0 < e["used"] < e["limit"])
        if not shown:
            raise Failed("the demo machine has no account within a limit on c:")

        with xd.Xvfb(work):
            app = xd.App(bindir, machine.path, work)
            try:
                session = Session(x, app, machine, deadline)
                shoot(x, session.wait_main(), out, "main-window.png")
                shoot(x, session.open_entries(ss.full_drive_name(demo, "c")), out,
                      "entries-window.png")
                shoot(x, session.open_row_of(shown[0]["name"]), out, "settings-dialog.png")
                session.quit()
            except BaseException:
                x.screenshot_root(os.path.join(work, "screen-at-failure.png"))
                raise
            finally:
                app.stop()
        shutil.rmtree(work, ignore_errors=True)
        return 0
    except (xd.DriverError, Failed) as failure:
        print("screenshots: {}".format(failure), file=sys.stderr)
        if app is not None:
            print("stavrel's output:\n" + app.output(), file=sys.stderr)
        print("work folder kept: " + work, file=sys.stderr)
        return 1


def shoot(x, window, out, name):
    path = os.path.join(out, name)
    x.screenshot(window, path)
    print("wrote " + os.path.relpath(path))


if __name__ == "__main__":
    sys.exit(main())
