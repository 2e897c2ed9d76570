#!/usr/bin/env python3
"""Post-link step of the Windows stub: puts our own DOS program into the MZ header in place of
the linker's, moves the PE headers behind it (within SizeOfHeaders) and recomputes the PE
checksum. Run under DOS, the program prints two lines with function 09h and ends.

    pestub.py FILE.exe          rewrites FILE.exe in place
    pestub.py --check FILE.exe  exit status 0 when FILE.exe carries the program and a valid checksum
"""
import struct
import sys

TEXT = (b"This is a Windows self-extracting ZIP file.  You can run it from\r\n"
        b"Windows or unzip it with a utility like Tarnel or PKUNZIP.\r\n$")
HEADER_SIZE = 0x40  # the DOS header: 4 paragraphs, the program follows at CS:0000

def dos_program():
    # push cs; pop ds; mov dx, TEXT; mov ah, 09h; int 21h; mov ax, 4C01h; int 21h
    code_size = 14
    code = bytes([0x0E, 0x1F, 0xBA]) + struct.pack("<H", code_size) + bytes(
        [0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21])
    assert len(code) == code_size
    return code + TEXT

def dos_header(image_size, pe_offset):
    header = bytearray(HEADER_SIZE)
    struct.pack_into("<2sHHHHHHHHHHHHH", header, 0,
                     b"MZ",
                     image_size % 512,              # bytes in the last page
                     (image_size + 511) // 512,     # pages
                     0,                             # relocations
                     HEADER_SIZE // 16,             # header paragraphs
                     0x0010, 0xFFFF,                # extra paragraphs needed, wanted
                     0x0000, 0x0100,                # SS:SP (behind the program)
                     0,                             # checksum
                     0x0000, 0x0000,                # CS:IP
                     HEADER_SIZE,                   # relocation table
                     0)                             # overlay
    struct.pack_into("<I", header, 0x3C, pe_offset)
    return bytes(header)

def pe_layout(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("pestub: not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 4 + 2)
    optional = pe + 24
    headers_end = optional + optional_size + 40 * sections
    size_of_headers = struct.unpack_from("<I", data, optional + 60)[0]
    return pe, optional, headers_end, size_of_headers

def checksum(data, checksum_at):
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    # the checksum field itself counts as zero
    for at in (checksum_at, checksum_at + 2):
        word = struct.unpack_from("<H", data, at)[0]
        total -= word
        if total < 0:
            total += 0xFFFF
    total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF

def rewrite(data):
    pe, optional, headers_end, size_of_headers = pe_layout(data)
    program = dos_program()
    new_pe = (HEADER_SIZE + len(program) + 7) & ~7
    headers = data[pe:headers_end]
    if new_pe + len(headers) > size_of_headers:
        raise SystemExit("pestub: the PE headers do not fit behind the DOS program")
    out = bytearray(data)
    out[:size_of_headers] = bytes(size_of_headers)
    out[:HEADER_SIZE] = dos_header(HEADER_SIZE + len(program), new_pe)
    out[HEADER_SIZE:HEADER_SIZE + len(program)] = program
    out[new_pe:new_pe + len(headers)] = headers
    checksum_at = new_pe + 24 + 64
    struct.pack_into("<I", out, checksum_at, 0)
    struct.pack_into("<I", out, checksum_at, checksum(bytes(out), checksum_at))
    return bytes(out)

def check(data):
    pe, optional, _, _ = pe_layout(data)
    program = dos_program()
    if data[HEADER_SIZE:HEADER_SIZE + len(program)] != program:
        return "the DOS program is not ours"
    stored = struct.unpack_from("<I", data, optional + 64)[0]
    if stored != checksum(data, optional + 64):
        return "the PE checksum is wrong"
    return None

def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        problem = check(open(argv[2], "rb").read())
        if problem:
            print("pestub: " + argv[2] + ": " + problem, file=sys.stderr)
            return 1
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    data = open(argv[1], "rb").read()
    out = rewrite(data)
    with open(argv[1], "wb") as f:
        f.write(out)
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
