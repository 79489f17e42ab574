#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a picture's pixels as they are drawn: an 8-bit RGB PNG, decoded, as a
binary PPM (P6) whose header is padded to 16 bytes, so that the program can
show the rows where they lie in its resources instead of decoding the PNG.

    png_to_ppm.py INPUT.png OUTPUT.ppm
"""
import struct
import sys
import zlib

HEADER_SIZE = 16


def unfilter(data, width, height, bpp):
    """The rows of a PNG's decompressed image data, with each row's filter undone."""
    stride = width * bpp
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = data[at]
        row = bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up = previous[i]
            if kind == 0:
                break
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                corner = previous[i - bpp] if i >= bpp else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + predictor) & 0xFF
            else:
                raise ValueError(f"unknown PNG row filter {kind}")
        rows.append(bytes(row))
        previous = row
    return rows


def read_png(path):
    with open(path, "rb") as file:
        png = file.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    at, idat, header = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing are read")
    bpp = 3 if colour == 2 else 4
    rows = unfilter(zlib.decompress(idat), width, height, bpp)
    if bpp == 4:
        if any(row[i] != 0xFF for row in rows for i in range(3, len(row), 4)):
            raise ValueError(f"{path}: has transparent pixels, which a PPM cannot hold")
        rows = [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
    return width, height, rows


def main(source, target):
    width, height, rows = read_png(source)
    # Blanks between the tokens, as many as the padding takes: after the
    # maximum value a single one must end the header.
    size = f"P6 {width} {height}".encode()
    header = size + b" " * (HEADER_SIZE - len(size) - len(b"255\n")) + b"255\n"
    if len(header) != HEADER_SIZE:
        raise ValueError(f"{source}: too large for a {HEADER_SIZE}-byte header")
    with open(target, "wb") as file:
        file.write(header + b"".join(rows))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
