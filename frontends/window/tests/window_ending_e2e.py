#!/usr/bin/env python3
"""End-to-end check of how a window program (EFHC or EFHC2) ends when its
stdout is no terminal, as when a desktop menu starts it: after the flash the
window shows the text screen, 80x25 in the 16 text colours, letterboxed 4:3
(with either presenter); a lone Shift leaves it, a key or a click ends it
with 0, closing the window ends it at once, and without either it ends by
itself after 10 s. The closing text is in the file stdout went to all the
same. And when the X server goes away mid-run: exactly one line of ours on
stderr and status 1, with either presenter.

Usage: window_ending_e2e.py PATH_TO_BINARY EFHC|EFHC2
Needs the Debian packages xvfb xdotool x11-utils imagemagick.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import (SIGNAL_EXIT_S, WAIT_S, CheckFailed, Screenshot, Xvfb, ask_window_to_close, check,  # noqa: E402
                        field_soon, find_window, near, require_tools, soon, stop_process, x_environment,
                        xdotool)

HOLD_S = 10
# The text screen is seen a little after it is drawn; it must not end much before 10 s.
HOLD_AT_LEAST_S = HOLD_S - 2

# VGA's text colours as 8-bit channels (6-bit levels 42, 21 and 63).
MAGENTA, WHITE, DARK_GREY, LIGHT_GREY = (170, 0, 170), (255, 255, 255), (85, 85, 85), (170, 170, 170)
# Where the closing lines stand: (row, first column, last column, colour), rows and columns from 0.
CREDIT_CELLS = ((0, 0, 34, MAGENTA),      # Ember Forge Hidden Cairn Loader by
                (0, 35, 43, WHITE),       # KoRVaX! [
                (0, 44, 44, DARK_GREY),   # V
                (0, 45, 45, LIGHT_GREY),  # E
                (0, 46, 47, WHITE),       # XR
                (1, 0, 5, MAGENTA))       # Seeya!
CREDIT_LINES = ["Ember Forge Hidden Cairn Loader by KoRVaX! [VEXRiN]", "Seeya!"]


def letterbox(width, height):
    """The 4:3 box as look/letterbox.cpp places it."""
    if width * 3 >= height * 4:
        shown_width, shown_height = min((height * 4 + 1) // 3, width), height
    else:
        shown_width, shown_height = width, min((width * 3 + 2) // 4, height)
    return (width - shown_width) // 2, (height - shown_height) // 2, shown_width, shown_height


def cells_colours(shot, row, first_column, last_column):
    """Every colour inside those cells of the 80x25 text screen in the letterbox."""
    x0, y0, width, height = letterbox(shot.width, shot.height)
    left, right = x0 + first_column * width // 80, x0 + (last_column + 1) * width // 80
    top, bottom = y0 + row * height // 25, y0 + (row + 1) * height // 25
    return [shot.at(x, y) for y in range(top, bottom) for x in range(left, right)]


def shows_text_screen(shot):
    # The closing lines are written a character at a time: wait for the last one ("!" of Seeya!).
    return any(near(c, MAGENTA, 8) for c in cells_colours(shot, 1, 5, 5))


class ProgramIntoFile:
    """The program with stdout in a file, as a desktop menu starts it (there
    it is the session's log or nothing at all), stdin an empty pipe."""

    def __init__(self, binary, environment, directory):
        self.stdout_path = os.path.join(directory, "stdout.txt")
        with open(self.stdout_path, "wb") as stdout:
            self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                                            env=environment, start_new_session=True)
        self.process.stdin.close()

    def wait(self, timeout_s):
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None

    def stderr_lines(self):
        return self.process.stderr.read().decode(errors="replace").splitlines()

    def stdout_text(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        stop_process(self.process)


def to_the_text_screen(program, environment, title, directory):
    """Ends the loader with a key; returns the window and the first screenshot of its text screen."""
    window = find_window(environment, title)
    field_soon(environment, window, directory, "field", title)
    xdotool(environment, "windowfocus", "--sync", window, "key", "a")
    deadline = time.monotonic() + WAIT_S
    shot = None
    while time.monotonic() < deadline:
        if program.process.poll() is not None:  # (stderr can be read only once it has ended)
            raise CheckFailed(f"{title} with stdout in a file exited {program.process.returncode} after the key, "
                              f"instead of showing its text screen; stderr: {program.stderr_lines()!r}")
        shot = Screenshot(environment, window, directory, "text-screen")
        if shows_text_screen(shot):
            return window, shot
        time.sleep(0.2)
    raise CheckFailed(f"{title}: no text screen in the window within {WAIT_S} s of the key (last: {shot.path})")


def check_text_screen(shot, title):
    where = f"{title} text screen {shot.path} ({shot.width}x{shot.height})"
    for row, first, last, colour in CREDIT_CELLS:
        colours = cells_colours(shot, row, first, last)
        share = sum(1 for c in colours if near(c, colour, 8)) / len(colours)
        # A glyph's strokes cover a fifth to a half of its cell, less where the
        # scaling blends their edges with the black around them.
        check(0.05 <= share <= 0.6, f"{where}: row {row} columns {first}-{last} are {share:.0%} {colour}, "
              "expected the glyphs' strokes in that colour")
        # Blends with black keep the hue: magenta stays without green, greys stay grey.
        keeps_hue = (lambda c: c[1] <= 8) if colour == MAGENTA else (lambda c: max(c) - min(c) <= 8)
        check(all(keeps_hue(c) for c in colours),
              f"{where}: row {row} columns {first}-{last} show colours other than {colour} on black")
    # (Row 2's top edge blends with the descender of Seeya's y.)
    below = cells_colours(shot, 3, 0, 79) + cells_colours(shot, 24, 0, 79)
    check(all(max(c) <= 8 for c in below), f"{where}: rows below the closing lines are not black")
    x0, _, width, _ = letterbox(shot.width, shot.height)
    check(abs(width - min(shot.width, shot.height * 4 / 3)) <= 2 and x0 == (shot.width - width) // 2,
          f"{where}: the text screen is not letterboxed 4:3")


def check_closing_text_in_file(program, title):
    text = program.stdout_text()
    check(text.splitlines() == CREDIT_LINES, f"{title}: stdout's file holds {text!r}, expected the closing lines")


def ends_on_key(binary, title, display, directory, presenter):
    environment = x_environment(display)
    environment["LOADER_PRESENTER"] = presenter
    title_shown = f"{title} ({presenter} presenter)"
    program = ProgramIntoFile(binary, environment, directory)
    try:
        window, shot = to_the_text_screen(program, environment, title, directory)
        check_text_screen(shot, title_shown)
        check_closing_text_in_file(program, title)  # written before the text screen is shown
        # A resize re-fits it at once.
        xdotool(environment, "windowsize", window, "1000", "500")
        soon(lambda: check_text_screen(Screenshot(environment, window, directory, f"text-screen-wide-{presenter}"),
                                       title_shown))
        xdotool(environment, "windowfocus", "--sync", window, "key", "shift")
        check(program.wait(1.5) is None, f"{title} left its text screen on a lone Shift")
        xdotool(environment, "windowfocus", "--sync", window, "key", "a")
        status = program.wait(SIGNAL_EXIT_S)
        check(status == 0, f"{title} on its text screen: {status} within {SIGNAL_EXIT_S} s of a key, expected 0")
        lines = program.stderr_lines()
        check(lines == [], f"{title} wrote {lines!r} to stderr")
    finally:
        program.stop()


def ends_on_click(binary, title, display, directory):
    environment = x_environment(display)
    program = ProgramIntoFile(binary, environment, directory)
    try:
        window, _ = to_the_text_screen(program, environment, title, directory)
        xdotool(environment, "mousemove", "--window", window, "100", "100", "click", "1")
        status = program.wait(SIGNAL_EXIT_S)
        check(status == 0, f"{title} on its text screen: {status} within {SIGNAL_EXIT_S} s of a click, expected 0")
        check_closing_text_in_file(program, title)
    finally:
        program.stop()


def ends_when_closed(binary, title, display, directory):
    environment = x_environment(display)
    program = ProgramIntoFile(binary, environment, directory)
    try:
        window, _ = to_the_text_screen(program, environment, title, directory)
        ask_window_to_close(display, window)
        status = program.wait(SIGNAL_EXIT_S)
        check(status == 0, f"{title} on its text screen: {status} within {SIGNAL_EXIT_S} s of closing the window, "
              "expected 0")
    finally:
        program.stop()


def ends_by_itself(binary, title, display, directory):
    environment = x_environment(display)
    program = ProgramIntoFile(binary, environment, directory)
    try:
        to_the_text_screen(program, environment, title, directory)
        seen = time.monotonic()
        status = program.wait(WAIT_S)
        held_s = time.monotonic() - seen
        check(status == 0, f"{title} on its text screen with nobody there: {status} within {WAIT_S} s, expected 0")
        check(held_s >= HOLD_AT_LEAST_S, f"{title} left its text screen after {held_s:.1f} s, expected {HOLD_S} s")
        check_closing_text_in_file(program, title)
    finally:
        program.stop()


def ends_when_the_server_goes(binary, title, directory):
    """The X server killed mid-run: one line of ours, not Xlib's two, and 1."""
    for presenter in ("surface", "gpu"):
        server = Xvfb()
        environment = x_environment(server.display)
        environment["LOADER_PRESENTER"] = presenter
        program = ProgramIntoFile(binary, environment, directory)
        try:
            window = find_window(environment, title)
            field_soon(environment, window, directory, f"field-{presenter}", title)
            server.stop()
            status = program.wait(WAIT_S)
            lines = program.stderr_lines()
            where = f"{title} ({presenter} presenter) when the X server went away"
            check(status == 1, f"{where}: exited {status}, expected 1")
            check(lines == [f"{title}: lost the connection to the display"],
                  f"{where}: expected one line on stderr, got {lines!r}")
        finally:
            program.stop()
            server.stop()


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("EFHC", "EFHC2"):
        print(__doc__, file=sys.stderr)
        return 2
    binary, title = sys.argv[1], sys.argv[2]
    try:
        require_tools()
        # Screenshots stay behind when a check fails, to look at.
        directory = tempfile.mkdtemp(prefix=f"window_ending_e2e_{title}_")
        server = Xvfb()
        try:
            for presenter in ("surface", "gpu"):
                ends_on_key(binary, title, server.display, directory, presenter)
            ends_on_click(binary, title, server.display, directory)
            ends_when_closed(binary, title, server.display, directory)
            ends_by_itself(binary, title, server.display, directory)
        finally:
            server.stop()
        ends_when_the_server_goes(binary, title, directory)
        shutil.rmtree(directory)
    except (CheckFailed, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"{title}: window ending end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
