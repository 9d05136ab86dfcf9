#!/usr/bin/env python3
"""End-to-end check of a window program (EFHC or EFHC2) as a user meets it.

Runs the real binary under Xvfb on a pseudo-terminal, looks at a screenshot
of its window (the field, the 4:3 letterbox after a resize) and its icon,
presses real keys with xdotool and reads the closing text from the terminal:
with stdout a terminal the window closes after the flash. Also: no display,
or one that does not answer, gives one line on stderr saying what to do and
status 1, and so does a full stdout; closing the window, SIGTERM and SIGINT
end it quickly with 0, 143 and 130 and print nothing. What the window does
after the flash when stdout is no terminal: window_ending_e2e.py.

Usage: window_e2e.py PATH_TO_BINARY EFHC|EFHC2
Needs the Debian packages xvfb xdotool x11-utils imagemagick.
"""
import ctypes
import ctypes.util
import glob
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

WAIT_S = 30            # the bound on every wait for a process or a window
SETTLE_S = 3           # no longer waited: every look polls (soon, wait_until) within WAIT_S
POLL_S = 0.2           # how often a wait looks again
SCREENSHOT_S = 10      # `import` now and then hangs on a loaded machine: given up on and taken again
SIGNAL_EXIT_S = 1.0    # the program should take about 0.2 s
ENDS_AFTER_KEY_S = 5   # on a terminal: the flash (0.8 s), then the window closes, never held 10 s
ANSI_ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_until(condition, within_s=WAIT_S):
    """Asks condition until it answers something true or within_s runs out; its last answer."""
    deadline = time.monotonic() + within_s
    while True:
        answer = condition()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(POLL_S)


def soon(attempt, within_s=WAIT_S):
    """Runs attempt, a check that fails (CheckFailed) while what it looks for is not there yet, until it
    passes; once within_s has run out its failure stands. What it returns."""
    deadline = time.monotonic() + within_s
    while True:
        try:
            return attempt()
        except CheckFailed:
            if time.monotonic() >= deadline:
                raise
        time.sleep(POLL_S)


def field_soon(environment, window, directory, name, title):
    """Waits for the window to show the field; the screenshot that did."""
    def look():
        shot = Screenshot(environment, window, directory, name)
        check_field(shot, title)
        return shot
    return soon(look)


def picture_soon(environment, window, directory, name):
    """Waits for the window to show a picture (more than one colour: a window not yet drawn is blank)."""
    def look():
        shot = Screenshot(environment, window, directory, name)
        check(len({shot.pixels[i:i + 3] for i in range(0, len(shot.pixels), 3 * 7)}) > 1,
              f"{shot.path}: the window shows no picture")
        return shot
    return soon(look)


def require_tools():
    needed = {"Xvfb": "xvfb", "xdotool": "xdotool", "xprop": "x11-utils", "import": "imagemagick",
              "convert": "imagemagick"}
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        packages = " ".join(sorted({needed[tool] for tool in missing}))
        raise CheckFailed(f"missing {', '.join(missing)}: install the Debian packages {packages} "
                          "(apt-get install xvfb xdotool x11-utils imagemagick)")


