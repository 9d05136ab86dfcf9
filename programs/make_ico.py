#!/usr/bin/env python3
"""Writes a Windows .ico holding the given PNG pictures as they are (Windows
Vista and later read PNG entries; ICONDIR and ICONDIRENTRY as Microsoft's
"Icons" documentation lays them out).

Usage: make_ico.py OUT.ico SQUARE.png...
"""
import os
import struct
import sys


def png_size(data, path):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico: {path} is not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main():
    out, pngs = sys.argv[1], sys.argv[2:]
    pictures = []
    for path in pngs:
        with open(path, "rb") as f:
            data = f.read()
        width, height = png_size(data, path)
        if width != height or width > 256:
            sys.exit(f"make_ico: {path} is {width}x{height}, not square up to 256")
        pictures.append((width, data))
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, bodies = b"", b""
    for width, data in pictures:
        side = width % 256  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    with open(out + ".part", "wb") as f:
        f.write(header + entries + bodies)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
