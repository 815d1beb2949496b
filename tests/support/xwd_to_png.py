#!/usr/bin/env python3
"""A picture of a virtual display: its frame buffer (an XWD file, as Xvfb -fbdir keeps it) as a
PNG, whole or cut to a rectangle with a margin, without an image library.
Usage: xwd_to_png.py XWD PNG [LEFT,TOP,RIGHT,BOTTOM [MARGIN]]"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    colors = fields[19]
    if version != 7 or bits_per_pixel != 32:
        sys.exit(f"xwd_to_png: {path}: XWD version {version}, {bits_per_pixel} bits per pixel")
    start = header_size + 12 * colors
    rows = []
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        # 32-bit pixels of a 24-bit TrueColor visual: B G R x in memory when least significant first.
        if byte_order == 0:
            rgb = bytes(b for i in range(0, len(row), 4) for b in (row[i + 2], row[i + 1], row[i]))
        else:
            rgb = bytes(b for i in range(0, len(row), 4) for b in (row[i + 1], row[i + 2], row[i + 3]))
        rows.append(rgb)
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def main():
    width, height, rows = read_xwd(sys.argv[1])
    if len(sys.argv) > 3:
        margin = int(sys.argv[4]) if len(sys.argv) > 4 else 0
        left, top, right, bottom = (int(v) for v in sys.argv[3].split(","))
        left, top = max(0, left - margin), max(0, top - margin)
        right, bottom = min(width, right + margin), min(height, bottom + margin)
        rows = [row[3 * left:3 * right] for row in rows[top:bottom]]
        width, height = right - left, bottom - top
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
