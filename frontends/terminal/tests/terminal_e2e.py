#!/usr/bin/env python3
"""End-to-end check of a loader (EFHC or EFHC2) playing in a terminal, as a
user meets it: an interactive shell in a tmux pane of 160x60 cells with no
display, where the program is typed at the prompt.

Checks: it plays in half blocks on the alternate screen with the cursor
hidden, and the picture is exactly one of the frames loader-capture makes
with the same seed; a key ends it with the closing text in colour on the
main screen, exit 0, cursor shown; Esc alone ends it too; Ctrl+C ends it at
once with 130 and no closing text; SIGTERM and SIGHUP give 143 and 129; a
resize re-fits the picture at once; Ctrl+Z hands the terminal back restored
and `fg` plays on; 256 colours when COLORTERM does not say truecolor. After
every way out the terminal is back on the main screen with its cursor.
The kitty stream, recorded on a pseudo-terminal, decodes to a frame too.
On a pseudo-terminal without COLORTERM, made-up DECRQSS and XTGETTCAP
answers choose 24-bit colour, and DA1 alone or silence 256 colours.

colours: in a tmux pane with 256 colours, EFHC's word stands out from the
field (the mean colour of its halves against the field's) within 10 s of
when it does in loader-capture's 24-bit frames, over a field of more than
one colour; EFHC2's letters above the floor are blue, never grey (in the
Linux console's 16 colours too, TERM=linux), and with
a tmux client attached that has RGB, the pane gets 24-bit colour.

Usage: terminal_e2e.py PATH_TO_PROGRAM EFHC|EFHC2 PATH_TO_LOADER_CAPTURE [all|picture|colours]
Needs the Debian package tmux.
"""
import base64
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import zlib

