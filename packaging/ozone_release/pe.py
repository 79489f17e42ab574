# SPDX-License-Identifier: GPL-3.0-or-later
"""Windows programs (PE files): where a signature sits, and the form that
signing leaves a program in, given to it before it is signed: its length
padded with zeros to a multiple of 8 bytes, and its PE checksum set.

    packaging/release finalize-pe FILE

makensis writes the uninstaller without either; osslsigncode pads and sums
when it signs, and removing the signature keeps both. An uninstaller put
into this form first strips back to these very bytes after it is signed,
as the program, which the linker already writes so, does.
"""

import array
import struct
import sys


def checksum_offset(data):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[header:header + 4] != b"PE\0\0":
        raise SystemExit("finalize-pe: not a Windows program")
    return header + 24 + 64  # the optional header's CheckSum field


def pe_checksum(data, offset):
    """The sum Windows checks (CheckSumMappedFile): the file's 16-bit words,
    the checksum field counted as zero, folded to 16 bits, plus the length."""
    words = array.array("H")
    words.frombytes(bytes(data[:offset]) + b"\0\0\0\0" + bytes(data[offset + 4:]) +
                    b"\0" * (len(data) % 2))
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def signature_directory(data):
    """(offset, size) of a PE file's certificate table, or None for a file
    that is no PE image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        return None
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    return struct.unpack_from("<II", data, directories + 4 * 8)


def finalize(path):
    with open(path, "rb") as file:
        data = bytearray(file.read())
    data += b"\0" * (-len(data) % 8)
    offset = checksum_offset(data)
    struct.pack_into("<I", data, offset, pe_checksum(data, offset))
    with open(path, "wb") as file:
        file.write(data)

