#!/usr/bin/env python3
"""EFHC.exe and EFHC.scr under wine64 on Xvfb, as a Windows user meets them.

- Bad lines get one line on stderr and status 2; /? is the help; EFHC.com
  (the console twin cmd picks for "EFHC") answers the same, and so does
  a .scr on a path longer than MAX_PATH. Started by "start /wait" with no
  console, a bad line is a message box and the status still 2.
- The .exe and .scr are GUI programs, the .com a console one; each icon
  drawn by LoadImage/DrawIconEx is the desktop icon's PNG; each .scr has
  its name as string 1 (Screen Saver Settings' list); the version resource
  has the licence's copyright line.
- The window of EFHC.exe --seed N shows exactly loader-capture's frames of
  that seed (recovered from screenshots where the sharp scaler shows a source
  pixel alone), at later and later times; a lone Shift changes nothing; a key
  brings the credits into the window (and to stdout) and the next key ends it
  with 0.
- With --look crt a 1440x1080 window shows scan lines (the field's rows dark
  between bright lines) at the plain look's brightness; a 640x480 one, with
  LOADER_LOOK=crt, shows loader-capture's plain frames and says once on
  stderr that it falls back.
- /c's dialog stores a changed value and the CRT look under
  HKCU\\Software\\EFHC loaders; EFHC.scr /s then covers the screen in scan
  lines (the stored look outweighs LOADER_LOOK) and ends on a mouse move;
  the dialog opens centred (with /c:HWND over that window), and at 150%
  (LogPixels 144) half as large again; EFHC2's warning for 0 minutes bears
  EFHC2's name;
  /p HWND makes one
  visible child (with WS_EX_NOPARENTNOTIFY) covering the client area of a window made by our own helper
  (Wine does not draw another process's child, so the window is checked, not
  its picture) and ends within 2 s of that window's destruction.

Every wait polls with a deadline. WINEPREFIX names the prefix: best a new
one, which the first program here then makes under the test's Xvfb
(tools/check_windows.sh runs its other checks in it afterwards); its server
must be one this test may wait out.

Exit status: 0 passed, 1 failed, 3 Wine opened no window at all (nothing
was tested: tools/check_windows.sh tries once more in a new prefix).

Usage: win32_e2e.py WINDOWS_BUILD_DIR LOADER_CAPTURE WINE64
(the desktop icons are those of LOADER_CAPTURE's build, packaging/icons).
Needs xvfb, xdotool, x11-utils and imagemagick.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

# The sharp scaler's taps, as the window's presenter test works them out.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from presenter_e2e import taps  # noqa: E402
from window_e2e import RAMP_BASE_BLUE, CheckFailed, Xvfb, check  # noqa: E402
from crt_e2e import FALLBACK_LINE, linear  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "programs"))
from make_ico import read_png  # noqa: E402

LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "LICENSE")
WAIT_S = 120            # the bound on every wait for wine, a window or an exit (a loaded machine has taken 60)
PREVIEW_END_S = 2       # /p ends this soon after its parent goes
SEED = 5
RATE_HZ = 60            # Xvfb's refresh as Wine reports it
CAPTURE_S = 60          # virtual time covered by the reference frames
SHOTS = 3
STRANGE_SHOTS = 4       # screenshots in a row that may be none of the run's frames
SOURCE = (320, 200)
WINDOW = (640, 480)
SCREEN = (1600, 1200)   # room for a 1440x1080 window
CRT_WINDOW = (1440, 1080)
ICON_SIZES = (16, 32, 48, 256)  # BMP entries and a PNG one
ICON_SLACK = 2          # 8-bit levels an icon drawn by Windows may differ from its PNG
APP_ID_PREFIX = "org.example.efhc_loaders"
GUI, CONSOLE = 2, 3     # a PE file's IMAGE_SUBSYSTEM_WINDOWS_GUI / _CUI
LONG_PATH = 280         # characters, past MAX_PATH's 260
HIGH_DPI = 144          # 150%


class WineWithoutWindows(CheckFailed):
    """Wine opened no window of our helper's before anything was tested."""


def poll(what, condition, timeout_s=WAIT_S, every_s=0.2):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(every_s)
    raise CheckFailed(f"{what}: not within {timeout_s} s")


