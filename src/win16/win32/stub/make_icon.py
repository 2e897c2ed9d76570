#!/usr/bin/env python3
"""Draws the stub's icon and writes it as an .ico file: a parcel with a green arrow pointing
out of it, at the sizes Windows shows (16, 24, 32 and 48 px as 32-bit bitmaps; 256 px as a PNG
image, as Explorer's large views read it). Each pixel is the average of 4x4 samples of the
shapes below, drawn on a 32-unit grid, so that every size has smooth edges.

    make_icon.py OUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
PNG_FROM = 256   # this size and larger are stored as PNG
SAMPLES = 4      # per axis and pixel


def shape(fx, fy):
    """The colour (r, g, b, a) at a point of the 32-unit grid."""
    # the arrow, top right, pointing up
    if 19 <= fx <= 29 and 3 <= fy <= 16:
        if fy <= 9 and abs(fx - 24) <= (fy - 3):
            return (40, 160, 40, 255)
        if fy > 9 and 21.5 <= fx <= 26.5:
            return (40, 160, 40, 255)
    # the parcel: a brown box with a darker edge and a tape stripe
    if 3 <= fx <= 23 and 12 <= fy <= 29:
        edge = fx < 4.5 or fx > 21.5 or fy < 13.5 or fy > 27.5
        if edge:
            return (110, 70, 30, 255)
        if 11.5 <= fx <= 14.5:
            return (230, 210, 150, 255)
        return (190, 130, 70, 255)
    return (0, 0, 0, 0)


def pixel(x, y, n):
    """The averaged colour of pixel (x, y) of an n-pixel image, alpha premultiplied while
    averaging so that transparent samples add no colour."""
    r = g = b = a = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            fx = (x + (sx + 0.5) / SAMPLES) * 32.0 / n
            fy = (y + (sy + 0.5) / SAMPLES) * 32.0 / n
            cr, cg, cb, ca = shape(fx, fy)
            r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
    if a == 0:
        return (0, 0, 0, 0)
    return (r // a, g // a, b // a, a // (SAMPLES * SAMPLES))


def bitmap_image(n):
    """BITMAPINFOHEADER (height counts the XOR and AND bitmaps), BGRA rows bottom-up, and an
    all-zero AND mask (the alpha channel says what is transparent)."""
    rows = []
    for y in range(n - 1, -1, -1):
        row = bytearray()
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes([b, g, r, a])
        rows.append(bytes(row))
    xor = b"".join(rows)
    mask = bytes(((n + 31) // 32) * 4 * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def png_image(n):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = bytearray()
    for y in range(n):
        raw.append(0)  # filter: none
        for x in range(n):
            raw += bytes(pixel(x, y, n))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    images = [png_image(n) if n >= PNG_FROM else bitmap_image(n) for n in SIZES]
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
