"""The Windows Installer package as olefile reads it: its streams by their raw names."""
import olefile

from .failure import Failure
from .signature import der_length

SIGNATURE = "\x05DigitalSignature"
SIGNATURE_EX = "\x05MsiDigitalSignatureEx"


def streams(path, what):
    """Every stream and storage of the package PATH, by raw name path, with its bytes
    (None for a storage), and the root's class id."""
    try:
        if not olefile.isOleFile(path):
            raise Failure(f"{what} is not a Windows Installer package")
        # Two entries of one name (a second one placed where Windows' lookup by name meets
        # it first) are a defect olefile raises on here.
        with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as package:
            _check_sorted(package, package.root, what)
            found = {}
            for entry in package.listdir(streams=True, storages=True):
                name = "/".join(entry)
                kind = package.get_type(entry)
                found[name] = package.openstream(entry).read() if kind == olefile.STGTY_STREAM \
                    else None
            return found, package.root.clsid
    except (OSError, ValueError, TypeError, IndexError) as error:
        raise Failure(f"{what} cannot be read as a Windows Installer package ({error})") from None


def _in_order(package, sid):
    """The entries of the tree under SID, left to right, as its links stand."""
    if sid == olefile.NOSTREAM:
        return []
    entry = package.direntries[sid]
    return _in_order(package, entry.sid_left) + [entry] + _in_order(package, entry.sid_right)


def _check_sorted(package, storage, what):
    """Refuses a storage whose tree of names is not in the compound file's order (shorter
    names first, then by upper case): Windows looks a name up through that order, olefile
    lists every entry of the tree, and the two must meet the same streams."""
    entries = _in_order(package, storage.sid_child)
    names = [(len(entry.name), entry.name.upper()) for entry in entries]
    if any(a >= b for a, b in zip(names, names[1:])):
        raise Failure(f"{what}: its directory of streams is out of order (a name Windows"
                      " would look up elsewhere)")
    for entry in entries:
        if entry.entry_type == olefile.STGTY_STORAGE:
            _check_sorted(package, entry, what)


def signature(found, what):
    """The PKCS#7 DER of the package whose streams are FOUND, or None when it is unsigned."""
    if SIGNATURE_EX in found:
        raise Failure(f"{what} carries an extended signature stream the release never writes")
    der = found.get(SIGNATURE)
    if der is None:
        return None
    if der_length(der) != len(der):
        raise Failure(f"{what}: its signature stream holds bytes after the signature")
    return der


_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._"


def readable(name):
    """A stream's name as Windows Installer spells it (its names are packed two characters to
    one, tables marked by U+4840): "table Registry", say."""
    out = []
    table = False
    for character in name:
        code = ord(character)
        if code == 0x4840 and not out:
            table = True
        elif 0x3800 <= code < 0x4800:
            code -= 0x3800
            out += [_ALPHABET[code & 0x3F], _ALPHABET[code >> 6]]
        elif 0x4800 <= code < 0x4840:
            out.append(_ALPHABET[code - 0x4800])
        else:
            out.append(repr(character)[1:-1])
    return ("table " if table else "stream ") + "".join(out)


def compare(download, built, what, why):
    """Refuses DOWNLOAD (streams, class id) unless every stream but the signature is BUILT's."""
    theirs, their_class = download
    ours, our_class = built
    theirs = {name: data for name, data in theirs.items() if name != SIGNATURE}
    changed = sorted(set(theirs) ^ set(ours))
    changed += sorted(name for name in set(theirs) & set(ours) if theirs[name] != ours[name])
    if their_class != our_class:
        changed.append("the root's class id")
    if changed:
        shown = ", ".join(readable(name) if name != "the root's class id" else name
                          for name in changed[:5])
        more = f" and {len(changed) - 5} more" if len(changed) > 5 else ""
        raise Failure(f"{what} differs in {shown}{more}{why()}")
