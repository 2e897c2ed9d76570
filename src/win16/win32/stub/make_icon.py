#!/usr/bin/env python3
"""Draws the stub's icon (32x32 and 16x16, 32-bit colour) and writes it as an .ico file: a
parcel with a green arrow pointing out of it."""
import struct
import sys

def pixel(x, y, n):
    s = 32.0 / n
    fx, fy = (x + 0.5) * s, (y + 0.5) * s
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

def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes([b, g, r, a])
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask

def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)

if __name__ == "__main__":
    main()
