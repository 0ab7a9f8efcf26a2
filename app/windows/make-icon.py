#!/usr/bin/python3
"""Draws the program's icon, a shop window of four shelves and three goods
places a shelf with two places empty, and writes it as a Windows icon:

    app/windows/make-icon.py app/windows/planogram.ico [preview-folder]

Each size is drawn for itself on whole pixels (only the frame's corners are
smoothed), so the small sizes stay sharp. 16 to 48 px are stored as 32-bit
bitmaps, 256 px as PNG, as Windows expects. The standard library alone: the
icon is made again with nothing but Python.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)

FRAME = (0x2E, 0x4A, 0x62)
GLASS = (0xF6, 0xF2, 0xE6)
SHELF = (0x9A, 0x62, 0x32)
# Goods on the shelves, top shelf first; None is an empty place.
GOODS = (
    ((0xD6, 0x3B, 0x2F), (0x3E, 0x9B, 0x4B), (0x2F, 0x6F, 0xC4)),
    ((0xEE, 0x8C, 0x1F), None, (0x1E, 0x9A, 0x96)),
    ((0x8A, 0x4B, 0xB0), (0xE8, 0xC1, 0x1C), (0xD6, 0x3B, 0x2F)),
    (None, (0x2F, 0x6F, 0xC4), (0x3E, 0x9B, 0x4B)),
)


def darker(colour, factor=0.72):
    return tuple(int(c * factor) for c in colour)


def rounded_coverage(x, y, left, top, right, bottom, radius):
    """Share of pixel (x, y) inside the rounded rectangle, 4 x 4 samples."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if not (left <= px < right and top <= py < bottom):
                continue
            cx = min(max(px, left + radius), right - radius)
            cy = min(max(py, top + radius), bottom - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / 16


def draw(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def fill(left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, size)):
            for x in range(max(left, 0), min(right, size)):
                pixels[y][x] = colour + (255,)

    margin = round(size * 0.03)
    radius = max(1.5, size * 0.12)
    for y in range(size):
        for x in range(size):
            alpha = rounded_coverage(x, y, margin, margin, size - margin, size - margin, radius)
            if alpha:
                pixels[y][x] = FRAME + (round(alpha * 255),)

    border = max(1, round(size * 0.08))
    left, top = margin + border, margin + border
    right, bottom = size - margin - border, size - margin - border
    fill(left, top, right, bottom, GLASS)

    board = max(1, round(size * 0.04))
    gap = max(1, round(size * 0.035))
    rows = [top + round(i * (bottom - top) / 4) for i in range(5)]
    columns = [left + round(i * (right - left) / 3) for i in range(4)]
    for row, goods in enumerate(GOODS):
        shelf_top = rows[row + 1] - board
        fill(left, shelf_top, right, rows[row + 1], SHELF)
        # Headroom above the goods, except at 16 px, where a row has 3 or 4 pixels.
        goods_top = rows[row] + (round((rows[row + 1] - rows[row]) * 0.22) if size > 16 else 0)
        for column, colour in enumerate(goods):
            if colour is None:
                continue
            x0 = columns[column] + (gap if column == 0 else (gap + 1) // 2)
            x1 = columns[column + 1] - (gap if column == 2 else gap // 2)
            fill(x0, goods_top, x1, shelf_top, colour)
            if size >= 32:
                # A darker lid gives the goods some depth where there is room.
                fill(x0, goods_top, x1, goods_top + max(1, size // 32), darker(colour))
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(pixels):
    """A 32-bit icon bitmap: header, colour rows bottom up, then the mask."""
    size = len(pixels)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + mask


def icon(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    drawn = {size: draw(size) for size in SIZES}
    images = [(size, png(drawn[size]) if size == 256 else bitmap(drawn[size])) for size in SIZES]
    with open(sys.argv[1], "wb") as out:
        out.write(icon(images))
    if len(sys.argv) > 2:
        for size in SIZES:
            with open(f"{sys.argv[2]}/icon-{size}.png", "wb") as out:
                out.write(png(drawn[size]))


if __name__ == "__main__":
    main()