class Session:
    def __init__(self, build, capture, wine, directory):
        self.build, self.capture, self.wine, self.directory = build, capture, wine, directory
        self.xvfb = self.keeper = self.keeper_log = None
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        wine, directory = self.wine, self.directory
        self.xvfb = Xvfb(f"{SCREEN[0]}x{SCREEN[1]}")
        # No menu entries or icons in the user's own desktop for what the prefix holds; no
        # offer to install Wine Mono or Gecko, a dialog over the screen under test.
        self.env = dict(os.environ, DISPLAY=self.xvfb.display, WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d")
        self.env.pop("WAYLAND_DISPLAY", None)
        # Wine's desktop process belongs to the prefix's server and keeps the
        # display it started on (none, for the console programs run before):
        # once that server has gone, the first window here starts one on Xvfb.
        # A window of our helper then keeps the server and its desktop up for
        # the whole test: a server that shuts down between two programs (3 s
        # after the last one) can take the next one's desktop with it.
        self.wineserver = os.path.join(os.path.dirname(wine), "wineserver")
        # A new prefix goes on setting itself up after its first program has
        # ended, and a window made meanwhile can fail to open: make it (or
        # bring it up to date) first and wait until all of that has finished.
        subprocess.run([wine, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=3 * WAIT_S)
        subprocess.run([self.wineserver, "-w"], env=self.env, timeout=3 * WAIT_S)
        self.keeper_log = open(os.path.join(directory, "keeper.log"), "w+b")
        # Under load a new prefix's desktop can fail every window for a long
        # while; a server started again brings a good one. Each try is the
        # server's end, then the helper's window.
        deadline = time.monotonic() + 3 * WAIT_S
        while True:
            subprocess.run([self.wineserver, "-w"], env=self.env, timeout=WAIT_S)
            self.keeper = subprocess.Popen([wine, self.path("preview_parent.exe")], env=self.env,
                                           stdin=subprocess.PIPE, stdout=self.keeper_log, stderr=self.keeper_log)
            shown = poll("the helper's window on Xvfb",
                         lambda: self.keeper.poll() is not None or
                         self.xdotool("search", "--pid", str(self.keeper.pid), "--name", "^preview parent$"))
            if self.keeper.poll() is None and shown:
                return
            if time.monotonic() > deadline:
                self.keeper_log.seek(0)
                raise WineWithoutWindows(f"the helper window never opened (it ended with {self.keeper.returncode}: "
                                  f"{text_of(self.keeper_log.read()).strip()!r})")
            subprocess.run([self.wineserver, "-k"], env=self.env, timeout=WAIT_S)  # this test's prefix only

    def path(self, name):
        return os.path.join(self.build, name)

    def start(self, program, *args, stdin=subprocess.DEVNULL, env=None):
        return subprocess.Popen([self.wine, self.path(program), *args], env=dict(self.env, **(env or {})), stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, program, *args, env=None, cwd=None):
        path = program if os.path.isabs(program) or cwd else self.path(program)
        done = subprocess.run([self.wine, path, *args], env=dict(self.env, **(env or {})), cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_S)
        return done.returncode, text_of(done.stdout), text_of(done.stderr)

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=WAIT_S)
        return done.stdout.split() if done.returncode == 0 else []

    def press(self, window, *keys, typed=False):
        """Real key presses (XTEST) into the window, given the focus first: with no window manager
        the focus stays wherever it was (the helper's window, say)."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type" if typed else "key", *keys)

    def window(self, title, process):
        def found():
            if process.poll() is not None:
                raise CheckFailed(f"{title} ended with {process.returncode} before its window was found: "
                                  f"{text_of(process.stderr.read()).strip()!r}")
            # Its own window: another test's program on a shared display may bear the same name.
            # Mapped, so it can take the focus and keys.
            return self.xdotool("search", "--onlyvisible", "--pid", str(process.pid), "--name", f"^{title}$")
        return poll(f"a window named {title}", found)[-1]

    def geometry(self, window):
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True,
                             timeout=WAIT_S).stdout
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
        return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"), values.get("Width"),
                values.get("Height"))

    def screenshot(self, window):
        ppm = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, timeout=WAIT_S).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not header:
            return None
        return int(header.group(1)), int(header.group(2)), ppm[header.end():]

    def stop(self):
        if self.keeper:
            self.keeper.stdin.close()  # the helper destroys its window and ends
            if exit_of(self.keeper) is None:
                self.keeper.kill()
                self.keeper.wait()
        if self.keeper_log:
            self.keeper_log.close()
        if self.xvfb:
            self.xvfb.stop()


def text_of(data):
    return data.decode(errors="replace").replace("\r", "")


def exit_of(process, timeout_s=WAIT_S):
    try:
        return process.wait(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        return None


def check_lines(s):
    """(program, arguments, LOADER_LOOK, status, what stdout must hold)"""
    cases = [
        ("EFHC.exe", ["--window", "10x10"], None, 2, None),
        ("EFHC.exe", ["--bogus"], None, 2, None),
        ("EFHC.exe", ["--look", "tv"], None, 2, None),
        ("EFHC.exe", [], "tv", 2, None),
        ("EFHC.scr", ["/s"], "tv", 2, None),  # no look stored yet: LOADER_LOOK's is taken
        ("EFHC.scr", ["/p"], None, 2, None),
        ("EFHC.scr", ["/p", "0"], None, 2, None),
        ("EFHC.scr", ["/P:4000000001"], None, 2, None),  # a number, but no window
        ("EFHC.scr", ["/x"], None, 2, None),
        ("EFHC.exe", ["--door"], None, 2, None),  # no caller on standard streams on Windows
        ("EFHC.exe", ["--door", "no-such-door32.sys"], None, 2, None),
        ("EFHC.exe", ["/?"], None, 0, "usage: EFHC "),
        ("EFHC2.exe", ["--version"], None, 0, "EFHC2 1."),
    ]
    for program, args, look, status, wanted in cases:
        got, out, err = s.run(program, *args, env={"LOADER_LOOK": look} if look else None)
        line = f"{'LOADER_LOOK=' + look + ' ' if look else ''}{program} {' '.join(args)}"
        check(got == status, f"{line}: status {got}, not {status} ({err.strip()})")
        if status == 2:
            check(out == "" and len(err.splitlines()) == 1 and err.startswith("EFHC: "),
                  f"{line}: not one line on stderr: {err!r}")
        else:
            check(out.startswith(wanted), f"{line}: printed {out[:80]!r}")
    print(f"win32_e2e: {len(cases)} command lines answered as they should")

    # cmd runs EFHC.com for "EFHC" (.COM before .EXE); Wine's cmd waits for a GUI program too, so
    # what only a real console shows (the prompt waiting) rests on the twin's subsystem, checked below.
    got, out, err = s.run("cmd", "/c", "EFHC --bogus", cwd=s.build)
    check(got == 2 and out == "" and err.strip() == 'EFHC: unknown option "--bogus" (see --help)',
          f'cmd /c "EFHC --bogus": status {got}, {err!r}')
    got, out, _ = s.run("cmd", "/c", "EFHC2 --version", cwd=s.build)
    check(got == 0 and out.startswith("EFHC2 1."), f'cmd /c "EFHC2 --version": status {got}, {out!r}')
    # Past MAX_PATH the program still knows itself for a .scr.
    folder = os.path.join(s.directory, "long")
    while len(folder) < LONG_PATH:
        folder = os.path.join(folder, "a-folder-with-a-long-name")
    os.makedirs(folder)
    far_saver = os.path.join(folder, "EFHC.scr")
    with open(s.path("EFHC.scr"), "rb") as src, open(far_saver, "wb") as dst:
        dst.write(src.read())
    got, out, err = s.run(far_saver, "/p", "1")
    check(got == 2 and err.strip() == "EFHC: 1 is not a window",
          f"EFHC.scr /p 1 from a {len(far_saver)}-character path: status {got}, {err!r}")
    # With no console (start opens none), the error is a message box; the status is still 2.
    shell = subprocess.Popen([s.wine, "cmd", "/c", "start /wait EFHC.exe --bogus"], cwd=s.build, env=s.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        box = poll("the message box of start /wait EFHC.exe --bogus",
                   lambda: s.xdotool("search", "--onlyvisible", "--name", "^EFHC$"))[-1]
        poll("the end of start /wait EFHC.exe --bogus on Enter",
             lambda: s.press(box, "Return") or exit_of(shell, 1) is not None, every_s=0.5)
        check(shell.returncode == 2, f"start /wait EFHC.exe --bogus gave {shell.returncode}, not 2")
    finally:
        if shell.poll() is None:
            shell.kill()
            shell.wait()
    print(f"win32_e2e: cmd runs EFHC.com for EFHC; a {len(far_saver)}-character .scr path; "
          "start /wait gives a message box and 2")


def subsystem(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    check(data[pe:pe + 4] == b"PE\0\0", f"{path} is not a PE file")
    return int.from_bytes(data[pe + 24 + 68:pe + 24 + 70], "little")


def probe(s, *args):
    got, out, err = s.run("resource_probe.exe", *args)
    check(got == 0, f"resource_probe {' '.join(args)}: status {got} ({err.strip()})")
    return out


def check_resources(s, icons):
    for name in ("EFHC", "EFHC2"):
        for program, wanted in ((f"{name}.exe", GUI), (f"{name}.scr", GUI), (f"{name}.com", CONSOLE)):
            got = subsystem(s.path(program))
            check(got == wanted, f"{program}'s subsystem is {got}, not {wanted}")
        listed = probe(s, "string", s.path(f"{name}.scr"), "1").strip()
        check(listed == name, f"{name}.scr's string 1 (its name in Screen Saver Settings) is {listed!r}")
        copyright_line = probe(s, "version", s.path(f"{name}.exe"), "LegalCopyright").strip()
        check(copyright_line.startswith("Copyright ") and copyright_line in open(LICENSE, encoding="utf-8").read(),
              f"{name}.exe's LegalCopyright is {copyright_line!r}")
        for size in ICON_SIZES:
            drawn = bytes.fromhex("".join(probe(s, "icon", s.path(f"{name}.exe"), str(size)).split()))
            width, height, rgba = read_png(os.path.join(icons, f"{size}x{size}", f"{APP_ID_PREFIX}.{name.lower()}.png"))
            wanted = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
            check(len(drawn) == len(wanted), f"{name}.exe's {size}-pixel icon: {len(drawn)} bytes drawn")
            worst = max(abs(a - b) for a, b in zip(drawn, wanted))
            check(worst <= ICON_SLACK, f"{name}.exe's {size}-pixel icon drawn by Windows differs from its PNG by "
                  f"{worst} (red and blue swapped?)")
    print(f"win32_e2e: the .exe/.scr are GUI programs, the .com console ones; the icons drawn at {ICON_SIZES} are the "
          "desktop PNGs; each .scr is named by string 1; LegalCopyright is the licence's")


def channel_table(palette, lane):
    """8-bit levels of one lane of the 6-bit palette, as core/colour.hpp makes them."""
    return bytes(((palette[3 * i + lane] & 63) * 255 + 31) // 63 for i in range(256))


def reference_frames(s):
    """loader-capture's graphics frames of the seed at the window's rate: their RGB -> virtual time."""
    process = subprocess.Popen([s.capture, "EFHC", "--seed", str(SEED), "--rate", str(RATE_HZ), "--until",
                                str(CAPTURE_S), "--keys", "", "--quiet", "--raw", "-"], stdout=subprocess.PIPE)
    frames = {}
    while True:
        header = process.stdout.read(9)
        if len(header) < 9:
            break
        time_us, mode = int.from_bytes(header[:8], "little"), header[8]
        if mode != 0x13:
            process.stdout.read(4000)
            continue
        indices = process.stdout.read(64000)
        palette = process.stdout.read(768)
        planes = tuple(indices.translate(channel_table(palette, lane)) for lane in range(3))
        frames.setdefault(planes, time_us)
    check(process.wait() == 3 and frames, "loader-capture gave no frames (or the run ended before --until)")
    return frames


def pure_positions(source_size, output_size):
    pure = {}
    for i, (first, second) in enumerate(taps(source_size, output_size)):
        if first == second:
            pure.setdefault(first, i)
    check(len(pure) == source_size, "some source pixel is never shown alone")
    return [pure[i] for i in range(source_size)]


def recovered(shot):
    """The screen's RGB planes, read where an output pixel shows a source pixel alone (the window is all letterbox)."""
    width, height, pixels = shot
    check((width, height) == WINDOW, f"the window's client area is {width}x{height}, not {WINDOW[0]}x{WINDOW[1]}")
    columns, rows = pure_positions(SOURCE[0], width), pure_positions(SOURCE[1], height)
    planes = [bytearray(SOURCE[0] * SOURCE[1]) for _ in range(3)]
    i = 0
    for y in rows:
        base = y * width * 3
        for x in columns:
            at = base + x * 3
            planes[0][i], planes[1][i], planes[2][i] = pixels[at], pixels[at + 1], pixels[at + 2]
            i += 1
    return tuple(bytes(p) for p in planes)


def shows_text_screen(shot):
    """The credits' first row: magenta text on black in the top rows."""
    width, height, pixels = shot
    magenta = 0
    for y in range(0, height // 20):
        for x in range(0, width, 2):
            at = (y * width + x) * 3
            r, g, b = pixels[at], pixels[at + 1], pixels[at + 2]
            magenta += r > 150 and b > 150 and g < 90
    return magenta > 50


def check_window(s):
    """loader-capture's frames, which it compared the window with."""
    frames = reference_frames(s)
    process = s.start("EFHC.exe", "--seed", str(SEED), "--window", f"{WINDOW[0]}x{WINDOW[1]}")
    try:
        window = s.window("EFHC", process)
        times = []
        strangers = []  # screenshots in a row, after the first frame, that were none of the reference's
        looked_again = [0]

        def next_frame_shown():
            shot = s.screenshot(window)
            if not shot:
                return None
            if (shot[0], shot[1]) != WINDOW and not times:
                return None  # under load Wine can map the window before it takes the size asked for
            at = frames.get(recovered(shot))
            if at is None and not times:
                return None  # still the text screen the program starts on, which the reference leaves out
            if at is None:
                # Once in a while, on a loaded machine, one look is not a frame (seen once in CI on 2
                # cores; never seen here to say what lay over it): a wrong picture stays wrong.
                strangers.append(shot)
                looked_again[0] += 1
                check(len(strangers) < STRANGE_SHOTS, f"{STRANGE_SHOTS} screenshots in a row of the window "
                      "are none of loader-capture's frames")
                return None
            strangers.clear()
            if not times or at > times[-1]:
                times.append(at)
            return len(times) >= SHOTS

        poll("screenshots at later and later frames", next_frame_shown)
        # A lone Shift: the next screenshots still show the run's own frames, later ones.
        s.press(window, "shift")
        shown = len(times)
        poll("frames after a lone Shift", lambda: next_frame_shown() and len(times) >= shown + 2)
        check(process.poll() is None, "a lone Shift ended the program")
        s.press(window, "a")
        poll("the credits in the window", lambda: (shot := s.screenshot(window)) and shows_text_screen(shot))
        check(process.poll() is None, "the window closed instead of holding the credits")
        s.press(window, "b")
        status = exit_of(process)
        out = text_of(process.stdout.read())
        check(status == 0, f"EFHC.exe ended with {status} after the second key, not 0")
        check("Ember Forge Hidden Cairn Loader by" in out, f"no credits on stdout: {out!r}")
        print(f"win32_e2e: EFHC.exe shows loader-capture's frames at {[t // 1000 for t in times]} ms; "
              "a lone Shift does nothing; a key brings the credits, the next ends it with 0")
        if looked_again[0]:
            print(f"win32_e2e: {looked_again[0]} screenshot(s) of EFHC.exe were none of its frames and were taken again")
        return frames
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def scan_lines(shot):
    """Whether the top of a box of the field (its darkest blue in the plain look) is drawn in
    scan lines: every ten lines' rows hold a bright middle and a dark gap (the median blue across
    a row), and the mean light is within 10% of the plain look's. (True or False, what was seen)."""
    width, height, pixels = shot
    ten_lines = round(10 * height / 400)
    rows, columns = range(0, 8 * ten_lines), range(0, width, 7)
    blues = []
    light = 0.0
    for y in rows:
        row = [pixels[(y * width + x) * 3 + 2] for x in columns]
        light += sum(linear(b) for b in row)
        blues.append(sorted(row)[len(row) // 2])
    ratio = light / (len(rows) * len(columns)) / linear(RAMP_BASE_BLUE[2])
    lined = all(min(blues[i:i + ten_lines]) < 0.8 * max(blues[i:i + ten_lines])
                for i in range(0, len(blues), ten_lines))
    return lined and abs(ratio - 1) <= 0.10, (f"the top rows' blues {blues[:ten_lines]}..., "
                                              f"mean light {ratio:.3f} of the plain look's")


def check_crt_window(s):
    process = s.start("EFHC.exe", "--seed", str(SEED), "--window", f"{CRT_WINDOW[0]}x{CRT_WINDOW[1]}", "--look", "crt")
    seen = []
    try:
        window = s.window("EFHC", process)

        def lined():
            shot = s.screenshot(window)
            if not shot or (shot[0], shot[1]) != CRT_WINDOW:
                return False
            ok, what = scan_lines(shot)
            seen[:] = [what]
            return ok

        try:
            poll("scan lines at the plain look's brightness in the 1440x1080 window", lined)
        except CheckFailed as failure:
            raise CheckFailed(f"{failure} (last seen: {seen})")
        process.kill()
        process.wait()
        err = text_of(process.stderr.read())
        check(err == "", f"--look crt at 1440x1080 said {err!r}")
        print(f"win32_e2e: EFHC.exe --look crt at 1440x1080 shows scan lines: {seen[0]}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def check_crt_falls_back(s, frames):
    process = s.start("EFHC.exe", "--seed", str(SEED), "--window", f"{WINDOW[0]}x{WINDOW[1]}",
                      env={"LOADER_LOOK": "crt"})
    try:
        window = s.window("EFHC", process)

        def plain_frame():
            shot = s.screenshot(window)
            return shot and (shot[0], shot[1]) == WINDOW and recovered(shot) in frames

        poll("one of loader-capture's frames in a 640x480 window with LOADER_LOOK=crt", plain_frame)
        process.kill()
        process.wait()
        lines = text_of(process.stderr.read()).splitlines()
        check(lines == [FALLBACK_LINE], f"640x480 with LOADER_LOOK=crt: stderr {lines!r}, not the one line")
        print("win32_e2e: LOADER_LOOK=crt in a 640x480 window shows the plain frames and says so once")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def check_window_fitted(s):
    """A --window as large as the whole screen is shrunk to the work area, at its shape, and said once."""
    process = s.start("EFHC.exe", "--seed", str(SEED), "--window", f"{SCREEN[0]}x{SCREEN[1]}")
    try:
        window = s.window("EFHC", process)
        x, y, width, height = poll("the fitted window's geometry", lambda: g if (g := s.geometry(window))[2] else None)
        check(width < SCREEN[0] and height < SCREEN[1] and abs(width * SCREEN[1] - height * SCREEN[0]) <= SCREEN[0],
              f"--window {SCREEN[0]}x{SCREEN[1]} opened {width}x{height} at {x},{y}")
        process.kill()
        process.wait()
        lines = text_of(process.stderr.read()).splitlines()
        check(len(lines) == 1 and "does not fit the desktop's work area" in lines[0],
              f"--window {SCREEN[0]}x{SCREEN[1]}: stderr {lines!r}, not the one line")
        print(f"win32_e2e: --window {SCREEN[0]}x{SCREEN[1]} opens {width}x{height} and says so once: {lines[0]!r}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def check_full_screen(s):
    # The dialog stored the CRT look: it outweighs LOADER_LOOK, which would end the saver with 2.
    process = s.start("EFHC.scr", "/s", env={"LOADER_LOOK": "tv"})
    try:
        window = s.window("EFHC screensaver", process)
        geometry = s.geometry(window)
        check(geometry == (0, 0, *SCREEN), f"/s covers {geometry}, not the whole {SCREEN[0]}x{SCREEN[1]} screen")
        seen = []

        def lined():
            shot = s.screenshot(window)
            ok, what = scan_lines(shot) if shot else (False, "no screenshot")
            seen[:] = [what]
            return ok

        try:
            poll("scan lines in /s with the CRT look stored", lined)
        except CheckFailed as failure:
            raise CheckFailed(f"{failure} (last seen: {seen})")
        spots = iter(((100 + 150 * (n % 2), 100 + 150 * (n % 2)) for n in range(10**6)))

        def moved_away():
            x, y = next(spots)
            s.xdotool("mousemove", str(x), str(y))
            return process.poll() is not None

        poll("the end of /s on a mouse move", moved_away, every_s=0.3)
        check(process.wait() == 0, f"/s ended with {process.returncode}: {text_of(process.stderr.read()).strip()!r}")
        print(f"win32_e2e: EFHC.scr /s covers the screen in the stored CRT look and ends on a mouse move: {seen[0]}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def registry_value(s, name):
    done = subprocess.run([s.wine, "reg", "query", r"HKCU\Software\EFHC loaders", "/v", name], env=s.env,
                          capture_output=True, timeout=WAIT_S)
    found = re.search(r"REG_DWORD\s+0x([0-9a-fA-F]+)", text_of(done.stdout))
    return int(found.group(1), 16) if found else None


def check_settings(s):
    process = s.start("EFHC.scr", "/c")
    try:
        window = s.window("EFHC screensaver", process)
        s.press(window, "37", typed=True)  # the number is selected: typing replaces it
        s.press(window, "Tab", "Tab", "space", "Return")  # past the frame rate to the CRT look, ticked
        check(exit_of(process) == 0, "the settings dialog did not end with 0 on Enter")
        stored = (registry_value(s, "Cycle minutes"), registry_value(s, "CRT look"))
        check(stored == (37, 1), f"the registry holds {stored} (minutes, CRT look), not (37, 1)")
        # A second run reads it back: its dialog opens, Esc leaves the value as it was.
        second = s.start("EFHC.scr", "/C")
        dialog = s.window("EFHC screensaver", second)

        def escaped():  # pressed again until the dialog, ready for keys, takes it
            s.press(dialog, "Escape")
            return second.poll() is not None

        poll("the end of a second /c on Esc", escaped, every_s=0.5)
        stored = (registry_value(s, "Cycle minutes"), registry_value(s, "CRT look"))
        check(second.returncode == 0 and stored == (37, 1), f"a second /c lost the values: {stored}")
        print("win32_e2e: EFHC.scr /c keeps a changed value and the CRT look in the registry")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def set_dpi(s, dpi):
    key = r"HKCU\Control Panel\Desktop"
    args = ["add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"] if dpi else \
        ["delete", key, "/v", "LogPixels", "/f"]
    subprocess.run([s.wine, "reg", *args], env=s.env, capture_output=True, timeout=WAIT_S)


def dialog_geometry(s, program, option="/c", warns=False):
    """The dialog's geometry; warns: a number out of range first brings a warning in the saver's own name."""
    process = s.start(program, option)
    try:
        title = f"{program[:-4]} screensaver"
        dialog = s.window(title, process)
        geometry = poll("the dialog's size", lambda: g if (g := s.geometry(dialog))[2] and g[2] > 50 else None)
        if warns:
            s.press(dialog, "0", typed=True)
            s.press(dialog, "Return")
            named = lambda: s.xdotool("search", "--onlyvisible", "--pid", str(process.pid), "--name", f"^{title}$")
            poll(f"a warning titled {title!r} for 0 minutes", lambda: len(named()) == 2)

            def warning_closed():
                # Enter to the warning there now (one not ready for keys yet takes a second Enter; a
                # stray one reaches the dialog, whose OK brings a new warning), until it is gone.
                warnings = [w for w in named() if w != dialog]
                if not warnings:
                    return True
                s.press(warnings[-1], "Return")
                return False

            poll("the warning's end on Enter", warning_closed, every_s=1)
        return geometry  # Esc and Enter are check_settings' part: the process is ended below
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def check_dialog_scales(s):
    """The dialog in dialog units: at 150% it is about half as large again, centred either way."""
    try:
        normal = dialog_geometry(s, "EFHC2.scr", warns=True)
        set_dpi(s, HIGH_DPI)
        large = dialog_geometry(s, "EFHC2.scr")
    finally:
        set_dpi(s, None)
    for x, y, width, height in (normal, large):
        check(abs(x + width / 2 - SCREEN[0] / 2) < 20 and abs(y + height / 2 - SCREEN[1] / 2) < 40,
              f"the dialog at {x},{y} {width}x{height} is not centred on the {SCREEN[0]}x{SCREEN[1]} screen")
    # /c:HWND: over that window, as Screen Saver Settings asks.
    parent = subprocess.Popen([s.wine, s.path("preview_parent.exe"), "1000", "700"], env=s.env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        handle = parent.stdout.readline().strip()
        check(handle.isdigit(), f"the preview parent printed {handle!r}, not its handle")
        window = poll("the owner's window", lambda: s.xdotool("search", "--pid", str(parent.pid), "--name",
                                                              "^preview parent$"))[-1]
        px, py, pw, ph = s.geometry(window)
        x, y, width, height = dialog_geometry(s, "EFHC.scr", f"/c:{handle}")
        check(abs((x + width / 2) - (px + pw / 2)) < 20 and abs((y + height / 2) - (py + ph / 2)) < 40,
              f"/c:{handle}: the dialog at {x},{y} {width}x{height} is not over its owner at {px},{py} {pw}x{ph}")
    finally:
        parent.stdin.close()
        if exit_of(parent) is None:
            parent.kill()
            parent.wait()
    ratios = (large[2] / normal[2], large[3] / normal[3])
    check(all(1.25 <= r <= 1.7 for r in ratios), f"at {HIGH_DPI} dpi the dialog is {large[2]}x{large[3]}, at 96 "
          f"{normal[2]}x{normal[3]}: not half as large again")
    print(f"win32_e2e: the settings dialog opens centred (over its owner with /c:HWND), {normal[2]}x{normal[3]} "
          f"at 96 dpi and {large[2]}x{large[3]} at {HIGH_DPI}")


def forget_settings(s):
    subprocess.run([s.wine, "reg", "delete", r"HKCU\Software\EFHC loaders", "/f"], env=s.env,
                   capture_output=True, timeout=WAIT_S)


def check_preview(s):
    parent = subprocess.Popen([s.wine, s.path("preview_parent.exe")], env=s.env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    saver = None
    try:
        handle = parent.stdout.readline().strip()
        check(handle.isdigit(), f"the preview parent printed {handle!r}, not its handle")
        saver = s.start("EFHC.scr", "/p", handle)

        def census():
            parent.stdin.write("children\n")
            parent.stdin.flush()
            line = parent.stdout.readline().split()
            return line if line[1:2] != ["0"] else None

        counts = poll("a preview child in the parent", census)
        check(counts == ["children", "1", "visible", "1", "covering", "1", "quiet", "1"],
              f"the preview parent has {' '.join(counts)}: not one visible child covering it, "
              "made with WS_EX_NOPARENTNOTIFY")
        check(saver.poll() is None, "/p ended while its parent was there")
        parent.stdin.write("destroy\n")
        parent.stdin.flush()
        check(parent.stdout.readline().strip() == "destroyed", "the preview parent was not destroyed")
        gone = time.monotonic()
        status = exit_of(saver, PREVIEW_END_S)
        check(status == 0, f"/p did not end with 0 within {PREVIEW_END_S} s of its parent's end ({status})")
        print(f"win32_e2e: EFHC.scr /p draws one child covering its parent (no WM_PARENTNOTIFY to it) and ends "
              f"{time.monotonic() - gone:.2f} s after it")
    finally:
        for p in (parent, saver):
            if p and p.poll() is None:
                p.kill()
                p.wait()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, capture, wine = sys.argv[1:]
    with tempfile.TemporaryDirectory() as directory:
        s = None
        try:
            s = Session(build, capture, wine, directory)
            check_lines(s)
            check_resources(s, os.path.join(os.path.dirname(os.path.abspath(capture)), "packaging", "icons"))
            frames = check_window(s)
            check_crt_window(s)
            check_crt_falls_back(s, frames)
            check_window_fitted(s)
            try:
                check_settings(s)
                check_dialog_scales(s)
                check_full_screen(s)  # in the look the dialog stored
            finally:
                forget_settings(s)
            check_preview(s)
        except WineWithoutWindows as failure:
            print(f"win32_e2e: Wine opened no window: {failure}", file=sys.stderr)
            return 3
        except CheckFailed as failure:
            print(f"win32_e2e: FAILED: {failure}", file=sys.stderr)
            return 1
        finally:
            if s:
                s.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