WAIT_S = 20          # the bound on every wait
SEED = 1
RATE_HZ = 60         # the terminal front end's frame rate, so frame times agree with loader-capture's
CAPTURE_S = 30       # frames of loader-capture to look for the picture in
COLUMNS, ROWS = 160, 60
SGR = re.compile(r"\x1b\[([0-9;]*)m")
UPPER_HALF = "\u2580"
LOWER_HALF = "\u2584"  # 16 colours: a bright lower half in front
FULL_BLOCK = "\u2588"  # 16 colours: a bright cell


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for(what, condition, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise CheckFailed(f"timed out after {timeout_s} s waiting for {what}")


# --- frames as they should look -------------------------------------------------------------

def channel_8bit(level):
    return ((level & 63) * 255 + 31) // 63


def read_raw_frames(path):
    """(time_us, indices or None for text mode, palette as 8-bit rgb tuples)."""
    data = open(path, "rb").read()
    frames, at = [], 0
    while at < len(data):
        time_us = int.from_bytes(data[at:at + 8], "little")
        mode = data[at + 8]
        at += 9
        if mode == 0x13:
            indices = data[at:at + 64000]
            levels = data[at + 64000:at + 64768]
            palette = [tuple(channel_8bit(v) for v in levels[i * 3:i * 3 + 3]) for i in range(256)]
            frames.append((time_us, indices, palette))
            at += 64768
        else:
            frames.append((time_us, None, None))
            at += 4000
    return frames


def spans(source, count):
    out = []
    for i in range(count):
        start = i * source // count
        out.append((start, max((i + 1) * source // count, start + 1)))
    return out


def expected_half(frame, column_span, row_span):
    """The average colour of the pixels under one half block, as the program computes it."""
    _, indices, palette = frame
    if indices is None:
        return (0, 0, 0)
    total = [0, 0, 0]
    n = 0
    for y in range(*row_span):
        for x in range(*column_span):
            c = palette[indices[y * 320 + x]]
            total[0] += c[0]
            total[1] += c[1]
            total[2] += c[2]
            n += 1
    return tuple((t + n // 2) // n for t in total)


def fit_in_cells(columns, rows):
    """The 4:3 block of cells the picture takes, as (column, row, columns, rows)."""
    height = rows * 2
    if columns * 3 >= height * 4:
        h, w = height, (height * 4 + 1) // 3
    else:
        w, h = columns, (columns * 3 + 2) // 4
    w, h = min(w, columns), min(h, height)
    fit_rows = h // 2
    return ((columns - w) // 2, (rows - fit_rows) // 2, w, fit_rows)


# --- what tmux shows ---------------------------------------------------------------------------

def colour_256(n):
    levels = [0, 95, 135, 175, 215, 255]
    if 16 <= n < 232:
        n -= 16
        return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
    if n >= 232:
        g = 8 + 10 * (n - 232)
        return (g, g, g)
    return ("named", n)


def parse_cells(text):
    """Rows of (top, bottom, character) per cell: an (r, g, b) colour, or None for the
    terminal's default. Colour state carries across lines, as capture-pane writes it."""
    foreground = background = None
    rows = []
    for line in text.split("\n"):
        cells, at = [], 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                codes = [int(c) if c else 0 for c in m.group(1).split(";")]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        foreground = background = None
                    elif c in (38, 48) and codes[i + 1] == 2:
                        value = tuple(codes[i + 2:i + 5])
                        i += 4
                        if c == 38:
                            foreground = value
                        else:
                            background = value
                    elif c in (38, 48) and codes[i + 1] == 5:
                        value = colour_256(codes[i + 2])
                        i += 2
                        if c == 38:
                            foreground = value
                        else:
                            background = value
                    elif c == 39 or 30 <= c <= 37 or 90 <= c <= 97:
                        foreground = ("named", c) if c != 39 else None
                    elif c == 49 or 40 <= c <= 47 or 100 <= c <= 107:
                        background = ("named", c) if c != 49 else None
                    i += 1
                at = m.end()
                continue
            ch = line[at]
            at += 1
            if ch == UPPER_HALF:
                cells.append((foreground, background, ch))
            elif ch == LOWER_HALF:
                cells.append((background, foreground, ch))
            elif ch == FULL_BLOCK:
                cells.append((foreground, foreground, ch))
            else:
                cells.append((background, background, ch))
        rows.append(cells)
    return rows


class Tmux:
    """A tmux server of our own (-L, a name unique to this run) with an empty configuration."""

    def __init__(self, directory, tag):
        self.name = f"efhc-issue10-{os.getpid()}-{tag}"
        self.config = os.path.join(directory, "tmux.conf")
        open(self.config, "w").close()

    def run(self, *args):
        result = subprocess.run(["tmux", "-L", self.name, "-f", self.config, *args], capture_output=True,
                                timeout=WAIT_S)
        check(result.returncode == 0, f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def start_shell(self, columns=COLUMNS, rows=ROWS):
        # An interactive shell, so Ctrl+Z and fg work as for a user.
        self.run("new-session", "-d", "-s", "t", "-x", str(columns), "-y", str(rows),
                 "env PS1='$ ' bash --norc --noprofile -i")
        wait_for("the shell's prompt", lambda: "$" in self.screen())

    def type_line(self, line):
        self.run("send-keys", "-t", "t", "-l", line)
        self.run("send-keys", "-t", "t", "Enter")

    def keys(self, *keys):
        self.run("send-keys", "-t", "t", *keys)

    def screen(self):
        return self.run("capture-pane", "-t", "t", "-e", "-p", "-N")

    def state(self):
        return self.run("display-message", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}").strip()

    def program_pid(self):
        shell = self.run("display-message", "-p", "-t", "t", "#{pane_pid}").strip()
        children = open(f"/proc/{shell}/task/{shell}/children").read().split()
        return int(children[0]) if children else None

    def stop(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True, timeout=WAIT_S)


SETTINGS_DIR = None  # where the shell notes the terminal's settings before and after the program


def program_line(binary, colorterm="truecolor", arguments="", term=None):
    unset = ("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u LOADER_TERMINAL -u LOADER_COLOURS -u LOADER_LOOK"
             " -u LOADER_PRESENTER -u XSCREENSAVER_WINDOW")
    colour = f"COLORTERM={colorterm}" if colorterm else "-u COLORTERM"
    if term:
        colour += f" TERM={term}"
    before, after = (os.path.join(SETTINGS_DIR, name) for name in ("tty-before", "tty-after"))
    # Quoted: the checkout may sit in a folder whose name has spaces.
    before, after, binary = (shlex.quote(path) for path in (before, after, binary))
    return (f"stty -g > {before}; env {unset} {colour} {binary} --seed {SEED} {arguments}; "
            f"status=$?; stty -g > {after}; echo EXIT=$status")


def check_settings_restored(where):
    """The termios settings after the program are the ones before it, to the bit."""
    before, after = (os.path.join(SETTINGS_DIR, name) for name in ("tty-before", "tty-after"))
    wait_for(f"{where}: the settings noted", lambda: os.path.exists(after) and os.path.getsize(after) > 0)
    was, now = open(before).read().strip(), open(after).read().strip()
    os.remove(before)
    os.remove(after)
    check(was == now, f"{where}: terminal settings {now!r} after, {was!r} before")


def exit_status(tmux):
    text = re.sub(r"\x1b\[[0-9;]*m", "", tmux.screen())
    found = re.findall(r"^EXIT=(\d+)", text, re.M)
    return int(found[-1]) if found else None


def picture_showing(tmux, fit):
    """The cells when the fitted picture is all drawn and the terminal is in play state."""
    if tmux.state() != "1 0":
        return None
    rows = parse_cells(tmux.screen())
    column, row, width, height = fit
    if len(rows) < row + height:
        return None
    for r in range(row, row + height):
        cells = rows[r]
        if len(cells) < column + width or any(c[0] is None or c[1] is None for c in cells[column:column + width]):
            return None
    return rows


def check_restored(tmux, where):
    state = wait_for(f"{where}: the terminal restored", lambda: tmux.state() == "0 1" and tmux.state())
    check(state == "0 1", f"{where}: alternate screen and cursor are {state!r}, expected '0 1'")


def check_closing_text(screen, title):
    plain = re.sub(r"\x1b\[[0-9;]*m", "", screen)
    for line in ("Ember Forge Hidden Cairn Loader by KoRVaX! [VEXRiN]", "Seeya!"):
        check(line in plain, f"{title}: the terminal lacks {line!r}; shows {plain!r}")
    for code, text in ((35, "Ember Forge"), (97, "KoRVaX! ["), (90, "V"), (37, "E"), (97, "XR"), (35, "Seeya!")):
        pattern = r"\x1b\[(?:\d+;)*" + str(code) + r"(?:;\d+)*m" + re.escape(text)
        check(re.search(pattern, screen), f"{title}: {text!r} not in colour {code}; got {screen!r}")


def check_picture_is_a_frame(rows, frames, fit, title):
    """The picture is exactly one frame: sampled cells pick the candidates, all cells decide."""
    column, row, width, height = fit
    x_spans, y_spans = spans(320, width), spans(200, height * 2)
    cell_list = [(c, r) for r in range(height) for c in range(width)]
    sample = cell_list[::97]

    def halves_match(frame, c, r):
        shown = rows[row + r][column + c]
        return (shown[0] == expected_half(frame, x_spans[c], y_spans[2 * r]) and
                shown[1] == expected_half(frame, x_spans[c], y_spans[2 * r + 1]))

    candidates = [f for f in frames if all(halves_match(f, c, r) for c, r in sample)]
    check(candidates, f"{title}: the picture matches no frame of loader-capture --seed {SEED} in {CAPTURE_S} s")
    matching = [f for f in candidates if all(halves_match(f, c, r) for c, r in cell_list)]
    check(matching, f"{title}: the picture is close to frame at {candidates[0][0]} us but not the same")
    return matching[0][0]


# --- the scenarios ------------------------------------------------------------------------------

def play_and_key(tmux, binary, title, frames):
    fit = fit_in_cells(COLUMNS, ROWS)
    tmux.type_line(program_line(binary))
    rows = wait_for(f"{title}: the picture", lambda: picture_showing(tmux, fit))
    at_us = check_picture_is_a_frame(rows, frames, fit, title)
    print(f"{title}: the picture is the frame at {at_us / 1e6:.2f} s")
    tmux.keys("x")
    status = wait_for(f"{title}: exit after a key", lambda: exit_status(tmux) is not None and exit_status(tmux) + 1)
    check(status - 1 == 0, f"{title}: exit {status - 1} after a key, expected 0")
    check_restored(tmux, f"{title} after a key")
    check_settings_restored(f"{title} after a key")
    check_closing_text(tmux.screen(), title)


def end_by(tmux, binary, title, how, expected_status, closing_text):
    fit = fit_in_cells(COLUMNS, ROWS)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary))
    wait_for(f"{title}: the picture", lambda: picture_showing(tmux, fit))
    how()
    where = f"{title} ended by {how.__name__}"
    status = wait_for(f"{where}: exit", lambda: exit_status(tmux) is not None and exit_status(tmux) + 1)
    check(status - 1 == expected_status, f"{where}: exit {status - 1}, expected {expected_status}")
    check_restored(tmux, where)
    check_settings_restored(where)
    has_text = "Seeya!" in re.sub(r"\x1b\[[0-9;]*m", "", tmux.screen())
    check(has_text == closing_text, f"{where}: closing text {'missing' if closing_text else 'shown'}")


def ways_out(tmux, binary, title):
    def escape_key():
        tmux.keys("Escape")

    def f5_key():
        tmux.keys("F5")

    def ctrl_c():
        tmux.keys("C-c")

    def sigterm():
        os.kill(tmux.program_pid(), signal.SIGTERM)

    def sighup():
        os.kill(tmux.program_pid(), signal.SIGHUP)

    for how, status, text in ((escape_key, 0, True), (f5_key, 0, True), (ctrl_c, 130, False),
                              (sigterm, 143, False), (sighup, 129, False)):
        end_by(tmux, binary, title, how, status, text)


def resize_refits(tmux, binary, title):
    tmux.type_line("clear")
    tmux.type_line(program_line(binary))
    wait_for(f"{title}: the picture", lambda: picture_showing(tmux, fit_in_cells(COLUMNS, ROWS)))
    tmux.run("resize-window", "-t", "t", "-x", "100", "-y", "40")
    fit = fit_in_cells(100, 40)
    column, row, width, height = fit

    def refitted():
        # Rows capture-pane pads with bare spaces were never written: the terminal's own colours.
        # (tmux crops the old picture at once, so the rows above and below tell the re-fit.)
        lines = tmux.screen().split("\n")
        outside = [lines[r] for r in range(40) if r < row or r >= row + height]
        return picture_showing(tmux, fit) and outside and all(line.strip(" ") == "" for line in outside)

    wait_for(f"{title}: the picture re-fitted to 100x40, the rows above and below blank", refitted)
    tmux.keys("q")
    wait_for(f"{title}: exit after the resize", lambda: exit_status(tmux) is not None)
    check_restored(tmux, f"{title} after a resize")
    check_settings_restored(f"{title} after a resize")
    tmux.run("resize-window", "-t", "t", "-x", str(COLUMNS), "-y", str(ROWS))


def suspend_and_resume(tmux, binary, title):
    fit = fit_in_cells(COLUMNS, ROWS)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary))
    wait_for(f"{title}: the picture", lambda: picture_showing(tmux, fit))
    tmux.keys("C-z")
    check_restored(tmux, f"{title} suspended")
    # The shell's job line, "[1]+  Stopped ...", in whatever language the machine speaks.
    wait_for(f"{title}: the shell saying it stopped",
             lambda: re.search(r"^\[1\]\+ +\S", re.sub(r"\x1b\[[0-9;]*m", "", tmux.screen()), re.M))
    check_settings_restored(f"{title} suspended")
    tmux.type_line("fg")
    wait_for(f"{title}: the picture again after fg", lambda: picture_showing(tmux, fit))
    tmux.keys("Enter")
    # The shell ran the echo when the program stopped; fg's status is the program's.
    wait_for(f"{title}: the closing text after fg", lambda: "Seeya!" in tmux.screen())
    tmux.type_line("echo EXIT=$?")
    status = wait_for(f"{title}: exit after fg", lambda: exit_status(tmux) is not None and exit_status(tmux) + 1)
    check(status - 1 == 0, f"{title}: exit {status - 1} after fg and Enter, expected 0")
    check_restored(tmux, f"{title} after fg")


def colours_256(tmux, binary, title):
    fit = fit_in_cells(COLUMNS, ROWS)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary, colorterm=""))
    wait_for(f"{title}: the picture in 256 colours", lambda: picture_showing(tmux, fit))
    screen = tmux.screen()
    check("38;5;" in screen or "48;5;" in screen, f"{title}: no 256-colour codes without COLORTERM")
    check("38;2;" not in screen and "48;2;" not in screen, f"{title}: 24-bit colours without COLORTERM")
    tmux.keys("q")
    wait_for(f"{title}: exit", lambda: exit_status(tmux) is not None)
    check_restored(tmux, f"{title} in 256 colours")
    check_settings_restored(f"{title} in 256 colours")


def start_on_pty(binary, arguments, colorterm="truecolor", more_environment=None):
    """The program on a pseudo-terminal of its own, outside tmux, with no display."""
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TMUX", "STY", "LOADER_TERMINAL",
                                "LOADER_COLOURS", "LOADER_LOOK", "LOADER_PRESENTER", "XSCREENSAVER_WINDOW", "COLORTERM")}
    environment["TERM"] = "xterm-256color"
    if colorterm:
        environment["COLORTERM"] = colorterm
    environment.update(more_environment or {})
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary, "--seed", str(SEED)] + arguments, environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    return pid, fd