class Xvfb:
    """An X server on a display number it picks itself (-displayfd), so
    parallel test runs never collide. -noreset: by default the server resets
    when its last client leaves, and a connection made during the reset is
    refused (about 1 in 60 back-to-back connections here)."""

    def __init__(self, screen="1280x1024"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = read_line_within(read_end, WAIT_S)
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb did not start (no display number within %d s)" % WAIT_S)
        self.display = ":" + number.strip()

    def stop(self):
        stop_process(self.process)


def read_line_within(fd, timeout_s):
    line = b""
    deadline = time.monotonic() + timeout_s
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            break
        chunk = os.read(fd, 64)
        if not chunk:
            break
        line += chunk
    return line.decode(errors="replace")


def stop_process(process):
    if process.poll() is None:
        process.kill()
    try:
        process.wait(timeout=WAIT_S)
    except subprocess.TimeoutExpired:
        pass


class ProgramOnTerminal:
    """The program with a pseudo-terminal as its stdin and stdout, as a user
    starts it; everything it writes there is collected."""

    def __init__(self, binary, environment, arguments=()):
        master, slave = os.openpty()
        self.process = subprocess.Popen([binary, *arguments], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                        env=environment, start_new_session=True)
        os.close(slave)
        self.master = master
        self.output = b""
        self.reader = threading.Thread(target=self._read_terminal, daemon=True)
        self.reader.start()

    def _read_terminal(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO: the program has closed the terminal
                break
            if not chunk:
                break
            self.output += chunk

    def wait(self, timeout_s):
        try:
            status = self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None
        self.reader.join(timeout=WAIT_S)
        return status

    def stderr_text(self):
        return self.process.stderr.read().decode(errors="replace") if self.process.poll() is not None else ""

    def stop(self):
        stop_process(self.process)
        self.reader.join(timeout=WAIT_S)
        os.close(self.master)


# The programs' own settings, which a user may keep in their environment: a test sets the ones it means.
PROGRAM_SETTINGS = ("LOADER_LOOK", "LOADER_PRESENTER", "LOADER_TERMINAL", "LOADER_COLOURS", "XSCREENSAVER_WINDOW")


def program_environment():
    environment = {k: v for k, v in os.environ.items() if k not in PROGRAM_SETTINGS}
    # In a sanitizer build, LeakSanitizer reports at exit what the system's
    # graphics stack keeps (libdbus, llvmpipe's generated code), which no
    # suppression by module can name; address and undefined-behaviour
    # checks stay on.
    environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return environment


def x_environment(display):
    environment = program_environment()
    environment["DISPLAY"] = display
    environment.pop("WAYLAND_DISPLAY", None)
    environment["SDL_VIDEODRIVER"] = "x11"
    return environment


def xdotool(environment, *arguments):
    result = subprocess.run(["xdotool", *arguments], env=environment, capture_output=True, text=True,
                            timeout=WAIT_S)
    check(result.returncode == 0, f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
    return result.stdout


def find_window(environment, title):
    def search():
        # xdotool gives up with BadWindow when a window goes away while it looks (an earlier run's): again.
        try:
            found = xdotool(environment, "search", "--sync", "--name", f"^{title}$").split()
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"no window named {title} within {WAIT_S} s")
        check(found, f"no window named {title}")
        return found[-1]
    return soon(search)


# ImageMagick's OpenMP threads spin for a core each: on a loaded machine one thread is quicker.
MAGICK_ONE_THREAD = {"MAGICK_THREAD_LIMIT": "1"}


class Screenshot:
    def __init__(self, environment, window, directory, name):
        path = os.path.join(directory, name + ".png")
        try:
            subprocess.run(["import", "-window", window, path], env={**environment, **MAGICK_ONE_THREAD},
                           check=True, timeout=SCREENSHOT_S, capture_output=True)
        except subprocess.TimeoutExpired:
            # A failure soon() looks again after.
            raise CheckFailed(f"no screenshot of window {window} within {SCREENSHOT_S} s")
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], env={**os.environ, **MAGICK_ONE_THREAD},
                             check=True, timeout=WAIT_S, capture_output=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        check(header is not None, f"{path}: not an 8-bit picture")
        self.path = path
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = ppm[header.end():]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def share(self, looks_right):
        count = self.width * self.height
        return sum(1 for i in range(0, count * 3, 3) if looks_right(tuple(self.pixels[i:i + 3]))) / count

    def run_in_row(self, y, looks_right):
        """The first and last column of row y that look right, or None."""
        columns = [x for x in range(self.width) if looks_right(self.at(x, y))]
        return (columns[0], columns[-1]) if columns else None

    def best_row(self, looks_right):
        """The row with most pixels that look right, and their share."""
        scores = [(sum(1 for x in range(self.width) if looks_right(self.at(x, y))), y) for y in range(self.height)]
        count, y = max(scores)
        return y, count / self.width


def near(colour, target, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


# A 6-bit DAC level becomes (level << 2) | (level >> 4) in 8 bits.
RAMP_BASE_BLUE = (0, 0, 89)   # ramp entry 39: 0,0,22
FLOOR_GREY = (85, 85, 85)     # default palette entry 8: 21,21,21


def is_ramp_blue(c):
    return c[0] <= 8 and c[1] <= 8 and c[2] >= 80


# Inside a uniform area the smooth scaling gives the exact colour; at the
# edges it blends with the neighbours.
def is_floor_grey(c):
    return c == FLOOR_GREY


def is_blended_floor_grey(c):
    return near(c, FLOOR_GREY, 8)


def is_black(c):
    return max(c) <= 8


def check_field(shot, title):
    """The screen as the program draws it in its first seconds."""
    where = f"{title} screenshot {shot.path} ({shot.width}x{shot.height})"
    if title == "EFHC":
        # The glow field: ramp blues, most still at the darkest entry.
        blue = shot.share(is_ramp_blue)
        base = shot.share(lambda c: c == RAMP_BASE_BLUE)
        check(blue >= 0.80, f"{where}: only {blue:.0%} ramp blue, expected the field (about 93%)")
        check(base >= 0.50, f"{where}: only {base:.0%} at the darkest ramp blue (0,0,89)")
    else:
        # Black, with the grey floor line at row 180 of 200.
        black = shot.share(is_black)
        check(black >= 0.70, f"{where}: only {black:.0%} black")
        floor_y, grey = shot.best_row(is_floor_grey)
        check(grey >= 0.95, f"{where}: no grey floor line (best row {floor_y} is {grey:.0%} grey)")
        expected_y = shot.height * 180.5 / 200
        check(abs(floor_y - expected_y) <= shot.height / 100 + 2,
              f"{where}: floor line at row {floor_y}, expected about {expected_y:.0f}")


def check_letterbox(shot, title):
    """After a resize to a wide window the screen keeps 4:3, centred between black bars."""
    where = f"{title} screenshot {shot.path} ({shot.width}x{shot.height})"
    expected_width = min(shot.width, shot.height * 4 / 3)
    if title == "EFHC":
        row, looks_right = shot.height // 2, is_ramp_blue
    else:
        row, looks_right = shot.best_row(is_floor_grey)[0], is_blended_floor_grey
    run = shot.run_in_row(row, looks_right)
    check(run is not None, f"{where}: nothing of the screen in row {row}")
    left, right = run
    width = right - left + 1
    check(abs(width - expected_width) <= 4, f"{where}: screen {width} wide, expected {expected_width:.0f} (4:3)")
    check(abs(left - (shot.width - right - 1)) <= 2, f"{where}: not centred (bars {left} and {shot.width - right - 1})")
    check(is_black(shot.at(left // 2, row)) and is_black(shot.at((right + shot.width) // 2, row)),
          f"{where}: the bars beside the screen are not black")


def coloured(output, code, text):
    """Whether text follows an SGR escape that sets colour code."""
    pattern = rb"\x1b\[(?:\d+;)*" + str(code).encode() + rb"(?:;\d+)*m" + re.escape(text.encode())
    return re.search(pattern, output) is not None


def check_closing_text(output, title):
    plain = ANSI_ESCAPE.sub(b"", output).decode(errors="replace")
    for line in ("Ember Forge Hidden Cairn Loader by KoRVaX! [VEXRiN]", "Seeya!"):
        check(line in plain, f"{title}: terminal output lacks {line!r}; got {plain!r}")
    for code, text in ((35, "Ember Forge"), (97, "KoRVaX! ["), (90, "V"), (37, "E"), (97, "XR"), (35, "Seeya!")):
        check(coloured(output, code, text), f"{title}: {text!r} not in colour {code}; got {output!r}")


def run_with_keys(binary, title, display, directory):
    environment = x_environment(display)
    program = ProgramOnTerminal(binary, environment)
    try:
        window = find_window(environment, title)
        field_soon(environment, window, directory, "field", title)

        xdotool(environment, "windowsize", window, "1000", "500")
        soon(lambda: check_letterbox(Screenshot(environment, window, directory, "wide"), title))

        # A modifier alone and Ctrl+Break (which X11 sends as Ctrl and
        # Pause) make no keystroke: the program goes on.
        xdotool(environment, "windowfocus", "--sync", window, "key", "shift", "key", "ctrl+Break", "key", "ctrl+Pause")
        check(program.wait(1.5) is None, f"{title} ended on Shift or Ctrl+Break")
        check_icon(environment, window, binary, title)
        xdotool(environment, "key", "a")
        status = program.wait(ENDS_AFTER_KEY_S)
        check(status is not None, f"{title} on a terminal did not end within {ENDS_AFTER_KEY_S} s of the key a "
              "(its window should close after the flash)")
        check(status == 0, f"{title} exited {status} after a key; stderr: {program.stderr_text()!r}")
        check_closing_text(program.output, title)
    finally:
        program.stop()


def window_icon(environment, window):
    """The window's _NET_WM_ICON: (width, height, [(r, g, b), ...]) of its first picture, or None."""
    result = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], env=environment,
                            capture_output=True, text=True, timeout=WAIT_S)
    found = re.search(r"_NET_WM_ICON\s*=\s*([0-9, ]+)", result.stdout)
    if not found:
        return None
    values = [int(v) for v in found.group(1).replace(",", " ").split()]
    width, height = values[0], values[1]
    argb = values[2:2 + width * height]
    return width, height, [((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in argb]


def check_icon(environment, window, binary, title):
    """The window's icon is the 64 px desktop icon's picture, pixel for pixel,
    where the build made the desktop icons (packaging/)."""
    desktop_icons = glob.glob(os.path.join(os.path.dirname(os.path.abspath(binary)), "packaging", "icons", "64x64",
                                           f"*.{title.lower()}.png"))
    if not desktop_icons:
        print(f"{title}: icon check skipped (this build made no desktop icons)", file=sys.stderr)
        return
    icon = window_icon(environment, window)
    check(icon is not None, f"{title}'s window has no icon (_NET_WM_ICON)")
    width, height, pixels = icon
    check((width, height) == (64, 64), f"{title}'s window icon is {width}x{height}, expected 64x64")
    rgb = subprocess.run(["convert", desktop_icons[0], "-depth", "8", "rgb:-"],
                         env={**os.environ, **MAGICK_ONE_THREAD}, check=True, timeout=WAIT_S,
                         capture_output=True).stdout
    expected = [tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)]
    check(pixels == expected, f"{title}'s window icon is not the picture of {desktop_icons[0]}")


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def load_x11():
    """libX11 through ctypes, with XOpenDisplay and XCloseDisplay declared."""
    library = ctypes.util.find_library("X11")
    check(library is not None, "libX11 not found (Debian: libx11-6)")
    x11 = ctypes.CDLL(library)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def ask_window_to_close(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW in a
    WM_PROTOCOLS message (xdotool here can only destroy the window)."""
    x11 = load_x11()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    check(connection, f"cannot open X display {display}")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def run_and_close_window(binary, title, display):
    environment = x_environment(display)
    program = ProgramOnTerminal(binary, environment)
    try:
        window = find_window(environment, title)
        with tempfile.TemporaryDirectory() as directory:
            field_soon(environment, window, directory, "before-close", title)
        ask_window_to_close(display, window)
        status = program.wait(SIGNAL_EXIT_S)
        check(status is not None, f"{title} still running {SIGNAL_EXIT_S} s after its window was closed")
        check(status == 0, f"{title} exited {status} when its window was closed, expected 0")
        check(program.output == b"", f"{title} wrote {program.output!r} to the terminal when its window was closed")
    finally:
        program.stop()


def run_and_signal(binary, title, display, signal_number, expected_status):
    environment = x_environment(display)
    program = ProgramOnTerminal(binary, environment)
    name = signal.Signals(signal_number).name
    try:
        window = find_window(environment, title)
        with tempfile.TemporaryDirectory() as directory:
            field_soon(environment, window, directory, "before-signal", title)
        sent = time.monotonic()
        program.process.send_signal(signal_number)
        status = program.wait(WAIT_S)
        took_s = time.monotonic() - sent
        check(status is not None, f"{title} still running {WAIT_S} s after {name}")
        check(took_s <= SIGNAL_EXIT_S, f"{title} took {took_s:.2f} s to end on {name}")
        check(status == expected_status, f"{title} exited {status} on {name}, expected {expected_status}")
        check(program.output == b"", f"{title} wrote {program.output!r} to the terminal on {name}")
    finally:
        program.stop()


def run_with_full_stdout(binary, title, display):
    """Standard output on a full disk (a "full" device made with mknod in a
    scratch directory): the closing text cannot be written, so one line on
    stderr and status 1, not a silent 0. Stdout is no terminal, so the window
    then shows the text screen until the next key."""
    directory = tempfile.mkdtemp(prefix=f"window_e2e_{title}_full_")
    try:
        full = os.path.join(directory, "full")
        try:
            os.mknod(full, 0o600 | stat.S_IFCHR, os.makedev(1, 7))
        except PermissionError:
            print(f"{title}: full-stdout check skipped (mknod needs root)", file=sys.stderr)
            return
        environment = x_environment(display)
        with open(full, "wb") as stdout:
            process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                                       env=environment, start_new_session=True)
        try:
            window = find_window(environment, title)
            field_soon(environment, window, directory, "before-key", title)
            xdotool(environment, "windowfocus", "--sync", window, "key", "a")
            # The line comes when the closing text is written, before the text screen.
            first_line = read_line_within(process.stderr.fileno(), WAIT_S)
            xdotool(environment, "windowfocus", "--sync", window, "key", "a")
            status = process.wait(timeout=WAIT_S)
            stderr_lines = (first_line + process.stderr.read().decode(errors="replace")).splitlines()
            check(status == 1, f"{title} exited {status} with stdout full, expected 1")
            check(stderr_lines == [f"{title}: cannot write the closing text: No space left on device"],
                  f"{title} with stdout full: expected one line on stderr, got {stderr_lines!r}")
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{title} did not end within {WAIT_S} s of the key a, stdout full")
        finally:
            stop_process(process)
    finally:
        shutil.rmtree(directory)


def unused_display():
    """A display number no X server here listens on."""
    number = 900
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


def run_without_display(binary, title):
    """No display, and no terminal to play in instead: one line on stderr
    saying what is missing and what to do, status 1; not a run on SDL's
    offscreen driver that nobody can see. A DISPLAY that does not answer is
    named as such."""
    nowhere = unused_display()
    cases = ((None, None, f"{title}: no display to open a window on (DISPLAY is not set): run it on a desktop"),
             ("x11", None, f"{title}: no display to open a window on (DISPLAY is not set): run it on a desktop"),
             (None, nowhere, f"{title}: cannot connect to the display (DISPLAY={nowhere}): is it running, and open "
                             "to this user?"))
    for driver, display, line_start in cases:
        environment = program_environment()
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            environment.pop(name, None)
        if driver:
            environment["SDL_VIDEODRIVER"] = driver
        if display:
            environment["DISPLAY"] = display
        where = f"{title} without a display (SDL_VIDEODRIVER {driver or 'unset'}, DISPLAY {display or 'unset'})"
        try:
            result = subprocess.run([binary], env=environment, input=b"", capture_output=True, timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{where} still running after {WAIT_S} s")
        stderr_lines = result.stderr.decode(errors="replace").splitlines()
        check(result.returncode == 1, f"{where} exited {result.returncode}, expected 1")
        check(len(stderr_lines) == 1 and stderr_lines[0].startswith(line_start),
              f"{where}: expected one line on stderr starting {line_start!r}, got {stderr_lines!r}")
        check(result.stdout == b"", f"{where} wrote {result.stdout!r} to stdout")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("EFHC", "EFHC2"):
        print(__doc__, file=sys.stderr)
        return 2
    binary, title = sys.argv[1], sys.argv[2]
    try:
        run_without_display(binary, title)
        require_tools()
        server = Xvfb()
        try:
            # Screenshots stay behind when a check fails, to look at.
            directory = tempfile.mkdtemp(prefix=f"window_e2e_{title}_")
            run_with_keys(binary, title, server.display, directory)
            shutil.rmtree(directory)
            run_and_close_window(binary, title, server.display)
            run_with_full_stdout(binary, title, server.display)
            run_and_signal(binary, title, server.display, signal.SIGTERM, 143)
            run_and_signal(binary, title, server.display, signal.SIGINT, 130)
        finally:
            server.stop()
    except (CheckFailed, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"{title}: window end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
