"""Drives the real stavrel executable through an X server, as a person at the keyboard would.

Shared by the end-to-end test (quota_edit_e2e.py) and the screenshot script
(scripts/screenshots). Needs Xvfb (each run starts a private one, see Xvfb below), xdotool for
input and window look-ups, xwininfo and xprop, and ImageMagick's import for screenshots. No window
manager is needed: windows are addressed by their X id, focused with XSetInputFocus (xdotool
windowfocus) and closed with the WM_DELETE_WINDOW message a window manager would send.

Positions inside a window are given in twips (15 to a pixel), as the window layouts are
drawn; every wait polls a condition against a deadline.
"""

import ctypes
import ctypes.util
import json
import os
import re
import secrets
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

TWIPS_PER_PIXEL = 15
POLL_SECONDS = 0.05
STEP_SECONDS = 15  # the longest any one window or stored value is waited for


class DriverError(Exception):
    """A step of the drive failed: a window did not come or go, a tool failed."""


def px(twips):
    return round(twips / TWIPS_PER_PIXEL)


def centre(left, top, width, height):
    """The centre of a control's rectangle in twips, as a pixel position in its window."""
    return px(left + width / 2), px(top + height / 2)


def _whole_name_pattern(name):
    """An extended regular expression (as xdotool takes) matching exactly `name`."""
    return "^" + "".join("\\" + c if c in _ERE_SPECIAL else c for c in name) + "$"


_ERE_SPECIAL = set(".[]()*+?{}|^$\\")


class Deadline:
    """One time budget shared by every wait of a run, so the whole run stays bounded."""

    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return self.end - time.monotonic()

    def check(self, what):
        if self.left() <= 0:
            raise DriverError("out of time while " + what)

    def step(self, seconds=None):
        """A shorter budget for one wait, within this one, so that a step that never ends
        is named long before the whole run is out of time."""
        step = Deadline(0)
        step.end = min(self.end, time.monotonic() + (seconds or STEP_SECONDS))
        return step


class Xvfb:
    """A private virtual X server for one run, in a context: DISPLAY and XAUTHORITY point at it
    inside, and it is stopped on the way out. The server picks a free display number itself
    (-displayfd), so runs side by side never collide, and admits only clients holding the
    run's own cookie."""

    def __init__(self, workdir, size="1280x800x24"):
        self.workdir = workdir
        self.size = size
        self.proc = None
        self._log = None
        self._saved = {}

    def __enter__(self):
        auth = os.path.join(self.workdir, "Xauthority")
        _write_xauthority(auth, secrets.token_bytes(16))
        read_end, write_end = os.pipe()
        self._log = open(os.path.join(self.workdir, "Xvfb.log"), "w")
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-auth", auth, "-screen", "0", self.size,
                 "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=self._log, start_new_session=True)
        except FileNotFoundError:
            os.close(read_end)
            raise DriverError("Xvfb is missing (Debian package xvfb)")
        finally:
            os.close(write_end)
        number = self._read_display(read_end)
        for var, value in (("DISPLAY", ":" + number), ("XAUTHORITY", auth)):
            self._saved[var] = os.environ.get(var)
            os.environ[var] = value
        return self

    def __exit__(self, *exc):
        for var, value in self._saved.items():
            if value is None:
                os.environ.pop(var, None)
            else:
                os.environ[var] = value
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()
        return False

    def _read_display(self, read_end):
        # The server writes its display number once it accepts connections.
        data = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            end = time.monotonic() + 15
            while not data.endswith(b"\n"):
                if time.monotonic() > end or self.proc.poll() is not None:
                    raise DriverError("Xvfb did not start; see " +
                                      os.path.join(self.workdir, "Xvfb.log"))
                ready, _, _ = select.select([pipe], [], [], 0.1)
                if ready:
                    chunk = pipe.read(64)
                    if not chunk:
                        continue
                    data += chunk
        return data.decode().strip()


