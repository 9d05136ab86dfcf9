#!/usr/bin/env python3
"""End-to-end check of EFHC or EFHC2 as a screensaver hack, under Xvfb.

The test makes a host window itself, as XScreenSaver's daemon or its settings
preview does, and runs the real program into it: --window-id draws the field
(pixels checked), a resize re-fits with 4:3 bars, XScreenSaver's preview size
shows the letterbox, keys do nothing, --fps puts a white reading in the lower
left corner, SIGSTOP/SIGCONT and an unmapped and mapped window carry on, SIGTERM ends it within 1 s with 0,
XSCREENSAVER_WINDOW in decimal (as xsecurelock writes it) and in hex beside
--root work, and a destroyed window ends it with 0 and nothing on stderr.

Usage: saver_e2e.py PATH_TO_BINARY EFHC|EFHC2
Needs the Debian packages xvfb xdotool x11-utils imagemagick.
"""
import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# The window test's Xvfb, screenshot and check helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from window_e2e import (CheckFailed, Screenshot, Xvfb, check, check_field, check_letterbox, load_x11,  # noqa: E402
                        program_environment, require_tools, soon, stop_process, xdotool, WAIT_S)

# Given a wrong reaction to keys or a pause (ending, or no longer drawing) to show before the next look.
REACTION_S = 1.5
SIGTERM_EXIT_S = 1.0
PREVIEW_SIZE = (554, 311)  # XScreenSaver's settings preview


class HostWindow:
    """A plain X window made through libX11, mapped, as a host makes one; it
    lives as long as this connection."""

    def __init__(self, display, width, height):
        x = load_x11()
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapWindow", "XUnmapWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        self.connection = x.XOpenDisplay(display.encode())
        check(self.connection, f"cannot open X display {display}")
        root = x.XDefaultRootWindow(self.connection)
        # White until drawn into, so an undrawn window cannot pass for bars or the field.
        self.window = x.XCreateSimpleWindow(self.connection, root, 0, 0, width, height, 0, 0, 0xFFFFFF)
        x.XMapWindow(self.connection, self.window)
        x.XSync(self.connection, 0)

    def set_mapped(self, mapped):
        (self.x.XMapWindow if mapped else self.x.XUnmapWindow)(self.connection, self.window)
        self.x.XSync(self.connection, 0)

    def resize(self, width, height):
        self.x.XResizeWindow(self.connection, self.window, width, height)
        self.x.XSync(self.connection, 0)

    def destroy(self):
        self.x.XDestroyWindow(self.connection, self.window)
        self.x.XSync(self.connection, 0)

    def close(self):
        self.x.XCloseDisplay(self.connection)


def hack_environment(display, xscreensaver_window=None):
    environment = program_environment()
    environment["DISPLAY"] = display
    environment.pop("WAYLAND_DISPLAY", None)
    environment.pop("XSCREENSAVER_WINDOW", None)
    if xscreensaver_window is not None:
        environment["XSCREENSAVER_WINDOW"] = xscreensaver_window
    return environment


class Hack:
    def __init__(self, binary, environment, arguments):
        self.process = subprocess.Popen([binary, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)

    def check_running(self, what):
        if self.process.poll() is not None:
            raise CheckFailed(f"{what}: ended with {self.process.returncode}: {self.process.stderr.read()!r}")

    def end_with(self, signal_number, within_s):
        """Sends the signal; the exit status, the seconds it took, stdout and stderr."""
        start = time.monotonic()
        self.process.send_signal(signal_number)
        try:
            status = self.process.wait(timeout=within_s + WAIT_S)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"still running {within_s + WAIT_S} s after signal {signal_number}")
        took = time.monotonic() - start
        return status, took, self.process.stdout.read(), self.process.stderr.read()

    def stop(self):
        stop_process(self.process)


# A sanitizer build warns once that the session's co-thread switches stacks
# with swapcontext (the core tells ASan of each switch): not the program's output.
ASAN_SWAPCONTEXT_WARNING = re.compile(rb"^==\d+==WARNING: ASan doesn't fully support makecontext/swapcontext.*\n?", re.M)


