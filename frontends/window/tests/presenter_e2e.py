#!/usr/bin/env python3
"""The two window presenters show the same picture: EFHC drawn on the window
surface by the CPU scaler and through the GPU path, each screenshotted under
Xvfb, agree within 3/255 a channel wherever the two runs show the same
screen (the field moves on, so the few pixels that differ between the two
runs' frames, and the output pixels blended from them, are left out).

The window is 1280x1000, where the GPU's render target (4x5 times the
screen) fits in the window and both paths scale by the same steps.

Usage: presenter_e2e.py PATH_TO_EFHC
Needs the Debian packages xvfb xdotool x11-utils imagemagick.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import (WAIT_S, CheckFailed, ProgramOnTerminal, Screenshot, Xvfb, check, check_field,  # noqa: E402
                        find_window, require_tools, soon, x_environment)

WINDOW = (1280, 1000)
TOLERANCE = 3
SOURCE = (320, 200)


def letterbox(width, height):
    """The 4:3 box as look/letterbox.cpp places it."""
    if width * 3 >= height * 4:
        shown_width, shown_height = min((height * 4 + 1) // 3, width), height
    else:
        shown_width, shown_height = width, min((width * 3 + 2) // 4, height)
    return (width - shown_width) // 2, (height - shown_height) // 2, shown_width, shown_height


def taps(source_size, output_size):
    """For each output position the source positions it blends: (first, second),
    as look/sharp_bilinear.cpp finds them."""
    k = max(1, -(-output_size // source_size))
    result = []
    for i in range(output_size):
        centre = ((2 * i + 1) * source_size * k - output_size) / (2 * output_size)
        texel = min(max(int(centre), 0), source_size * k - 1)
        result.append((texel // k, min(texel + 1, source_size * k - 1) // k))
    return result


def recover_source(shot, box, column_taps, row_taps):
    """The screen each source pixel shows, read where an output pixel shows it alone."""
    x0, y0 = box[0], box[1]
    pure_columns = {}
    for x, (first, second) in enumerate(column_taps):
        if first == second:
            pure_columns.setdefault(first, x)
    pure_rows = {}
    for y, (first, second) in enumerate(row_taps):
        if first == second:
            pure_rows.setdefault(first, y)
    check(len(pure_columns) == SOURCE[0] and len(pure_rows) == SOURCE[1], "some source pixel is never shown alone")
    return [[shot.at(x0 + pure_columns[sx], y0 + pure_rows[sy]) for sx in range(SOURCE[0])] for sy in range(SOURCE[1])]


def screenshot_with(binary, display, directory, presenter):
    environment = x_environment(display)
    arguments = ("--seed", "1", "--window", f"{WINDOW[0]}x{WINDOW[1]}", "--presenter", presenter)
    program = ProgramOnTerminal(binary, environment, arguments)
    try:
        window = find_window(environment, "EFHC")

        def look():
            shot = Screenshot(environment, window, directory, presenter)
            check((shot.width, shot.height) == WINDOW,
                  f"{presenter}: window {shot.width}x{shot.height}, expected {WINDOW}")
            check_field(shot, "EFHC")
            return shot
        return soon(look)
    finally:
        program.stop()


def compare(surface, gpu):
    box = letterbox(*WINDOW)
    column_taps, row_taps = taps(SOURCE[0], box[2]), taps(SOURCE[1], box[3])
    source_a = recover_source(surface, box, column_taps, row_taps)
    source_b = recover_source(gpu, box, column_taps, row_taps)
    same = [[source_a[y][x] == source_b[y][x] for x in range(SOURCE[0])] for y in range(SOURCE[1])]
    compared = worst = 0
    worst_at = None
    for y in range(surface.height):
        inside_y = box[1] <= y < box[1] + box[3]
        rows = row_taps[y - box[1]] if inside_y else None
        for x in range(surface.width):
            inside = inside_y and box[0] <= x < box[0] + box[2]
            if inside:
                columns = column_taps[x - box[0]]
                if not all(same[sy][sx] for sy in rows for sx in columns):
                    continue
            a, b = surface.at(x, y), gpu.at(x, y)
            difference = max(abs(p - q) for p, q in zip(a, b))
            compared += 1
            if difference > worst:
                worst, worst_at = difference, (x, y, a, b)
    share = compared / (surface.width * surface.height)
    check(share >= 0.9, f"only {share:.0%} of the window shows the same screen in both runs")
    check(worst <= TOLERANCE, f"the presenters differ by {worst}/255 at {worst_at} (surface, gpu)")
    return share, worst


def check_bad_setting(binary):
    """A LOADER_PRESENTER that names no presenter: one line on stderr, status 2, no window."""
    environment = x_environment(":0")
    environment.pop("DISPLAY")
    environment["LOADER_PRESENTER"] = "opengl"
    result = subprocess.run([binary], env=environment, stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_S)
    lines = result.stderr.decode(errors="replace").splitlines()
    check(result.returncode == 2, f"LOADER_PRESENTER=opengl: exited {result.returncode}, expected 2")
    check(lines == ['EFHC: LOADER_PRESENTER: "opengl" is not surface or gpu'],
          f"LOADER_PRESENTER=opengl: expected one line on stderr, got {lines!r}")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    try:
        check_bad_setting(binary)
        require_tools()
        server = Xvfb()
        try:
            # Screenshots stay behind when a check fails, to look at.
            directory = tempfile.mkdtemp(prefix="presenter_e2e_")
            surface = screenshot_with(binary, server.display, directory, "surface")
            gpu = screenshot_with(binary, server.display, directory, "gpu")
            share, worst = compare(surface, gpu)
            shutil.rmtree(directory)
        finally:
            server.stop()
    except (CheckFailed, subprocess.SubprocessError) as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"presenters agree within {worst}/255 over {share:.1%} of the window")
    return 0


if __name__ == "__main__":
    sys.exit(main())