def _write_xauthority(path, cookie):
    """An Xauthority file of one MIT-MAGIC-COOKIE-1 entry for any host and display number
    (family FamilyWild, empty display number), as Xlib and the server read it."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    entry = struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + \
        counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(entry)


class X:
    """The X server in DISPLAY, reached through xdotool and a little of libX11."""

    def __init__(self, deadline):
        self.deadline = deadline
        self._x11 = None

    def xdotool(self, *args, check=True):
        try:
            done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                                  timeout=max(1.0, min(10.0, self.deadline.left())))
        except FileNotFoundError:
            raise DriverError("xdotool is missing (Debian package xdotool)")
        except subprocess.TimeoutExpired:
            raise DriverError("xdotool " + " ".join(map(str, args)) + " did not return")
        if check and done.returncode != 0:
            raise DriverError("xdotool {} failed: {}".format(" ".join(map(str, args)),
                                                             done.stderr.strip()))
        return done.stdout

    def find(self, name, pid=None):
        """Visible top-level windows whose whole name is `name` (a literal text)."""
        return self.find_matching(_whole_name_pattern(name), pid)

    def find_matching(self, pattern, pid=None):
        """Visible top-level windows whose name matches the extended regular expression."""
        args = ["search", "--onlyvisible"]
        if pid is not None:
            # Without --all, xdotool takes the windows matching either condition.
            args += ["--all", "--pid", pid]
        out = self.xdotool(*args, "--name", pattern, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, name, app=None):
        """Waits until exactly one visible window carries `name`; returns its id."""
        return self.wait_window_matching(_whole_name_pattern(name), app,
                                         "waiting for the window " + repr(name))

    def wait_window_matching(self, pattern, app=None, what=None):
        what = what or "waiting for a window named like " + repr(pattern)
        step = self.deadline.step()
        while True:
            if app is not None:
                app.check_running(what)
            found = self.find_matching(pattern, app.pid if app is not None else None)
            if len(found) == 1:
                return found[0]
            if len(found) > 1:
                raise DriverError("{} windows named like {!r}".format(len(found), pattern))
            step.check(what)
            time.sleep(POLL_SECONDS)

    def wait_gone(self, window, what):
        step = self.deadline.step()
        while self.is_viewable(window):
            step.check(what)
            time.sleep(POLL_SECONDS)

    def is_viewable(self, window):
        """False once the window is unmapped or destroyed."""
        done = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                              timeout=10)
        return done.returncode == 0 and "IsViewable" in done.stdout

    def name_of(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def icon_sizes(self, window):
        """The sizes, as (width, height), of the icons the window offers the window manager
        (_NET_WM_ICON); empty when it offers none."""
        done = subprocess.run(["xprop", "-id", str(window), "_NET_WM_ICON"], capture_output=True,
                              text=True, timeout=10)
        return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", done.stdout)]

    def focus(self, window):
        """Gives the window the keyboard focus and waits until the server reports it."""
        while True:
            self.xdotool("windowraise", window, check=False)
            self.xdotool("windowfocus", window, check=False)
            if self.xdotool("getwindowfocus", check=False).strip() == str(window):
                # Qt activates the window on the FocusIn event; let it arrive before typing.
                time.sleep(POLL_SECONDS)
                return
            self.deadline.check("focusing window {}".format(window))
            time.sleep(POLL_SECONDS)

    def key(self, window, *keys):
        """Presses keys (xdotool names: alt+n, Return, ctrl+a) into the focused window."""
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", "--delay", "30", *keys)

    def type(self, window, text):
        self.focus(window)
        self.xdotool("type", "--clearmodifiers", "--delay", "20", text)

    def click(self, window, x, y, repeat=1):
        """Clicks the left button at pixel (x, y) of the window's client area."""
        self.focus(window)
        self.xdotool("mousemove", "--window", window, x, y)
        self.xdotool("click", "--repeat", repeat, "--delay", "80", 1)

    def replace_text(self, window, x, y, text):
        """Clicks into a text box, selects what it holds and types `text` over it."""
        self.click(window, x, y)
        self.key(window, "ctrl+a")
        self.type(window, text)

    def close(self, window):
        """Asks the window to close, as the close box of its title bar would."""
        x11 = self._libx11()
        display = x11.XOpenDisplay(None)
        if not display:
            raise DriverError("cannot open the X display " + os.environ.get("DISPLAY", ""))
        try:
            event = _XEvent()
            event.xclient.type = _CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", False)
            event.xclient.format = 32
            event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
            event.xclient.data[1] = 0  # CurrentTime
            if not x11.XSendEvent(display, window, False, 0, ctypes.byref(event)):
                raise DriverError("cannot send WM_DELETE_WINDOW to window {}".format(window))
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def screenshot(self, window, path):
        """Saves the window's client area as a PNG once two grabs in a row agree, so that a
        repaint still under way after the raise is not caught half done."""
        self.xdotool("windowraise", window, check=False)
        previous = None
        while True:
            # Without the date chunks the same picture gives the same bytes.
            done = subprocess.run(["import", "-window", str(window), "-strip", "-define",
                                   "png:exclude-chunk=date,time", "png:-"],
                                  capture_output=True, timeout=30)
            if done.returncode != 0:
                raise DriverError("import failed: " + done.stderr.decode(errors="replace"))
            if done.stdout == previous:
                break
            previous = done.stdout
            self.deadline.check("taking a screenshot of window {}".format(window))
            time.sleep(0.2)
        with open(path, "wb") as out:
            out.write(done.stdout)

    def screenshot_root(self, path):
        subprocess.run(["import", "-window", "root", "png:" + str(path)],
                       capture_output=True, timeout=30)

    def _libx11(self):
        if self._x11 is None:
            x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XInternAtom.restype = ctypes.c_ulong
            x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_long, ctypes.POINTER(_XEvent)]
            x11.XFlush.argtypes = [ctypes.c_void_p]
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            self._x11 = x11
        return self._x11