def program_stderr(err):
    return ASAN_SWAPCONTEXT_WARNING.sub(b"", err)


def shoot(environment, window, directory, name):
    return Screenshot(environment, str(window), directory, name)


def check_ends_on_sigterm(hack, what):
    status, took, out, err = hack.end_with(signal.SIGTERM, SIGTERM_EXIT_S)
    err = program_stderr(err)
    check(status == 0, f"{what}: SIGTERM gave exit status {status}, expected 0 (stderr: {err!r})")
    check(took <= SIGTERM_EXIT_S, f"{what}: took {took:.2f} s to end after SIGTERM, expected within {SIGTERM_EXIT_S} s")
    check(out == b"" and err == b"", f"{what}: printed {out!r} / {err!r}, expected nothing")


def check_fps_corner(shot, what):
    """White text on a black box in the lower left corner."""
    corner = [shot.at(x, y) for y in range(shot.height - 40, shot.height) for x in range(0, 120)]
    white = sum(1 for c in corner if min(c) >= 240)
    black = sum(1 for c in corner if max(c) <= 8)
    check(white >= 40 and black >= 400, f"{what} {shot.path}: no FPS reading in the lower left corner "
          f"({white} white, {black} black pixels)")


def field_soon(hack, environment, window, directory, name, title, what):
    """Waits for the field in the window, the hack running throughout; the screenshot that showed it."""
    def look():
        hack.check_running(what)
        shot = shoot(environment, window, directory, name)
        check_field(shot, title)
        return shot
    return soon(look)


def saver_in_window_id(binary, title, display, directory):
    environment = hack_environment(display)
    host = HostWindow(display, 640, 480)
    hack = Hack(binary, environment, ["--root", "--window-id", hex(host.window), "--fps"])
    try:
        def field_and_fps():
            hack.check_running(f"{title} --window-id")
            shot = shoot(environment, host.window, directory, "window-id")
            check_fps_corner(shot, "--fps")
            # The reading covers a corner of the field: check the field above it.
            check_field(shot, title)
        soon(field_and_fps)

        host.resize(960, 360)
        soon(lambda: check_letterbox(shoot(environment, host.window, directory, "resized"), title))

        host.resize(*PREVIEW_SIZE)
        soon(lambda: check_letterbox(shoot(environment, host.window, directory, "preview"), title))

        # Keys and clicks are the host's: the saver goes on drawing the field.
        host.resize(640, 480)
        xdotool(environment, "mousemove", "--window", str(host.window), "100", "100")
        for key in ("space", "Return", "Escape", "ctrl+c"):
            xdotool(environment, "key", "--window", str(host.window), key)
        xdotool(environment, "click", "--window", str(host.window), "1")
        time.sleep(REACTION_S)
        field_soon(hack, environment, host.window, directory, "after-keys", title, f"{title} after keys and a click")

        # Stopped and continued: it carries on drawing.
        hack.process.send_signal(signal.SIGSTOP)
        time.sleep(REACTION_S)
        hack.process.send_signal(signal.SIGCONT)
        field_soon(hack, environment, host.window, directory, "after-sigcont", title,
                   f"{title} after SIGSTOP and SIGCONT")

        # Unmapped it waits; mapped again it draws everything anew.
        host.set_mapped(False)
        time.sleep(REACTION_S)
        host.set_mapped(True)
        field_soon(hack, environment, host.window, directory, "mapped-again", title,
                   f"{title} after its window was unmapped and mapped")

        check_ends_on_sigterm(hack, f"{title} --window-id")
    finally:
        hack.stop()
        host.close()


def saver_in_variable(binary, title, display, directory, arguments, as_text):
    host = HostWindow(display, 640, 480)
    environment = hack_environment(display, as_text(host.window))
    hack = Hack(binary, environment, arguments)
    what = f"{title} {' '.join(arguments)} with XSCREENSAVER_WINDOW={as_text(host.window)}"
    try:
        field_soon(hack, environment, host.window, directory, "variable", title, what)
        check_ends_on_sigterm(hack, what)
    finally:
        hack.stop()
        host.close()


