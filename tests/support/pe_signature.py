"""What a signature may change in a PE image: the signed file is the unsigned
one with a certificate table appended, the checksum and the security
directory entry filled in, and at most alignment padding before the table.
For the tests that sign sets (mkbootstrap's own and the release kit's)."""

import struct


def security_directory(data):
    """(offset of the security directory entry, file offset of the
    certificate table, its size, offset of the checksum)."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    opt = pe + 24
    (magic,) = struct.unpack_from("<H", data, opt)
    dirs = opt + (96 if magic == 0x10B else 112)
    entry = dirs + 4 * 8
    offset, size = struct.unpack_from("<II", data, entry)
    return entry, offset, size, opt + 64


def unsigned_part(data):
    entry, offset, size, checksum = security_directory(data)
    out = bytearray(data[:offset] if size else data)
    struct.pack_into("<I", out, checksum, 0)
    struct.pack_into("<II", out, entry, 0, 0)
    return bytes(out)


def differs_beyond_signature(unsigned, signed):
    """None when signed is unsigned plus a signature and nothing else."""
    _, offset, size, _ = security_directory(signed)
    if not size:
        return "the signed file holds no certificate table"
    if offset + size != len(signed):
        return "the certificate table is not at the end of the signed file"
    u = unsigned_part(unsigned)
    s = unsigned_part(signed)
    if s[:len(u)] != u:
        return "the signed file differs from the unsigned one before its signature"
    pad = s[len(u):]
    if len(pad) >= 8 or any(pad):
        return f"{len(pad)} bytes other than alignment padding precede the certificate table"
    return None
