"""Packs square PNG images into one Windows ICO file: python3 make_ico.py OUT.ico A.png B.png ...

Windows Vista and later read PNG entries directly, so each image is stored as it is.
"""

import struct
import sys

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def png_size(data):
    if not data.startswith(PNG_MAGIC) or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = [], []
    for data in images:
        width, height = png_size(data)
        if width != height or width > 256:
            raise ValueError(f"{width}x{height}: ICO entries are square, at most 256 px")
        # The directory stores 256 as 0.
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset))
        blobs.append(data)
        offset += len(data)
    return header + b"".join(entries) + b"".join(blobs)


def main(out, sources):
    images = []
    for path in sources:
        with open(path, "rb") as f:
            images.append(f.read())
    images.sort(key=lambda data: png_size(data)[0])
    with open(out, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[0])
    main(sys.argv[1], sys.argv[2:])
