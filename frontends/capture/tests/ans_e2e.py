#!/usr/bin/env python3
"""loader-capture --ans decoded by another program: Debian's ansilove draws
the file's last screen, and its picture, sampled per half cell, is held to
the capture's last frame (--raw) laid on the same half cells; the closing
text screen, cell by cell, to the capture's --png of it (the same cells
lit, in the same colours). At 25 and 24 rows, and in iCE colour.

usage: ans_e2e.py PATH_TO_LOADER_CAPTURE

Needs the Debian packages ansilove and imagemagick (to read its PNG).
"""
import os
import subprocess
import sys
import tempfile

COLUMNS = 80


def check(condition, message):
    if not condition:
        raise SystemExit("FAIL: " + message)


def channel_8bit(level):
    return ((level & 63) * 255 + 31) // 63


def last_raw_frame(path):
    """The last record of a --raw file: (mode, indices, palette as 8-bit RGB)."""
    data = open(path, "rb").read()
    i, last = 0, None
    while i < len(data):
        mode = data[i + 8]
        size = 64000 + 768 if mode == 0x13 else 4000
        last = (mode, data[i + 9:i + 9 + size])
        i += 9 + size
    mode, body = last
    if mode != 0x13:
        return mode, None, None
    palette = [tuple(channel_8bit(v) for v in body[64000 + 3 * n:64000 + 3 * n + 3]) for n in range(256)]
    return mode, body[:64000], palette


def read_picture(path):
    """A PNG as (width, height, rows of (r, g, b)), through ImageMagick's PPM."""
    ppm = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
    fields, i = [], 0
    while len(fields) < 4:
        while ppm[i:i + 1].isspace():
            i += 1
        j = i
        while not ppm[j:j + 1].isspace():
            j += 1
        fields.append(ppm[i:j])
        i = j
    i += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = ppm[i:]
    # ansilove draws down to the last row written: below, the screen is black.
    return width, height, lambda x, y: (tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3])
                                        if x < width and y < height else (0, 0, 0))


def spans(source, count):
    return [(i * source // count, max((i + 1) * source // count, i * source // count + 1)) for i in range(count)]


def ansilove(ans, png, ice):
    subprocess.run(["ansilove", "-q"] + (["-i"] if ice else []) + ["-o", png, ans], check=True,
                   capture_output=True, timeout=60)


def capture(binary, directory, name, arguments, expected_status):
    run = subprocess.run([binary, "--quiet"] + arguments, capture_output=True, timeout=120, cwd=directory)
    check(run.returncode == expected_status, f"{name}: loader-capture exited {run.returncode}: {run.stderr!r}")


def picture_matches(binary, directory, program, rows, ice):
    """The screen after 12 s, stopped by --until: half cell against half cell."""
    name = f"{program} at {rows} rows{' in iCE colour' if ice else ''}"
    ans = os.path.join(directory, f"{program}-{rows}.ans")
    raw = os.path.join(directory, f"{program}-{rows}.raw")
    capture(binary, directory, name, [program, "--keys", "", "--until", "12", "--ans", ans, "--rows", str(rows),
                                      "--raw", raw, "--rate", "10"] + (["--ans-ice"] if ice else []), 3)
    png = ans + ".png"
    ansilove(ans, png, ice)
    width, height, pixel = read_picture(png)
    check(width == COLUMNS * 8 and height == rows * 16, f"{name}: ansilove drew {width}x{height}")
    mode, indices, palette = last_raw_frame(raw)
    check(mode == 0x13, f"{name}: the last frame is not the picture")
    # The picture's columns: all 80 at 25 rows, 77 at 24 (its 4:3 shape), centred.
    picture_columns = min(COLUMNS, (rows * 2 * COLUMNS * 2 + 50) // 100)
    first = (COLUMNS - picture_columns) // 2
    x_spans, y_spans = spans(320, picture_columns), spans(200, rows * 2)
    total, far, halves = 0.0, 0, 0
    for half_row in range(rows * 2):
        for c in range(picture_columns):
            column = first + c
            if half_row // 2 == rows - 1 and column == COLUMNS - 1:
                continue  # the bottom-right cell is never written
            expected = [0, 0, 0]
            (x0, x1), (y0, y1) = x_spans[c], y_spans[half_row]
            for y in range(y0, y1):
                for x in range(x0, x1):
                    rgb = palette[indices[y * 320 + x]]
                    for k in range(3):
                        expected[k] += rgb[k]
            n = (x1 - x0) * (y1 - y0)
            shown = [0, 0, 0]
            for y in range(half_row * 8, half_row * 8 + 8):
                for x in range(column * 8, column * 8 + 8):
                    rgb = pixel(x, y)
                    for k in range(3):
                        shown[k] += rgb[k]
            difference = max(abs(expected[k] / n - shown[k] / 64) for k in range(3))
            total += difference
            far += difference > 90
            halves += 1
    mean = total / halves
    print(f"{name}: ansilove's halves {mean:.1f} levels from the capture's on average, {far} of {halves} far off")
    check(mean <= 12, f"{name}: ansilove's picture is {mean:.1f} levels from the capture's on average")
    check(far <= halves // 50, f"{name}: {far} of {halves} halves far from the capture's")
    # Outside the picture's columns, black.
    for column in list(range(first)) + list(range(first + picture_columns, COLUMNS)):
        check(all(pixel(column * 8 + 4, y) == (0, 0, 0) for y in range(0, rows * 16, 4)),
              f"{name}: column {column} is not black")


def closing_text_matches(binary, directory, program):
    """The closing text screen: the same cells lit, in the same colours, as the capture's PNG of it."""
    ans = os.path.join(directory, f"{program}-end.ans")
    png = os.path.join(directory, f"{program}-end.png")
    capture(binary, directory, program, [program, "--keys", "space@4", "--until", "60", "--ans", ans, "--png", png,
                                         "--ans-bps", "9600"], 0)
    ansi_png = ans + ".png"
    ansilove(ans, ansi_png, False)
    _, _, shown = read_picture(ansi_png)
    width, height, expected = read_picture(png)
    check((width, height) == (640, 400), f"{program}: the capture's text screen is {width}x{height}")
    lit_cells = 0
    for row in range(25):
        for column in range(COLUMNS):
            if row == 24 and column == COLUMNS - 1:
                continue
            def colours(pixel):
                return {pixel(x, y) for y in range(row * 16, row * 16 + 16) for x in range(column * 8, column * 8 + 8)} - {(0, 0, 0)}
            want, got = colours(expected), colours(shown)
            check(want == got, f"{program}: the closing text's cell {column + 1},{row + 1}: {got} where the capture has {want}")
            lit_cells += bool(want)
    check(lit_cells > 40, f"{program}: only {lit_cells} cells of closing text")
    print(f"{program}: the closing text's {lit_cells} cells in ansilove as in the capture")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as directory:
        for program, rows, ice in (("EFHC", 25, False), ("EFHC2", 24, False), ("EFHC", 25, True)):
            picture_matches(binary, directory, program, rows, ice)
        for program in ("EFHC", "EFHC2"):
            closing_text_matches(binary, directory, program)
    print("ok: ansilove shows the .ans files as the captures' frames")


if __name__ == "__main__":
    main()