def read_for(fd, seconds, until=None):
    stream = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not (until and until in stream):
        if select.select([fd], [], [], 0.05)[0]:
            try:
                stream += os.read(fd, 1 << 16)
            except OSError:
                break
    return stream


def key_and_exit(pid, fd, stream):
    """Presses a key; the rest of the stream and the exit status."""
    os.write(fd, b"x")
    status = None
    deadline = time.monotonic() + WAIT_S
    while status is None and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                stream += os.read(fd, 1 << 16)
            except OSError:
                pass
        done, raw_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(raw_status)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    stream += read_for(fd, 0.2)  # what was still on its way
    os.close(fd)
    return stream, status


def decode_sixel(data):
    """A DCS sixel image as rows of (r, g, b): colour registers in percent, '!' repeats, '$' and '-'."""
    body = data[data.index(b"q") + 1:]
    registers, pixels = {}, {}
    x = band = 0
    colour = 0
    width = height = 0
    at = 0
    number = re.compile(rb"[0-9;]*")
    while at < len(body):
        c = body[at:at + 1]
        if c == b'"':  # raster attributes
            m = number.match(body, at + 1)
            values = [int(v) for v in m.group().split(b";") if v]
            if len(values) == 4:
                width, height = values[2], values[3]
            at = m.end()
        elif c == b"#":
            m = number.match(body, at + 1)
            values = [int(v) for v in m.group().split(b";") if v]
            colour = values[0]
            if len(values) == 5 and values[1] == 2:
                registers[colour] = tuple((v * 255 + 50) // 100 for v in values[2:5])
            at = m.end()
        elif c == b"!":
            m = number.match(body, at + 1)
            count = int(m.group())
            bits = body[m.end()] - 63
            for i in range(count):
                for b in range(6):
                    if bits >> b & 1:
                        pixels[(x + i, band * 6 + b)] = registers[colour]
            x += count
            at = m.end() + 1
        elif c == b"$":
            x = 0
            at += 1
        elif c == b"-":
            x = 0
            band += 1
            at += 1
        elif 63 <= body[at] <= 126:
            bits = body[at] - 63
            for b in range(6):
                if bits >> b & 1:
                    pixels[(x, band * 6 + b)] = registers[colour]
            x += 1
            at += 1
        else:  # ST or anything else ends it
            break
    return width, height, pixels


def sixel_stream_decodes(binary, title, frames):
    """The program on a pseudo-terminal in sixel mode: its last image decodes to a frame at 4:3."""
    pid, fd = start_on_pty(binary, ["--terminal=sixel"])
    before_key = read_for(fd, 2)
    stream, status = key_and_exit(pid, fd, before_key)
    check(status == 0, f"{title} in sixel mode: exit {status}, expected 0")
    check(b"\x1b[?1049l" in stream and b"\x1b[?25h" in stream, f"{title}: sixel mode does not restore the terminal")
    # The last whole image before the key (after it the closing flash plays, which no keyless frame shows).
    images = re.findall(rb"\x1bP[0-9;]*q.*?\x1b\\", before_key, re.S)
    check(images, f"{title}: no sixel image in the stream")
    width, height, pixels = decode_sixel(images[-1])
    check((width, height) == (320, 240), f"{title}: the sixel image is {width}x{height}, expected 320x240")

    def close(a, b):
        return a is not None and all(abs(p - q) <= 3 for p, q in zip(a, b))

    def shows(frame, points):
        _, indices, palette = frame
        return indices is not None and all(close(pixels.get((x, y)), palette[indices[(y * 200 // 240) * 320 + x]])
                                           for x, y in points)

    every = [(x, y) for y in range(240) for x in range(320)]
    for frame in frames:
        if shows(frame, every[::331]) and shows(frame, every):
            print(f"{title}: a sixel image is the frame at {frame[0] / 1e6:.2f} s")
            break
    else:
        raise CheckFailed(f"{title}: the sixel image is no frame of loader-capture --seed {SEED}")


def auto_choice(binary, title):
    """Without a mode the terminal is asked; its answers choose, silence means blocks."""
    probe = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"
    for answer, mark, mode in ((b"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", b"\x1b_Ga=T,", "kitty"),
                               (b"\x1b[?63;1;4;22c", b"\x1bP", "sixel"),
                               (b"\x1b[?62;22c", UPPER_HALF.encode(), "blocks"),
                               (None, UPPER_HALF.encode(), "blocks after the wait")):
        pid, fd = start_on_pty(binary, [])
        asked = read_for(fd, WAIT_S, until=probe)
        check(probe in asked, f"{title}: no kitty query and DA1 fence on a terminal outside tmux; got {asked!r}")
        if answer:
            os.write(fd, answer)
        began = time.monotonic()
        stream = read_for(fd, WAIT_S, until=mark)
        waited = time.monotonic() - began
        stream, status = key_and_exit(pid, fd, stream)
        check(mark in stream, f"{title}: the answer {answer!r} did not give {mode}")
        check(status == 0, f"{title} in {mode}: exit {status}, expected 0")
        if answer is None:
            check(1.3 < waited < 3, f"{title}: gave up on the terminal's answer after {waited:.1f} s, expected 1.5 s")
        check(stream.endswith(b"\x1b[?1049l") or b"\x1b[?1049l" in stream, f"{title} in {mode}: no way back to the main screen")


def colours_asked(binary, title):
    """Without COLORTERM the terminal is asked for 24-bit colour with the fence; made-up
    DECRQSS and XTGETTCAP answers give 24-bit, DA1 alone and silence give 256 colours."""
    fence = b"\x1b[c"
    for answer, truecolor, what in (
            (b"\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;22c", True, "DECRQSS with the colour set"),
            (b"\x1bP1$r0;48;5;16m\x1b\\\x1bP0+r524742\x1b\\\x1bP1+r5463=\x1b\\\x1b[?62;22c", True, "XTGETTCAP Tc"),
            (b"\x1bP1$r0;48;5;16m\x1b\\\x1bP0+r524742\x1b\\\x1b[?62;22c", False, "a palette colour and no RGB"),
            (b"\x1b[?62;22c", False, "DA1 alone"),
            (None, False, "silence")):
        pid, fd = start_on_pty(binary, ["--terminal=blocks"], colorterm=None)
        asked = read_for(fd, WAIT_S, until=fence)
        check(b"\x1bP$qm\x1b\\" in asked and b"\x1bP+q524742\x1b\\" in asked and asked.endswith(fence),
              f"{title}: no DECRQSS and XTGETTCAP before the fence without COLORTERM; got {asked!r}")
        check(b"\x1b_G" not in asked, f"{title}: --terminal=blocks still asks for graphics")
        check(asked.rfind(b"\x1b[0m") > asked.find(b"\x1b[48;2;1;2;3m"), f"{title}: the probe leaves its colour set")
        if answer:
            os.write(fd, answer)
        mark = b";2;" if truecolor else b";5;"
        stream = read_for(fd, WAIT_S, until=UPPER_HALF.encode())
        stream += read_for(fd, 1)
        stream, status = key_and_exit(pid, fd, stream)
        check(status == 0, f"{title} after {what}: exit {status}, expected 0")
        played = stream[stream.find(b"\x1b[?1049h"):]
        check(re.search(rb"\x1b\[[0-9;]*[34]8" + re.escape(mark), played),
              f"{title}: after {what} the picture is not in {'24-bit' if truecolor else '256'} colours")
        check(not re.search(rb"\x1b\[[0-9;]*[34]8" + re.escape(b";5;" if truecolor else b";2;"), played),
              f"{title}: after {what} the picture mixes 24-bit and 256 colours")
        print(f"{title}: {what} gives {'24-bit' if truecolor else '256'} colours")


def kitty_stream_decodes(binary, title, frames):
    """The program on a pseudo-terminal in kitty mode: its last image decodes to a frame."""
    pid, fd = start_on_pty(binary, ["--terminal=kitty"])
    before_key = read_for(fd, 2)
    stream, status = key_and_exit(pid, fd, before_key)
    check(status == 0, f"{title} in kitty mode: exit {status}, expected 0")
    # The last whole image before the key (after it the closing flash plays, which no keyless frame shows).
    images, current = [], None
    for keys, data in re.findall(rb"\x1b_G([^;]*);(.*?)\x1b\\", before_key, re.S):
        if keys.startswith(b"a=T,f=24,o=z,s=320,v=200,"):
            current = [data]
        elif current is not None:
            current.append(data)
        if current is not None and b"m=0" in keys:
            images.append(b"".join(current))
            current = None
    check(images, f"{title}: no kitty image in the stream")
    payload = images[-1]
    rgb = zlib.decompress(base64.b64decode(payload))
    check(len(rgb) == 320 * 200 * 3, f"{title}: the kitty image has {len(rgb)} bytes")
    for time_us, indices, palette in frames:
        if indices is not None and all(rgb[i * 3:i * 3 + 3] == bytes(palette[indices[i]]) for i in range(0, 64000, 211)):
            if all(rgb[i * 3:i * 3 + 3] == bytes(palette[indices[i]]) for i in range(64000)):
                print(f"{title}: a kitty image is the frame at {time_us / 1e6:.2f} s")
                break
    else:
        raise CheckFailed(f"{title}: the kitty image is no frame of loader-capture --seed {SEED}")
    check(stream.rstrip(b"\n").find(b"\x1b_Ga=d") >= 0, f"{title}: the kitty image is not deleted at the end")
    check(b"\x1b[?1049l" in stream and b"\x1b[?25h" in stream, f"{title}: kitty mode does not restore the terminal")


# --- 256 colours that keep the picture -------------------------------------------------------

LOGO_RECTANGLES = ((65, 75, 70, 130), (75, 95, 70, 80), (75, 90, 95, 105), (75, 95, 120, 130),
                   (115, 125, 70, 130), (125, 145, 70, 80), (125, 140, 95, 105),
                   (165, 175, 70, 130), (185, 195, 70, 130), (175, 185, 95, 105),
                   (215, 225, 70, 130), (225, 245, 70, 80), (225, 245, 120, 130))  # glowlogo/logo_mask.hpp
FIELD_BOTTOM = 185   # EFHC fills rows 0..185
FLOOR_Y = 180        # EFHC2's floor row
DISTINCT = 8         # 8-bit levels between the mean colours of the word's halves and the field's
WORD_LATE_S = 10     # how much later than in 24-bit the word may stand out
LETTERS_FALL_S = 60  # the bound on the wait for EFHC2's letters to fall (a few seconds alone)


def in_logo(x, y):
    return any(a <= x <= b and c <= y <= d for a, b, c, d in LOGO_RECTANGLES)


def word_and_field_halves():
    """(column, half row, x span, y span) of the halves wholly in the word and wholly in the field."""
    column, row, width, height = fit_in_cells(COLUMNS, ROWS)
    x_spans, y_spans = spans(320, width), spans(200, height * 2)
    word, field = [], []
    for h, ys in enumerate(y_spans):
        for c, xs in enumerate(x_spans):
            inside = [in_logo(x, y) for y in range(*ys) for x in range(*xs)]
            if all(inside):
                word.append((c, h, xs, ys))
            elif not any(inside) and ys[1] <= FIELD_BOTTOM:
                field.append((c, h, xs, ys))
    return word, field


def mean_distance(colour_of, word, field):
    def mean(halves):
        colours = [colour_of(h) for h in halves]
        return [sum(c[i] for c in colours) / len(colours) for i in range(3)]
    a, b = mean(word), mean(field)
    return sum((p - q) ** 2 for p, q in zip(a, b)) ** 0.5


def shown_half(rows, half):
    column, row, _, _ = fit_in_cells(COLUMNS, ROWS)
    c, h, _, _ = half
    cell = rows[row + h // 2][column + c]
    return cell[h % 2]


def word_stands_out_in_256(tmux, binary, capture, directory):
    """EFHC's word against its field in 256 colours, on the real clock, held to 24-bit on virtual time."""
    raw = os.path.join(directory, "slow.raw")
    subprocess.run([capture, "EFHC", "--seed", str(SEED), "--rate", "2", "--until", "90", "--keys", "", "--raw", raw],
                   check=False, capture_output=True, timeout=120)
    word, field = word_and_field_halves()
    truecolour_s = None
    for time_us, indices, palette in read_raw_frames(raw):
        frame = (time_us, indices, palette)
        if indices is not None and mean_distance(lambda h: expected_half(frame, h[2], h[3]), word, field) >= DISTINCT:
            truecolour_s = time_us / 1e6
            break
    check(truecolour_s is not None, "EFHC: the word never stands out in 24-bit in 90 s")
    fit = fit_in_cells(COLUMNS, ROWS)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary, colorterm=""))
    began = time.monotonic()
    wait_for("EFHC: the picture in 256 colours", lambda: picture_showing(tmux, fit))
    stood_out_s = None
    while time.monotonic() - began < truecolour_s + WORD_LATE_S + 5:
        screen = tmux.screen()
        rows = parse_cells(screen)
        if len(rows) >= fit[1] + fit[3]:
            check("38;2;" not in screen and "48;2;" not in screen, "EFHC: 24-bit colours without COLORTERM")
            if mean_distance(lambda h: shown_half(rows, h), word, field) >= DISTINCT:
                stood_out_s = time.monotonic() - began
                field_colours = {}
                for h in field:
                    colour = shown_half(rows, h)
                    field_colours[colour] = field_colours.get(colour, 0) + 1
                break
        time.sleep(0.5)
    check(stood_out_s is not None and stood_out_s <= truecolour_s + WORD_LATE_S,
          f"EFHC: in 256 colours the word does not stand out by {truecolour_s + WORD_LATE_S:.0f} s "
          f"(24-bit: {truecolour_s:.0f} s)")
    commonest = max(field_colours.values()) / len(field)
    check((0, 0, 0) not in field_colours, f"EFHC: black halves in the field in 256 colours: {field_colours}")
    print(f"EFHC: in 256 colours the word stands out after {stood_out_s:.1f} s (24-bit: {truecolour_s:.1f} s of "
          f"virtual time); the field has {len(field_colours)} colours, the commonest {commonest:.0%}")
    tmux.keys("q")
    wait_for("EFHC: exit", lambda: exit_status(tmux) is not None)
    check_restored(tmux, "EFHC in 256 colours")
    check_settings_restored("EFHC in 256 colours")


def console_index(colour):
    """The console colour 0..15 an SGR colour code names, or None."""
    if colour is None or colour[0] != "named":
        return None
    code = colour[1]
    for first, index in ((30, 0), (40, 0), (90, 8), (100, 8)):
        if first <= code < first + 8:
            return index + code - first
    return None


def letters_stay_blue_in_16(tmux, binary):
    """EFHC2 on the Linux console's 16 colours (TERM=linux): black, blue and bright blue above the floor."""
    fit = fit_in_cells(COLUMNS, ROWS)
    column, row, width, height = fit
    y_spans = spans(200, height * 2)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary, colorterm="", term="linux"))
    wait_for("EFHC2: the picture in 16 colours", lambda: picture_showing(tmux, fit))

    # Every look is black, blue or bright blue above the floor; wait for letters to have fallen (blue).
    def blue_halves():
        screen = tmux.screen()
        check("38;5;" not in screen and "38;2;" not in screen, "EFHC2: TERM=linux and not 16 colours")
        rows = parse_cells(screen)
        blue = 0
        for h, ys in enumerate(y_spans):
            if ys[1] > FLOOR_Y:
                continue
            for c in range(width):
                index = console_index(rows[row + h // 2][column + c][h % 2])
                check(index in (0, 4, 12),
                      f"EFHC2: half {c},{h} above the floor is console colour {index} in 16 colours")
                blue += index != 0
        return blue if blue > 20 else 0
    blue = wait_for("EFHC2: more than 20 blue halves above the floor in 16 colours", blue_halves, LETTERS_FALL_S)
    check(blue > 20, f"EFHC2: only {blue} blue halves above the floor in 16 colours")
    print(f"EFHC2: in 16 colours {blue} blue halves above the floor, all black, blue or bright blue")
    tmux.keys("q")
    wait_for("EFHC2: exit", lambda: exit_status(tmux) is not None)
    check_restored(tmux, "EFHC2 in 16 colours")
    check_settings_restored("EFHC2 in 16 colours")


def tmux_client_with_rgb(tmux, binary, title):
    """Inside tmux without COLORTERM, 24-bit colour when tmux's attached client has RGB."""
    tmux.run("set-option", "-g", "status", "off")  # the client's 160x60 all the pane's
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("tmux", ["tmux", "-L", tmux.name, "-f", tmux.config, "-T", "RGB", "attach-session", "-t", "t"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    draining = [True]

    def drain():
        while draining[0]:
            if select.select([fd], [], [], 0.1)[0]:
                try:
                    os.read(fd, 1 << 16)
                except OSError:
                    break

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        wait_for(f"{title}: a tmux client with RGB",
                 lambda: "RGB" in tmux.run("display-message", "-p", "-t", "t", "#{client_termfeatures}").split(","))
        fit = fit_in_cells(COLUMNS, ROWS)
        tmux.type_line("clear")
        tmux.type_line(program_line(binary, colorterm=""))
        wait_for(f"{title}: the picture with a client that has RGB", lambda: picture_showing(tmux, fit))
        screen = tmux.screen()
        check("38;2;" in screen or "48;2;" in screen, f"{title}: 256 colours although tmux's client has RGB")
        tmux.keys("q")
        wait_for(f"{title}: exit", lambda: exit_status(tmux) is not None)
        check_restored(tmux, f"{title} with a client that has RGB")
        check_settings_restored(f"{title} with a client that has RGB")
        print(f"{title}: inside tmux whose client has RGB, 24-bit colour")
    finally:
        draining[0] = False
        tmux.run("detach-client", "-s", "t")
        os.waitpid(pid, 0)
        reader.join()
        os.close(fd)


def letters_stay_blue_in_256(tmux, binary):
    """EFHC2's halves above the floor are black or blue in 256 colours, never grey; the floor grey."""
    fit = fit_in_cells(COLUMNS, ROWS)
    column, row, width, height = fit
    y_spans = spans(200, height * 2)
    tmux.type_line("clear")
    tmux.type_line(program_line(binary, colorterm=""))
    wait_for("EFHC2: the picture in 256 colours", lambda: picture_showing(tmux, fit))
    blue = floor_grey = looks = 0
    deadline = time.monotonic() + LETTERS_FALL_S
    while looks < 16 or (min(blue, floor_grey) <= 100 and time.monotonic() < deadline):
        time.sleep(1)
        looks += 1
        screen = tmux.screen()
        rows = parse_cells(screen)
        check("38;2;" not in screen and "48;2;" not in screen, "EFHC2: 24-bit colours without COLORTERM")
        for h, ys in enumerate(y_spans):
            for c in range(width):
                colour = rows[row + h // 2][column + c][h % 2]
                check(colour is not None and colour[0] != "named", f"EFHC2: half {c},{h} is {colour}")
                r, g, b = colour
                if ys[1] <= FLOOR_Y:
                    check((r, g) == (0, 0), f"EFHC2: half {c},{h} above the floor is {colour}, not black or blue")
                    blue += b > 0
                elif ys[0] <= FLOOR_Y < ys[1] and r == g == b > 0:
                    floor_grey += 1
    check(blue > 100, f"EFHC2: only {blue} blue halves above the floor in {looks} looks a second apart")
    check(floor_grey > 100, f"EFHC2: only {floor_grey} grey halves on the floor in {looks} looks a second apart")
    print(f"EFHC2: in 256 colours {blue} blue halves above the floor, none grey; {floor_grey} grey on the floor")
    tmux.keys("q")
    wait_for("EFHC2: exit", lambda: exit_status(tmux) is not None)
    check_restored(tmux, "EFHC2 in 256 colours")
    check_settings_restored("EFHC2 in 256 colours")


def colours_said(binary, title):
    """--colours and LOADER_COLOURS win over COLORTERM and the terminal's answers (the command line
    over the variable), and nothing is asked about colours then."""
    for arguments, colorterm, variable, mark, what in (
            (["--colours", "24bit"], None, None, b"8;2;", "--colours 24bit without COLORTERM"),
            ([], "truecolor", "256", b"8;5;", "LOADER_COLOURS=256 over COLORTERM"),
            (["--colours=256"], None, "24bit", b"8;5;", "--colours=256 over LOADER_COLOURS=24bit")):
        extra = {"LOADER_COLOURS": variable} if variable else {}
        pid, fd = start_on_pty(binary, ["--terminal=blocks"] + arguments, colorterm=colorterm, more_environment=extra)
        stream = read_for(fd, WAIT_S, until=UPPER_HALF.encode())
        stream, status = key_and_exit(pid, fd, stream)
        played = stream[stream.find(b"\x1b[?1049h"):]
        check(status == 0, f"{title} with {what}: exit {status}, expected 0")
        check(b"\x1bP$qm" not in stream, f"{title} with {what}: still asks the terminal for its colours")
        other = b"8;5;" if mark == b"8;2;" else b"8;2;"
        check(mark in played and other not in played, f"{title} with {what}: not the colours said")


def terminal_beats_saver_variable(binary, title):
    """XSCREENSAVER_WINDOW left in the environment: an explicit --terminal still plays here."""
    pid, fd = start_on_pty(binary, ["--terminal=blocks"], more_environment={"XSCREENSAVER_WINDOW": "0x1a00003"})
    stream = read_for(fd, WAIT_S, until=UPPER_HALF.encode())
    stream, status = key_and_exit(pid, fd, stream)
    check(UPPER_HALF.encode() in stream and status == 0,
          f"{title} --terminal with XSCREENSAVER_WINDOW set: exit {status}, no picture in the terminal")


def huge_terminal(binary, title):
    """A pseudo-terminal that reports 65535x65535 cells: the program plays in what a picture
    needs, and ends with the terminal's settings as they were."""
    pid, fd = start_on_pty(binary, ["--terminal=blocks"])
    settings_before = termios.tcgetattr(fd)
    first = read_for(fd, WAIT_S, until=UPPER_HALF.encode())
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 65535, 65535, 0, 0))  # and SIGWINCH
    # The picture drawn again after the resize: the screen cleared, then blocks.
    stream = read_for(fd, WAIT_S, until=b"\x1b[2J")
    stream += read_for(fd, WAIT_S, until=UPPER_HALF.encode())
    settings_during = termios.tcgetattr(fd)
    check(UPPER_HALF.encode() in first and UPPER_HALF.encode() in stream, f"{title}: no picture on the huge terminal")
    status = None
    os.write(fd, b"x")
    deadline = time.monotonic() + WAIT_S
    while status is None and time.monotonic() < deadline:
        read_for(fd, 0.1)
        done, raw_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(raw_status)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    settings_after = termios.tcgetattr(fd)
    os.close(fd)
    check(settings_during != settings_before, f"{title}: the huge terminal was never set up to play")
    check(status == 0, f"{title} on a 65535x65535 terminal: exit {status}, expected 0")
    check(settings_after == settings_before, f"{title} on a 65535x65535 terminal: its settings are not restored")


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[2] not in ("EFHC", "EFHC2"):
        print(__doc__, file=sys.stderr)
        return 2
    binary, title, capture = sys.argv[1], sys.argv[2], sys.argv[3]
    which = sys.argv[4] if len(sys.argv) == 5 else "all"
    if which not in ("all", "picture", "colours"):
        print(__doc__, file=sys.stderr)
        return 2
    everything = which == "all"
    if shutil.which("tmux") is None:
        print("terminal_e2e: tmux is missing (Debian: apt-get install tmux)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as directory:
        raw = os.path.join(directory, "frames.raw")
        frames = []
        if which != "colours":
            subprocess.run([capture, title, "--seed", str(SEED), "--rate", str(RATE_HZ), "--until", str(CAPTURE_S),
                            "--keys", "", "--raw", raw], check=False, capture_output=True, timeout=120)
            frames = read_raw_frames(raw)
        global SETTINGS_DIR
        SETTINGS_DIR = directory
        tmux = Tmux(directory, title)
        try:
            tmux.start_shell()
            if which == "colours":
                if title == "EFHC":
                    word_stands_out_in_256(tmux, binary, capture, directory)
                else:
                    letters_stay_blue_in_256(tmux, binary)
                    letters_stay_blue_in_16(tmux, binary)
                    tmux_client_with_rgb(tmux, binary, title)
                print(f"{title}: terminal colour checks passed")
                return 0
            play_and_key(tmux, binary, title, frames)
            if everything:
                ways_out(tmux, binary, title)
                resize_refits(tmux, binary, title)
                suspend_and_resume(tmux, binary, title)
                colours_256(tmux, binary, title)
                kitty_stream_decodes(binary, title, frames)
                sixel_stream_decodes(binary, title, frames)
                auto_choice(binary, title)
                colours_asked(binary, title)
                huge_terminal(binary, title)
                terminal_beats_saver_variable(binary, title)
                colours_said(binary, title)
        except CheckFailed as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            try:
                print(tmux.screen()[-3000:], file=sys.stderr)
            except CheckFailed:
                pass
            return 1
        finally:
            tmux.stop()
    print(f"{title}: terminal checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
