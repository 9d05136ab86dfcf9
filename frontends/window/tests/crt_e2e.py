#!/usr/bin/env python3
"""EFHC in a window with --look crt, under Xvfb: at 1440x1080 both presenters
show scan lines (rows of the field dark between bright, 2.7 display rows a
line) at the plain look's brightness and agree with each other row by row;
in an 800x600 window the plain look is drawn and one line on stderr says so.
Screenshots are taken until the field shows, within a deadline.

Usage: crt_e2e.py PATH_TO_EFHC
Needs the Debian packages xvfb xdotool x11-utils imagemagick.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import (RAMP_BASE_BLUE, WAIT_S, CheckFailed, ProgramOnTerminal, Screenshot, check,  # noqa: E402
                        Xvfb, find_window, require_tools, x_environment)

FALLBACK_LINE = ("EFHC: --look crt: the picture's box is under 1000 pixels tall, too few for 400 scan lines; "
                 "showing the plain look")


def linear(level):
    e = level / 255
    return e / 12.92 if e <= 0.04045 else ((e + 0.055) / 1.055) ** 2.4


def row_blues(shot, rows, columns):
    """The median blue of each row over the columns."""
    return [sorted(shot.at(x, y)[2] for x in columns)[len(columns) // 2] for y in rows]


def screenshot_when(environment, window, directory, name, looks_ready):
    """Screenshots until looks_ready(shot) holds or the deadline passes; the last one."""
    deadline = time.monotonic() + WAIT_S
    attempt = 0
    while True:
        shot = Screenshot(environment, window, directory, f"{name}-{attempt}")
        if looks_ready(shot) or time.monotonic() > deadline:
            return shot
        attempt += 1
        time.sleep(0.2)


def field_drawn(shot):
    # The field's rows are blue, the letterbox's bars and the first frames black.
    return shot.width == 1440 and sum(shot.at(720, y)[2] > 40 for y in range(0, 200)) > 100


def crt_run(binary, display, directory, presenter):
    environment = x_environment(display)
    program = ProgramOnTerminal(binary, environment,
                                ("--seed", "1", "--window", "1440x1080", "--presenter", presenter, "--look", "crt"))
    try:
        window = find_window(environment, "EFHC")
        shot = screenshot_when(environment, window, directory, presenter, field_drawn)
    finally:
        program.stop()
    check(program.stderr_text() == "", f"{presenter}: stderr {program.stderr_text()!r}")
    check(field_drawn(shot), f"{presenter}: no field in {shot.path}")
    # The top 200 rows are the field, nearly all at its darkest blue (0,0,89 in the plain look).
    rows, columns = range(0, 216), range(0, 1440, 7)
    blues = row_blues(shot, rows, columns)
    # Every 27 rows (ten lines) hold both a line's bright middle and the dark gap between two.
    for start in range(0, 216 - 27, 27):
        window_blues = blues[start:start + 27]
        check(min(window_blues) < 0.8 * max(window_blues),
              f"{presenter}: rows {start}..{start + 26} show no scan lines (blues {window_blues})")
    # As bright as the plain look: the mean light within 10% of the darkest blue's.
    mean = sum(linear(shot.at(x, y)[2]) for y in rows for x in columns) / (len(rows) * len(columns))
    plain = linear(RAMP_BASE_BLUE[2])
    check(abs(mean / plain - 1) <= 0.10, f"{presenter}: mean blue light {mean:.4f}, the plain look's {plain:.4f}")
    return blues, mean / plain


def fallback_run(binary, display, directory):
    environment = x_environment(display)
    program = ProgramOnTerminal(binary, environment, ("--seed", "1", "--window", "800x600", "--look", "crt"))
    try:
        window = find_window(environment, "EFHC")
        shot = screenshot_when(environment, window, directory, "small",
                               lambda s: s.share(lambda c: c == RAMP_BASE_BLUE) >= 0.5)
    finally:
        program.stop()
    check(shot.share(lambda c: c == RAMP_BASE_BLUE) >= 0.5, f"800x600: not the plain field in {shot.path}")
    lines = program.stderr_text().splitlines()
    check(lines == [FALLBACK_LINE], f"800x600: expected one line on stderr, got {lines!r}")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    try:
        require_tools()
        server = Xvfb("1600x1200")  # room for a 1440x1080 window
        display = server.display
        try:
            directory = tempfile.mkdtemp(prefix="crt_e2e_")  # left behind when a check fails, to look at
            surface, surface_ratio = crt_run(binary, display, directory, "surface")
            gpu, gpu_ratio = crt_run(binary, display, directory, "gpu")
            worst = max(abs(a - b) for a, b in zip(surface, gpu))
            check(worst <= 3, f"the presenters' rows differ by {worst}/255 (surface {surface}, gpu {gpu})")
            fallback_run(binary, display, directory)
            shutil.rmtree(directory)
        finally:
            server.stop()
    except (CheckFailed, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"scan lines in both presenters, brightness {surface_ratio:.3f} and {gpu_ratio:.3f} of plain; "
          "the plain look under 1000 rows, said once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
