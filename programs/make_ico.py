#!/usr/bin/env python3
"""Writes a Windows .ico of the given square PNG pictures, laid out as
Microsoft's "Icons" documentation describes ICONDIR and ICONDIRENTRY: sizes up
to 48 as 32-bit BMP entries (a BITMAPINFOHEADER of twice the height, BGRA rows
bottom up, then an all-clear AND mask), larger ones as PNG entries. Both carry
an alpha channel, as Windows wants: a PNG entry without one (colour type 2)
is drawn with red and blue swapped.

Usage: make_ico.py OUT.ico SQUARE.png...
"""
import os
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
LARGEST_BMP_ENTRY = 48


def chunks(data, path):
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IEND":
            return
    sys.exit(f"make_ico: {path} ends before its IEND chunk")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG without interlace."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != PNG_SIGNATURE:
        sys.exit(f"make_ico: {path} is not a PNG picture")
    header, packed = None, b""
    for kind, body in chunks(data, path):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
    if not header:
        sys.exit(f"make_ico: {path} has no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"make_ico: {path} is not 8-bit RGB or RGBA without interlace")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(packed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up, up_left = previous[x], previous[x - channels] if x >= channels else 0
            row[x] = (row[x] + (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]) & 255
        rows.append(row)
        previous = row
    rgba = bytearray()
    for row in rows:
        if channels == 4:
            rgba += row
        else:
            for x in range(width):
                rgba += row[3 * x:3 * x + 3] + b"\xff"
    return width, height, bytes(rgba)


def png_entry(width, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(width))
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, width, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def bmp_entry(width, rgba):
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * width, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(width)):
        for x in range(width):
            r, g, b, a = rgba[(y * width + x) * 4:(y * width + x + 1) * 4]
            pixels += bytes((b, g, r, a))
    mask_stride = (width + 31) // 32 * 4
    return header + bytes(pixels) + bytes(mask_stride * width)


def main():
    out, pngs = sys.argv[1], sys.argv[2:]
    pictures = []
    for path in pngs:
        width, height, rgba = read_png(path)
        if width != height or width > 256:
            sys.exit(f"make_ico: {path} is {width}x{height}, not square up to 256")
        pictures.append((width, bmp_entry(width, rgba) if width <= LARGEST_BMP_ENTRY else png_entry(width, rgba)))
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