_CLIENT_MESSAGE = 33


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


class Machine:
    """A temporary copy of the demo machine, read back through stavrel-machine export."""

    def __init__(self, bindir, workdir):
        self.tool = os.path.join(bindir, "stavrel-machine")
        self.path = os.path.join(workdir, "machine.db")
        self._run("demo", self.path)

    def export(self):
        return json.loads(self._run("export", self.path))

    def _run(self, *args):
        try:
            done = subprocess.run([self.tool, *args], capture_output=True, text=True, timeout=30)
        except FileNotFoundError:
            raise DriverError(self.tool + " is missing: build the target stavrel-machine")
        if done.returncode != 0:
            raise DriverError("stavrel-machine {} failed ({}): {}".format(
                " ".join(args), done.returncode, done.stderr.strip()))
        return done.stdout


class App:
    """The stavrel executable running as a separate process on a machine file."""

    def __init__(self, bindir, machine_path, workdir):
        exe = os.path.join(bindir, "stavrel")
        if not os.access(exe, os.X_OK):
            raise DriverError(exe + " is missing: build the target stavrel")
        env = dict(os.environ)
        # Keep the run away from the user's own files and settings.
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            env[var] = os.path.join(workdir, sub)
            os.makedirs(env[var], mode=0o700, exist_ok=True)
        env.update(STAVREL_MACHINE=machine_path, QT_QPA_PLATFORM="xcb",
                   QT_XCB_GL_INTEGRATION="none", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        # A sanitizer build reports leaks at exit; those of system libraries are not ours.
        suppressions = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), suppressions]))
        env.pop("QT_QPA_PLATFORMTHEME", None)
        env.pop("QT_SCALE_FACTOR", None)
        self.log_path = os.path.join(workdir, "stavrel.log")
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen([exe], env=env, stdout=self._log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        self.pid = self.proc.pid

    def check_running(self, what):
        code = self.proc.poll()
        if code is not None:
            raise DriverError("stavrel ended (status {}) while {}; its output:\n{}".format(
                code, what, self.output()))

    def wait_exit(self, deadline, what):
        while self.proc.poll() is None:
            deadline.check(what)
            time.sleep(POLL_SECONDS)
        return self.proc.returncode

    def output(self):
        if not self._log.closed:
            self._log.flush()
        with open(self.log_path) as log:
            return log.read()

    def stop(self):
        """Ends the process (and anything it started) if it is still running."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=3)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
        self._log.close()


def make_workdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)
