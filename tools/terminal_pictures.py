#!/usr/bin/env python3
"""EFHC in tmux panes of 160x60 cells, in 256 colours and in 24-bit side by side,
captured at the seconds given and drawn as one PNG (a row per moment, 256 on the
left): what a person watching over SSH sees, for docs/terminal.md.

usage: tools/terminal_pictures.py BUILD_DIR OUT.png [SEED [SECONDS...]]
       (default seed 7, at 45 and 120 s; it takes as long as the last moment)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

COLUMNS, ROWS = 160, 60
SCALE = 3          # PNG pixels a half cell's side
GAP = 12           # between the pictures
SGR = re.compile(r"\x1b\[([0-9;]*)m")
UPPER_HALF = "\u2580"
CUBE = (0, 95, 135, 175, 215, 255)  # the xterm 256-colour cube's levels (xterm's 256colres.pl)
DEFAULT = (0, 0, 0)


def colour_256(n):
    if 16 <= n < 232:
        n -= 16
        return (CUBE[n // 36], CUBE[n // 6 % 6], CUBE[n % 6])
    if n >= 232:
        g = 8 + 10 * (n - 232)
        return (g, g, g)
    return DEFAULT  # the system colours: not used by blocks in 256 colours


def halves(text):
    """Rows of cells as (top, bottom) colours from capture-pane -e; colours carry across lines."""
    foreground = background = DEFAULT
    rows = []
    for line in text.split("\n")[:ROWS]:
        cells, at = [], 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                codes = [int(c) if c else 0 for c in m.group(1).split(";")]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        foreground = background = DEFAULT
                    elif c in (38, 48) and i + 1 < len(codes) and codes[i + 1] in (2, 5):
                        value = tuple(codes[i + 2:i + 5]) if codes[i + 1] == 2 else colour_256(codes[i + 2])
                        i += 4 if codes[i + 1] == 2 else 2
                        if c == 38:
                            foreground = value
                        else:
                            background = value
                    elif c == 39:
                        foreground = DEFAULT
                    elif c == 49:
                        background = DEFAULT
                    i += 1
                at = m.end()
                continue
            ch = line[at]
            at += 1
            cells.append((foreground, background) if ch == UPPER_HALF else (background, background))
        cells += [(DEFAULT, DEFAULT)] * (COLUMNS - len(cells))
        rows.append(cells[:COLUMNS])
    rows += [[(DEFAULT, DEFAULT)] * COLUMNS] * (ROWS - len(rows))
    return rows


def png(path, width, height, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.join(sys.argv[1], "EFHC")
    out = sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    moments = [float(s) for s in sys.argv[4:]] or [45.0, 120.0]
    with tempfile.TemporaryDirectory() as directory:
        config = os.path.join(directory, "tmux.conf")
        open(config, "w").close()
        server = f"efhc-pictures-{os.getpid()}"
        tmux = ["tmux", "-L", server, "-f", config]
        captures = {}
        try:
            for depth in ("256", "24bit"):
                subprocess.run(tmux + ["new-session", "-d", "-s", depth, "-x", str(COLUMNS), "-y", str(ROWS),
                                       f"env -u DISPLAY -u WAYLAND_DISPLAY {binary} --seed {seed} --terminal=blocks "
                                       f"--colours {depth}; sleep 600"], check=True)
            began = time.monotonic()
            for moment in moments:
                time.sleep(max(0.0, began + moment - time.monotonic()))
                for depth in ("256", "24bit"):
                    captured = subprocess.run(tmux + ["capture-pane", "-t", depth, "-e", "-p", "-N"], check=True,
                                              capture_output=True, text=True).stdout
                    captures[(moment, depth)] = halves(captured)
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
    one_w, one_h = COLUMNS * SCALE, ROWS * 2 * SCALE
    width, height = 2 * one_w + GAP, len(moments) * one_h + (len(moments) - 1) * GAP
    background = (128, 128, 128)

    def pixel(x, y):
        row, y_in = divmod(y, one_h + GAP)
        column, x_in = divmod(x, one_w + GAP)
        if y_in >= one_h or x_in >= one_w:
            return background
        cells = captures[(moments[row], ("256", "24bit")[column])]
        half_row = y_in // SCALE
        top, bottom = cells[half_row // 2][x_in // SCALE]
        return top if half_row % 2 == 0 else bottom

    png(out, width, height, pixel)
    print(f"{out}: {width}x{height}, seed {seed}, at {', '.join(f'{m:g} s' for m in moments)}; 256 left, 24-bit right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
