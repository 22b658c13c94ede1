#!/usr/bin/python3
"""Writes the editor's cursors Icons/Cursors/NORMAL04.cur and Icons/Cursors/DRAGMOVE.CUR.

Both are our own drawings: 32 x 32 pixels, black outline, white fill, transparent elsewhere.
NORMAL04.cur is an arrow with its tip, the hotspot, at pixel (0, 0); DRAGMOVE.CUR is a
four-way move cross, symmetric about its hotspot, pixel (15, 15).

File format (Windows .cur): a 6-byte directory header (reserved 0, type 2 = cursor, one image),
one 16-byte entry (width, height, colour count, reserved, hotspot x and y as 16-bit numbers,
image size, image offset), then the image as a BITMAPINFOHEADER with doubled height, 32-bit BGRA
rows bottom-up, and a 1-bit AND mask (1 = transparent), rows bottom-up padded to 32 bits.

Usage: make_cursors.py OUTPUT_FOLDER
"""
import os
import struct
import sys

SIZE = 32

# The arrow, drawn by hand: "#" black, "o" white, blank transparent; tip (the hotspot) at (0, 0).
ARROW = [
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooooooo#",
    "#ooooo#####",
    "#oo#oo#",
    "#o# #oo#",
    "##  #oo#",
    "     #oo#",
    "     #oo#",
    "      ##",
]


def arrow_pixels():
    rows = []
    for y in range(SIZE):
        art = ARROW[y] if y < len(ARROW) else ""
        rows.append([{"#": "black", "o": "white"}.get(art[x]) if x < len(art) else None
                     for x in range(SIZE)])
    return rows


def move_cross(x, y):
    def arm(along, across):
        # The shaft, then the arrowhead that narrows to its tip 15 pixels out.
        return (across <= 1 and along <= 11) or (10 <= along <= 15 and across <= 15 - along)
    dx, dy = abs(x - 15), abs(y - 15)
    return arm(dx, dy) or arm(dy, dx)


def pixels(shape):
    """Outline and fill of a shape given as a predicate: rows top-down of None (transparent), 'black' or 'white'."""
    filled = [[shape(x, y) for x in range(SIZE)] for y in range(SIZE)]

    def is_filled(x, y):
        return 0 <= x < SIZE and 0 <= y < SIZE and filled[y][x]

    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if not filled[y][x]:
                row.append(None)
            elif all(is_filled(x + u, y + v) for u, v in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                row.append("white")
            else:
                row.append("black")
        rows.append(row)
    return rows


def cursor_file(rows, hotspot):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        bits = 0
        for x, pixel in enumerate(row):
            if pixel is None:
                xor += bytes((0, 0, 0, 0))
                bits |= 1 << (31 - x)
            else:
                grey = 255 if pixel == "white" else 0
                xor += bytes((grey, grey, grey, 255))
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(xor) + len(mask),
                       0, 0, 0, 0)
    image = info + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hotspot[0], hotspot[1], len(image),
                        len(directory) + 16)
    return directory + entry + image


def write(path, data):
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "NORMAL04.cur"), cursor_file(arrow_pixels(), (0, 0)))
    write(os.path.join(folder, "DRAGMOVE.CUR"), cursor_file(pixels(move_cross), (15, 15)))


if __name__ == "__main__":
    main()
