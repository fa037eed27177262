"""Raw edits of a compound file (the MSI) for the tests: a byte changed where no reader of
the package looks, a stream taken out. Where each byte is comes from olefile's reading of the
file; each function writes the changed copy to OUT and returns OUT."""
import struct
from pathlib import Path

import olefile

ENTRY = 128
MINI = 64


def _chain(start, fat):
    found = []
    while 0 <= start < len(fat) and start not in found:
        found.append(start)
        start = fat[start]
    return found


class Layout:
    """Where the parts of the compound file at PATH lie, as olefile reads it."""

    def __init__(self, path):
        self.data = Path(path).read_bytes()
        with olefile.OleFileIO(self.data) as package:
            package.loadminifat()
            self.size = package.sectorsize
            fat = package.fat
            self.fat_sectors = [i for i, value in enumerate(fat) if value == olefile.FATSECT]
            self.directory = _chain(package.first_dir_sector, fat)
            self.minifat = _chain(package.first_mini_fat_sector, fat)
            self.ministream = _chain(package.root.isectStart, fat)
            self.ministream_size = package.root.size
            self.sectors = len(fat)
            self.minisectors = len(package.minifat)
            self.entries = {entry.name: (entry.sid, _chain(entry.isectStart, package.minifat),
                                         entry.size)
                            for entry in package.direntries if entry is not None}
            self.unused = [sid for sid, entry in enumerate(package.direntries) if entry is None]

    def sector(self, number):
        return (number + 1) * self.size

    def entry(self, sid):
        per = self.size // ENTRY
        return self.sector(self.directory[sid // per]) + sid % per * ENTRY

    def table_entry(self, sectors, index):
        """Where entry INDEX of the table (FAT or mini-FAT) in SECTORS lies."""
        return self.sector(sectors[4 * index // self.size]) + 4 * index % self.size

    def in_ministream(self, position):
        return self.sector(self.ministream[position // self.size]) + position % self.size


def _write(out, data):
    Path(out).write_bytes(bytes(data))
    return Path(out)


def _set(path, out, where, value):
    """PATH with the bytes at WHERE (a function of its Layout) set to VALUE."""
    layout = Layout(path)
    data = bytearray(layout.data)
    at = where(layout)
    assert data[at:at + len(value)] != value, "the byte is that already"
    data[at:at + len(value)] = value
    return _write(out, data)


# Where a byte no reader of the package uses lies, by what it is.
UNREAD = {
    "V93 the header's minor version": lambda p: 0x18,
    "V94 the header's transaction signature": lambda p: 0x34,
    "V94 an unused DIFAT entry of the header": lambda p: 0x4C + 4 * 108,
    "V94 a FAT entry past the last sector": lambda p: p.table_entry(p.fat_sectors, p.sectors + 3),
    "V94 a mini-FAT entry past the last minisector": (
        lambda p: p.table_entry(p.minifat, p.minisectors + 3)),
    "V93 a directory entry's creation time": (
        lambda p: p.entry(p.entries["\x05SummaryInformation"][0]) + 100),
    "V94 the signature's directory entry's time": (
        lambda p: p.entry(p.entries["\x05DigitalSignature"][0]) + 108),
    "V93 the terminator of a directory entry's name": (
        lambda p: p.entry(p.entries["\x05SummaryInformation"][0]) + 39),
    "V94 the end of a small stream's last minisector": (
        lambda p: p.in_ministream(p.entries["\x05SummaryInformation"][1][-1] * MINI
                                  + p.entries["\x05SummaryInformation"][2] % MINI)),
    "V94 the end of the mini stream's last sector": lambda p: p.in_ministream(p.ministream_size),
}


def unread_byte(path, out, what):
    """PATH with the byte WHAT (a name in UNREAD) set."""
    return _set(path, out, UNREAD[what], b"\x01")


def unused_entry(path, out):
    """PATH with a byte of an unused directory entry set."""
    return _set(path, out, lambda p: p.entry(p.unused[0]), b"X")


def appended(path, out, data=bytes(512)):
    """PATH with DATA (a sector of zeros) after its last sector."""
    return _write(out, Path(path).read_bytes() + data)


def without(path, out, name):
    """PATH with the stream NAME taken out of its directory: a leaf of the tree, its entry
    made unused and its parent's link to it cut."""
    layout = Layout(path)
    data = bytearray(layout.data)
    sid = layout.entries[name][0]
    at = layout.entry(sid)
    assert data[at + 68:at + 80] == b"\xff" * 12, "the stream is no leaf"
    for other in range(len(layout.directory) * layout.size // ENTRY):
        for link in (68, 72, 76):
            place = layout.entry(other) + link
            if struct.unpack_from("<I", data, place)[0] == sid:
                struct.pack_into("<I", data, place, olefile.NOSTREAM)
    data[at:at + ENTRY] = bytes(ENTRY)
    return _write(out, data)
