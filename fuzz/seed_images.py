"""Synthetic Game Boy images for the seed corpora: pseudo-random bytes with
a header that passes the signature test, and a CRC forced to a value of the
built-in table where a seed must reach the paths of a known image."""
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

_TABLE = []
for _i in range(256):
    _c = _i
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    _TABLE.append(_c)
_BY_TOP_BYTE = {c >> 24: i for i, c in enumerate(_TABLE)}


def table_crcs(count):
    """The CRCs of the first entries of the built-in table."""
    with open(os.path.join(ROOT, "data", "rom_table.txt"), encoding="latin-1") as f:
        return [int(line[:8], 16) for line, _ in zip(f, range(count))]


def with_crc(data, wanted):
    """data with four bytes appended that make its CRC-32 wanted."""
    # After four bytes the register depends on the table indexes alone, so
    # they are found backwards from the wanted value, then the bytes forwards.
    indexes = []
    target = wanted ^ 0xFFFFFFFF
    for _ in range(4):
        index = _BY_TOP_BYTE[target >> 24]
        indexes.append(index)
        target = ((target ^ _TABLE[index]) << 8) & 0xFFFFFFFF
    register = zlib.crc32(data) ^ 0xFFFFFFFF
    tail = bytearray()
    for index in reversed(indexes):
        byte = (register ^ index) & 0xFF
        tail.append(byte)
        register = (register >> 8) ^ _TABLE[index]
    out = bytes(data) + bytes(tail)
    assert zlib.crc32(out) == wanted
    return out


def image(size, seed, colour=False, logo=True):
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((state >> 16) & 0xFF)
    # Parts of split sets can be shorter than a header.
    if logo and size >= 0x108:
        out[0x104:0x108] = b"\xCE\xED\x66\x66"
    if size > 0x143:
        out[0x143] = 0x80 if colour else 0x00
    return out


# The end record of an archive that ends its file starts at most this many
# bytes before the end (22 bytes of record and 65535 of comment).
LONGEST_TAIL = 22 + 65535


def appended(archive, count, seed=99):
    """archive followed by count pseudo-random bytes holding no end-record
    signature, as data appended to a download would be; the record then
    lies count + 22 bytes from the end."""
    tail = image(count, seed, logo=False) if count > 0x143 else bytearray(count)
    tail = bytes(tail).replace(b"PK\x05\x06", b"PK\x05\x07")
    return bytes(archive) + tail
