#!/usr/bin/env python3
"""Writes the control's two pictures, drawn here rather than kept as binary
files: the toolbox bitmap (16 by 15 pixels, 16 colours) and the icon of the
About box (32 by 32, 16 colours). Both show what the control draws: a white
rectangle with the ellipse inscribed in it.

    make_images.py BITMAP_OUT ICON_OUT
"""

import struct
import sys

# The standard 16-colour palette (BGR0), as Windows' own 4-bit images use it.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, GREY, WHITE = 0, 8, 15


def picture(width, height):
    """Rows top-down of palette indices: a grey frame, white inside, and
    the black outline of the inscribed ellipse."""
    rows = []
    cx, cy = (width - 1) / 2, (height - 1) / 2
    rx, ry = (width - 2) / 2, (height - 2) / 2
    for y in range(height):
        row = []
        for x in range(width):
            if x in (0, width - 1) or y in (0, height - 1):
                row.append(GREY)
                continue
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            row.append(BLACK if 0.70 <= d <= 1.0 else WHITE)
        rows.append(row)
    return rows


def dib(rows, with_mask):
    """A 4-bit DIB: header, palette, bottom-up pixel rows (each padded to 4
    bytes), and for an icon the AND mask (all opaque) after them; an icon's
    header counts both halves in its height."""
    height, width = len(rows), len(rows[0])
    stride = ((width * 4 + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, width, 2):
            high = row[i]
            low = row[i + 1] if i + 1 < width else 0
            line.append((high << 4) | low)
        pixels += line + bytes(stride - len(line))
    mask = b""
    if with_mask:
        mask_stride = ((width + 31) // 32) * 4
        mask = bytes(mask_stride * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * (2 if with_mask else 1), 1, 4, 0,
                         len(pixels) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(pixels) + mask


def bitmap_file(rows):
    body = dib(rows, with_mask=False)
    offset = 14 + 40 + 16 * 4
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, offset) + body


def icon_file(rows):
    body = dib(rows, with_mask=True)
    width, height = len(rows[0]), len(rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(body), 6 + 16)
    return directory + entry + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(bitmap_file(picture(16, 15)))
    with open(sys.argv[2], "wb") as out:
        out.write(icon_file(picture(32, 32)))


if __name__ == "__main__":
    main()