def saver_window_destroyed(binary, title, display):
    environment = hack_environment(display)
    host = HostWindow(display, 640, 480)
    hack = Hack(binary, environment, ["--window-id", str(host.window)])
    try:
        with tempfile.TemporaryDirectory() as directory:
            field_soon(hack, environment, host.window, directory, "before-destroyed", title,
                       f"{title} before its window was destroyed")
        host.destroy()
        try:
            status = hack.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{title}: still running {WAIT_S} s after its window was destroyed")
        err = program_stderr(hack.process.stderr.read())
        check(status == 0 and err == b"", f"{title}: a destroyed window gave exit {status}, stderr {err!r}; "
              "expected 0 and nothing")
    finally:
        hack.stop()
        host.close()


def saver_server_gone(binary, title):
    """The X server killed mid-run (the session ended): one line of ours, not Xlib's two, and 1."""
    server = Xvfb()
    host = HostWindow(server.display, 640, 480)
    hack = Hack(binary, hack_environment(server.display), ["--window-id", str(host.window)])
    try:
        with tempfile.TemporaryDirectory() as directory:
            field_soon(hack, hack_environment(server.display), host.window, directory, "before-server-gone", title,
                       f"{title} before the X server went away")
        server.stop()
        try:
            status = hack.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{title}: still running {WAIT_S} s after the X server went away")
        lines = program_stderr(hack.process.stderr.read()).decode(errors="replace").splitlines()
        check(status == 1 and lines == [f"{title}: lost the connection to the display"],
              f"{title} when the X server went away: exit {status}, stderr {lines}; expected 1 and our one line")
    finally:
        # The host's connection is left unclosed: closing it on a dead server would end this script.
        hack.stop()
        server.stop()


def bad_window(binary, title, display):
    """A window id that names nothing: one line on stderr, exit 1."""
    result = subprocess.run([binary, "--window-id", "0x7ffffff"], env=hack_environment(display),
                            capture_output=True, timeout=WAIT_S)
    lines = program_stderr(result.stderr).decode(errors="replace").splitlines()
    check(result.returncode == 1 and len(lines) == 1, f"{title} --window-id 0x7ffffff: exit {result.returncode}, "
          f"stderr {lines}; expected 1 and one line")


def input_only_window(binary, title, display):
    """A window nothing can be drawn in (input-only): one line on stderr, exit 1, not a quiet 0."""
    x = load_x11()
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateWindow.restype = ctypes.c_ulong
    x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                ctypes.c_ulong, ctypes.c_void_p]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    connection = x.XOpenDisplay(display.encode())
    check(connection, f"cannot open X display {display}")
    input_only = 2  # X.h's InputOnly; depth 0 and CopyFromParent's visual, as such a window has
    window = x.XCreateWindow(connection, x.XDefaultRootWindow(connection), 0, 0, 640, 480, 0, 0, input_only,
                             None, 0, None)
    x.XMapWindow(connection, window)
    x.XSync(connection, 0)
    try:
        result = subprocess.run([binary, "--window-id", str(window)], env=hack_environment(display),
                                capture_output=True, timeout=WAIT_S)
    finally:
        x.XCloseDisplay(connection)
    lines = program_stderr(result.stderr).decode(errors="replace").splitlines()
    check(result.returncode == 1 and len(lines) == 1 and "input-only" in lines[0],
          f"{title} in an input-only window: exit {result.returncode}, stderr {lines}; expected 1 and one line")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("EFHC", "EFHC2"):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    binary, title = os.path.abspath(sys.argv[1]), sys.argv[2]
    require_tools()
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory() as directory:
            saver_in_window_id(binary, title, xvfb.display, directory)
            saver_in_variable(binary, title, xvfb.display, directory, [], lambda w: str(w))
            saver_in_variable(binary, title, xvfb.display, directory, ["-root"], lambda w: hex(w))
            saver_window_destroyed(binary, title, xvfb.display)
            bad_window(binary, title, xvfb.display)
            input_only_window(binary, title, xvfb.display)
        saver_server_gone(binary, title)
    except CheckFailed as failure:
        print(f"saver_e2e {title}: FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        xvfb.stop()
    print(f"saver_e2e {title}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
