"""Forged downloads for the release tests: each function takes a good file
(the zip, or a signed exe or MSI) and writes a forged copy to `out`,
returning `out`. The zips are changed byte by byte where the forgery is in
the container (a comment, a hidden entry, an extra field), so that nothing
else differs; the signatures through osslsigncode, pefile, olefile and
asn1crypto."""
import contextlib
import datetime
import hashlib
import io
import socket
import struct
import subprocess
import threading
import zipfile
import zlib
from pathlib import Path

import olefile
import pefile
from asn1crypto import cms, core, crl, parser, x509

from builds import FILES
from releasetools.names import DESCRIPTION

OSSLSIGNCODE = "/usr/bin/osslsigncode"
MSI_SIGNATURE = "\x05DigitalSignature"
OLE_MAGIC = bytes.fromhex("d0cf11e0a1b11ae1")
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
LOCAL, CENTRAL, END = b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06"


def _osslsigncode(*arguments):
    """osslsigncode with `arguments`, the last two "-out OUT" (which it
    will not overwrite: OUT goes first, so OUT must not be the input)."""
    Path(arguments[-1]).unlink(missing_ok=True)
    subprocess.run([OSSLSIGNCODE, *map(str, arguments)], check=True, capture_output=True)


def _write(out, data):
    out = Path(out)
    out.write_bytes(data)
    return out


# --- The zip -------------------------------------------------------------------

def files_of(zip_path):
    """The zip's files, name -> bytes, in the zip's order."""
    with zipfile.ZipFile(zip_path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def sha256sums(files):
    """SHA256SUMS as the release writes it, for the five other files it has."""
    return b"".join(f"{hashlib.sha256(files[name]).hexdigest()}  {name}\r\n".encode()
                    for name in FILES[:5] if name in files)


def rezip(files, order, path, sums=False, links=(), compression=zipfile.ZIP_DEFLATED,
          date_time=(1980, 1, 1, 0, 0, 0)):
    """Writes `files` (name -> bytes) as a zip at `path`, in `order` (None:
    the release's, then any other file); `sums` makes SHA256SUMS match the
    files again; the names in `links` are symbolic links to their bytes."""
    files = dict(files)
    if sums:
        files["SHA256SUMS"] = sha256sums(files)
    if order is None:
        order = [name for name in FILES if name in files]
        order += [name for name in files if name not in order]
    with zipfile.ZipFile(path, "w") as archive:
        for name in order:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3
            info.compress_type = compression
            info.external_attr = (0o120777 if name in links else 0o100644) << 16
            archive.writestr(info, files[name])
    return Path(path)


def _entries(data):
    """The zip's entries as [local header, name, extra, data] and their
    central records as [record, name, extra, comment], in order."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        infos, position = archive.infolist(), archive.start_dir
    local, central = [], []
    for info in infos:
        at = info.header_offset
        if data[at:at + 4] != LOCAL or info.flag_bits & 8:
            raise ValueError(f"{info.filename}: not a plain local entry")
        name_size, extra_size = struct.unpack_from("<HH", data, at + 26)
        start = at + 30 + name_size + extra_size
        local.append([data[at:at + 30], data[at + 30:at + 30 + name_size],
                      data[at + 30 + name_size:start], data[start:start + info.compress_size]])
        sizes = struct.unpack_from("<HHH", data, position + 28)
        fields = [data[position:position + 46]]
        position += 46
        for size in sizes:
            fields.append(data[position:position + size])
            position += size
        central.append(fields)
    return local, central


def _assembled(local, central, hidden=b"", comment=b"", prefix=b""):
    """The zip of these entries (sizes and offsets made right), with
    `hidden` between the last local entry and the central directory, after
    `prefix` (which the offsets count, as in a self-extractor)."""
    out, offsets = bytearray(prefix), []
    for header, name, extra, data in local:
        offsets.append(len(out))
        out += header[:28] + struct.pack("<H", len(extra)) + name + extra + data
    out += hidden
    start = len(out)
    for (record, name, extra, note), offset in zip(central, offsets):
        out += (record[:30] + struct.pack("<HHH", len(extra), len(note), 0) + record[36:42]
                + struct.pack("<I", offset) + name + extra + note)
    count = len(central)
    out += END + struct.pack("<HHHHIIH", 0, 0, count, count, len(out) - start, start,
                             len(comment)) + comment
    return bytes(out)


def zip_comment(good, out, comment=b"leia-me: DesabilitarDaruma.scr"):
    return _write(out, _assembled(*_entries(Path(good).read_bytes()), comment=comment))


def zip_prefix(good, out, prefix=b"MZ" + bytes(62), offsets=True):
    """Bytes before the archive, its offsets made to count them (as zip -A
    makes a self-extractor's: no reader warns), or, with offsets=False,
    left as they were."""
    if not offsets:
        return _write(out, prefix + Path(good).read_bytes())
    return _write(out, _assembled(*_entries(Path(good).read_bytes()), prefix=prefix))


def zip_trailing(good, out, trailing=b"\0"):
    return _write(out, Path(good).read_bytes() + trailing)


def zip_stored(good, out):
    """The same files, stored instead of deflated."""
    with zipfile.ZipFile(good) as archive:
        date_time = archive.infolist()[0].date_time
    return rezip(files_of(good), None, out, compression=zipfile.ZIP_STORED, date_time=date_time)


def zip_hidden_entry(good, out, name="DesabilitarDaruma.exe", data=None):
    """A local entry `name` after the six, with no central-directory
    record: what a streaming extractor (bsdtar -xf -) takes last. By default
    the exe with a byte changed."""
    good_bytes = Path(good).read_bytes()
    if data is None:
        exe = bytearray(files_of(good)["DesabilitarDaruma.exe"])
        exe[len(exe) // 2] ^= 0xFF
        data = bytes(exe)
    with zipfile.ZipFile(io.BytesIO(good_bytes)) as archive:
        template = archive.infolist()[0]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        info = zipfile.ZipInfo(name, template.date_time)
        info.create_system, info.external_attr = 3, template.external_attr
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)
        hidden_size = archive.start_dir
    hidden = buffer.getvalue()[:hidden_size]
    return _write(out, _assembled(*_entries(good_bytes), hidden=hidden))


def zip_unicode_path(good, out, entry="DesabilitarDaruma.exe",
                     unicode_name="DesabilitarDaruma.scr", central_too=False):
    """An Info-ZIP Unicode path extra field (0x7075) on `entry`'s local
    header (and its central record, with central_too), naming
    `unicode_name` to the readers that take it: a streaming extractor
    (bsdtar -xf -) reads the local one, unzip only the central one."""
    local, central = _entries(Path(good).read_bytes())
    for fields in (*local, *(central if central_too else ())):
        if fields[1] == entry.encode():
            name = unicode_name.encode()
            fields[2] += struct.pack("<HHBI", 0x7075, 5 + len(name), 1,
                                     zlib.crc32(entry.encode())) + name
    return _write(out, _assembled(local, central))


def zip_local_name(good, out, entry="DesabilitarDaruma.exe", local_name="DesabilitarDaruma.scr"):
    """`entry` named `local_name` in its local header only (its central
    record unchanged)."""
    local, central = _entries(Path(good).read_bytes())
    for fields in local:
        if fields[1] == entry.encode():
            fields[1] = local_name.encode()
    return _write(out, _assembled(local, central))


# --- The signature, in the exe or the MSI --------------------------------------

def is_msi(path):
    return Path(path).read_bytes()[:8] == OLE_MAGIC


def _der_size(data):
    _, _, _, header, content, trailer = parser.parse(data, strict=False)
    return len(header) + len(content) + len(trailer)


def signature_of(path):
    """The PKCS#7 of a signed exe (its certificate table's first entry,
    without the alignment) or MSI (its DigitalSignature stream)."""
    if is_msi(path):
        with olefile.OleFileIO(str(path)) as ole:
            der = ole.openstream(MSI_SIGNATURE).read()
    else:
        pe = pefile.PE(str(path), fast_load=True)
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
        table = pe.__data__[directory.VirtualAddress:directory.VirtualAddress + directory.Size]
        length, _, _ = struct.unpack_from("<IHH", table)
        der = bytes(table[8:length])
    return der[:_der_size(der)]


def with_certificate_table(signed, out, der, padding=b""):
    """The exe `signed` with a certificate table of one WIN_CERTIFICATE
    (revision 2, PKCS signed data) holding `der`, then `padding`, then the
    zeros to a multiple of 8 bytes (inside its length, as osslsigncode
    writes it); the data directory and the checksum made to match."""
    pe = pefile.PE(str(signed), fast_load=True)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
    data = pe.__data__
    body = der + padding + bytes(-(8 + len(der) + len(padding)) % 8)
    table = struct.pack("<IHH", 8 + len(body), 0x0200, 0x0002) + body
    start = directory.VirtualAddress
    pe = pefile.PE(data=data[:start] + table + data[start + directory.Size:], fast_load=True)
    pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size = len(table)
    pe = pefile.PE(data=pe.write(), fast_load=True)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return _write(out, pe.write())


def _with_msi_signature(signed, out, der):
    """The MSI `signed` with `der` as its DigitalSignature stream (which
    olefile writes only at its present size)."""
    out = _write(out, Path(signed).read_bytes())
    with olefile.OleFileIO(str(out), write_mode=True) as ole:
        ole.write_stream(MSI_SIGNATURE, der)
    return out


def padded(signed, out, extra=1272, byte=b"\0"):
    """The signature followed by `extra` bytes inside its container: in the
    exe's WIN_CERTIFICATE, the padding CVE-2013-3900 is about; in the MSI's
    stream, which first grows by an unauthenticated blob to make room (so
    `extra` is what the blob gave)."""
    der = signature_of(signed)
    if not is_msi(signed):
        return with_certificate_table(signed, out, der, byte * extra)
    unauthenticated_blob(signed, out)
    room = len(signature_of(out))
    return _with_msi_signature(out, out, der + byte * (room - len(der)))


def padded_by_a_whole_alignment(unsigned, out, chain, key):
    """UNSIGNED signed (no timestamp) naming a page whose length makes its PKCS#7 a multiple
    of 8 bytes long, then 8 zero bytes after it in its WIN_CERTIFICATE: padding of exactly one
    alignment, where the release writes at most 7."""
    signed = Path(out).with_name("unpadded.exe")
    for more in range(16):
        _osslsigncode("sign", "-certs", chain, "-key", key, "-h", "sha256", "-n", DESCRIPTION,
                      "-i", "https://downloads.torvia.example/" + "p" * more, "-in", unsigned,
                      "-out", signed)
        der = signature_of(signed)
        if len(der) % 8 == 0:
            return with_certificate_table(signed, out, der, bytes(8))
    raise AssertionError("no page gives a PKCS#7 of a multiple of 8 bytes")


def unauthenticated_blob(signed, out):
    _osslsigncode("add", "-addUnauthenticatedBlob", "-in", signed, "-out", out)
    return Path(out)


def broken(signed, out):
    """A byte of the signer's signature value flipped: still a PKCS#7 that
    parses, whose signature does not verify."""
    der = signature_of(signed)
    value = cms.ContentInfo.load(der)["content"]["signer_infos"][0]["signature"].native
    changed = bytearray(value)
    changed[len(changed) // 2] ^= 0x01
    der = der.replace(value, bytes(changed))
    if is_msi(signed):
        return _with_msi_signature(signed, out, der)
    return with_certificate_table(signed, out, der)


def stripped(signed, out):
    _osslsigncode("remove-signature", "-in", signed, "-out", out)
    return Path(out)


def stranger_signed(signed, out, pki):
    """The signature replaced by the stranger's."""
    out = Path(out)
    work = stripped(signed, out.with_name(out.name + ".work"))
    _osslsigncode("sign", "-certs", pki.stranger.pem, "-key", pki.stranger.key, "-h", "sha256",
                  "-n", DESCRIPTION, "-in", work, "-out", out)
    work.unlink()
    return out


def nested_under_stranger(signed, out, pki):
    """The stranger's signature as the primary one, the genuine signature
    nested inside it (what osslsigncode verify counts as one that verifies).
    `pki` must be the one that signed `signed`: attach-signature checks the
    genuine signature against its roots."""
    out = stranger_signed(signed, out, pki)
    work = out.with_name(out.name + ".work")
    genuine = work.with_suffix(".der")
    genuine.write_bytes(signature_of(signed))
    _osslsigncode("attach-signature", "-sigin", genuine, "-nest", "-CAfile", pki.roots,
                  "-TSA-CAfile", pki.roots, "-in", out, "-out", work)
    genuine.unlink()
    work.replace(out)
    return out


def untrusted_timestamp(signed, out, pki):
    """The timestamp replaced by one of the untrusted authority, dated a day
    before the signer's certificate was valid."""
    time = int(pki.signer.cert.not_valid_before.timestamp()) - 86400
    _osslsigncode("add", "-TSA-certs", pki.untrusted_tsa.pem, "-TSA-key", pki.untrusted_tsa.key,
                  "-TSA-time", time, "-in", signed, "-out", out)
    return Path(out)


def timestamped(signed, out, pki, digest, chain=None, key=None):
    """SIGNED with its timestamp made again with DIGEST, by the authority of the PEM files
    CHAIN and KEY (the PKI's by default)."""
    _osslsigncode("add", "-h", digest, "-TSA-certs", chain or pki.tsa_chain, "-TSA-key",
                  key or pki.tsa.key, "-in", signed, "-out", out)
    return Path(out)


def resigned(unsigned, out, pki, url=None):
    """`unsigned` signed by the signer's own key, as the release signs (naming URL, if given,
    in place of the release's page)."""
    _osslsigncode("sign", "-certs", pki.chain, "-key", pki.signer.key, "-h", "sha256",
                  "-n", DESCRIPTION, "-i", url or pki.common_env()["SIGN_URL"],
                  "-TSA-certs", pki.tsa_chain, "-TSA-key", pki.tsa.key, "-in", unsigned,
                  "-out", out)
    return Path(out)


def msi_table_changed(signed, out, pki,
                      query="UPDATE Registry SET Value = '1' WHERE Name = 'ControlePorta'"):
    """The MSI with a table changed by `query`, signed again by the right key."""
    work = stripped(signed, Path(out).with_name(Path(out).name + ".work"))
    subprocess.run(["msibuild", str(work), "-q", query], check=True, capture_output=True)
    resigned(work, out, pki)
    work.unlink()
    return Path(out)


def msi_stream_added(signed, out, pki, name="_SummaryInformation"):
    """The MSI with one stream more, `name` holding a copy of the summary,
    signed again by the right key."""
    work = stripped(signed, Path(out).with_name(Path(out).name + ".work"))
    with olefile.OleFileIO(str(work)) as ole:
        summary = ole.openstream("\x05SummaryInformation").read()
    stream = work.with_suffix(".stream")
    stream.write_bytes(summary)
    subprocess.run(["msibuild", str(work), "-a", name, str(stream)], check=True,
                   capture_output=True)
    resigned(work, out, pki)
    work.unlink()
    stream.unlink()
    return Path(out)


# --- Tools that misbehave --------------------------------------------------------

WRAPPER = """#!/usr/bin/python3
# osslsigncode, whose signatures do not verify: it signs with the real one,
# then flips a byte of the signature value. (forge, a second to import, only then.)
import subprocess
import sys
arguments = sys.argv[1:]
status = subprocess.run([{real!r}, *arguments]).returncode
if status == 0 and arguments[:1] == ["sign"]:
    sys.path[:0] = {path!r}  # (as pytest.ini's pythonpath)
    import forge
    out = arguments[arguments.index("-out") + 1] if "-out" in arguments else arguments[-1]
    forge.broken(out, out)
sys.exit(status)
"""


def bad_osslsigncode(directory):
    """A folder to put first on PATH whose osslsigncode signs, then breaks
    the signature it wrote."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    tool = directory / "osslsigncode"
    here = Path(__file__).resolve().parent
    tool.write_text(WRAPPER.format(path=[str(here), str(here.parents[1] / "scripts")],
                                   real=OSSLSIGNCODE))
    tool.chmod(0o755)
    return directory


@contextlib.contextmanager
def silent_timestamp_server():
    """A timestamp server on 127.0.0.1 that accepts connections and never
    answers: its URL, while the context lasts."""
    server = socket.create_server(("127.0.0.1", 0))
    server.settimeout(0.1)
    stop, held = threading.Event(), []

    def hold():
        while not stop.is_set():
            with contextlib.suppress(socket.timeout):
                held.append(server.accept()[0])
    thread = threading.Thread(target=hold, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.getsockname()[1]}/"
    finally:
        stop.set()
        thread.join()
        for connection in held:
            connection.close()
        server.close()


# --- What a hostile downloader's QA found --------------------------------------

def msi_shadowed(unsigned, out, table="Registry"):
    """The unsigned MSI with a second, empty directory entry named as TABLE's stream, where
    Windows' lookup by name meets it first (the genuine entry becomes its left child), while
    a walk of the whole tree meets the genuine one first."""
    from releasetools import msi
    data = bytearray(Path(unsigned).read_bytes())
    sector = 1 << struct.unpack_from("<H", data, 0x1e)[0]
    fat = []
    for at in struct.unpack_from("<109I", data, 0x4c):
        if at >= 0xFFFFFFFA:
            break
        fat += struct.unpack_from(f"<{sector // 4}I", data, 512 + at * sector)
    offsets, at = [], struct.unpack_from("<I", data, 0x30)[0]
    while at < 0xFFFFFFFA:
        offsets += [512 + at * sector + k * 128 for k in range(sector // 128)]
        at = fat[at]
    entries = [bytearray(data[o:o + 128]) for o in offsets]

    def name(entry):
        size = struct.unpack_from("<H", entry, 64)[0]
        return bytes(entry[:max(size - 2, 0)]).decode("utf-16-le")
    target = next(i for i, e in enumerate(entries)
                  if e[66] == 2 and msi.readable(name(e)) == f"table {table}")
    free = next(i for i, e in enumerate(entries) if e[66] == 0)
    parent, link = next((i, field) for i, e in enumerate(entries) for field in (68, 72, 76)
                        if struct.unpack_from("<I", e, field)[0] == target)
    shadow = bytearray(entries[target])
    struct.pack_into("<BBIII", shadow, 66, 2, 1, target,
                     struct.unpack_from("<I", entries[target], 72)[0], 0xFFFFFFFF)
    struct.pack_into("<IQ", shadow, 116, 0xFFFFFFFE, 0)
    struct.pack_into("<I", entries[target], 72, 0xFFFFFFFF)
    struct.pack_into("<I", entries[parent], link, free)
    entries[free] = shadow
    for offset, entry in zip(offsets, entries):
        data[offset:offset + 128] = entry
    return _write(out, bytes(data))


def signed_as(unsigned, out, chain, key, extra=None, program=DESCRIPTION, more=()):
    """UNSIGNED signed with the certificate CHAIN (PEM, signer first) and its KEY, and the
    certificates of EXTRA (PEM) added, naming PROGRAM, with osslsigncode's options MORE."""
    more = [*(["-ac", extra] if extra else []), *more]
    _osslsigncode("sign", "-certs", chain, "-key", key, *more, "-h", "sha256", "-n",
                  program, "-i", "https://downloads.torvia.example/desabilitar-daruma",
                  "-in", unsigned, "-out", out)
    return Path(out)


def self_timestamped(signed, out, chain, key, when, digest="sha256", authority=False,
                     protection=False, ess=True, protected_signature=None, trailing=b"",
                     **fields):
    """SIGNED with its timestamp replaced by a token made by hand at WHEN, signed by the
    first certificate of the PEM file CHAIN with KEY, in the shape a timestamp authority
    writes (SHA-256, an ESS signing certificate v2): from a certificate that is none, or in
    another authority's shape: DIGEST for every digest, AUTHORITY its name in the TSTInfo,
    PROTECTION the CMS algorithm protection (naming DIGEST, or the digest PROTECTION names),
    FIELDS more of the TSTInfo's (accuracy, nonce); or without the ESS signing certificate
    (ESS false), or with one naming the chain's last certificate (ESS "last"), or naming
    its issuer and serial too (ESS "issuer_serial"), or with the ESS signing certificate of
    both versions (ESS "both"); PROTECTED_SIGNATURE the signature
    algorithm the protection names in place of the token's; TRAILING bytes after the
    TSTInfo, inside the content."""
    from asn1crypto import pem, tsp, x509 as asn1_x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
    certificates = [asn1_x509.Certificate.load(d)
                    for _, _, d in pem.unarmor(Path(chain).read_bytes(), multiple=True)]
    der = signature_of(signed)
    outer = cms.ContentInfo.load(der)
    signer_info = outer["content"]["signer_infos"][0]
    if authority:
        fields["tsa"] = {"directory_name": certificates[0].subject}
    info = tsp.TSTInfo({
        "version": 1, "policy": "1.2.3.4", "serial_number": 1, "gen_time": when,
        "message_imprint": {"hash_algorithm": {"algorithm": digest}, "hashed_message":
                            hashlib.new(digest, signer_info["signature"].native).digest()},
        **fields})
    content = info.dump() + trailing
    private = serialization.load_pem_private_key(Path(key).read_bytes(), None)
    rsa_key = isinstance(private, rsa.RSAPrivateKey)
    algorithm = {"algorithm": f"{digest}_rsa", "parameters": core.Null()} if rsa_key \
        else {"algorithm": f"{digest}_ecdsa"}
    attributes = [
        cms.CMSAttribute({"type": "content_type", "values": ["tst_info"]}),
        cms.CMSAttribute({"type": "message_digest",
                          "values": [hashlib.new(digest, content).digest()]}),
        cms.CMSAttribute({"type": "signing_certificate_v2", "values": [{"certs": [{
            "cert_hash": hashlib.sha256(certificates[-1 if ess == "last" else 0].dump())
            .digest(), **({"issuer_serial": {
                "issuer": [asn1_x509.GeneralName({"directory_name": certificates[0].issuer})],
                "serial_number": certificates[0].serial_number}}
                if ess == "issuer_serial" else {})}]}]})][:3 if ess else 2]
    if ess == "both":
        attributes.append(cms.CMSAttribute({"type": "signing_certificate", "values": [{"certs": [{
            "cert_hash": hashlib.sha1(certificates[0].dump()).digest()}]}]}))
    if protection:
        attributes.append(cms.CMSAttribute({"type": "cms_algorithm_protection", "values": [{
            "digest_algorithm": {"algorithm": digest if protection is True else protection},
            "signature_algorithm": {"algorithm": protected_signature}
            if protected_signature else algorithm}]}))
    attributes = cms.CMSAttributes(attributes)
    primitive = getattr(hashes, digest.upper())()
    if rsa_key:
        value = private.sign(attributes.dump(), padding.PKCS1v15(), primitive)
    else:
        value = private.sign(attributes.dump(), ec.ECDSA(primitive))
    token = cms.ContentInfo({"content_type": "signed_data", "content": cms.SignedData({
        "version": "v3", "digest_algorithms": [{"algorithm": digest}],
        "encap_content_info": {"content_type": "tst_info",
                               "content": core.ParsableOctetString(content)},
        "certificates": [cms.CertificateChoices({"certificate": c}) for c in certificates],
        "signer_infos": [cms.SignerInfo({
            "version": "v1", "sid": cms.SignerIdentifier({"issuer_and_serial_number": {
                "issuer": certificates[0].issuer,
                "serial_number": certificates[0].serial_number}}),
            "digest_algorithm": {"algorithm": digest}, "signed_attrs": attributes,
            "signature_algorithm": algorithm, "signature": value})]})})
    # The outer PKCS#7 spliced, not dumped again: asn1crypto re-encodes a parsed ESS signing
    # certificate v2 (its default digest) on every dump of what holds it, and the outer
    # ContentInfo's dump then takes minutes.
    attribute = cms.CMSAttribute({"type": TIMESTAMP_TOKEN,
                                  "values": [cms.ContentInfo.load(token.dump())]}).dump()
    unsigned = parser.emit(2, 1, 1, attribute)   # [1] IMPLICIT SET OF Attribute
    return with_certificate_table(signed, out, der_rewritten(der, [1, 0, 4, 0, 6],
                                                             lambda _: unsigned))


def digest_algorithm_added(signed, out, algorithm="md5"):
    """SIGNED with ALGORITHM added to its SignedData's digest algorithms, which nothing signs."""
    info = cms.ContentInfo.load(signature_of(signed))
    info["content"]["digest_algorithms"].append({"algorithm": algorithm})
    return with_certificate_table(signed, out, info.dump())


# --- The PKCS#7, changed field by field ----------------------------------------
# Each function below changes the genuine signature's asn1crypto ContentInfo in place (or
# returns the new DER): what a forger writes without any key, since none of these fields is
# signed. pkcs7_changed writes the exe that carries the result.

TIMESTAMP_TOKEN = "1.3.6.1.4.1.311.3.3.1"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"


def pkcs7_changed(signed, out, change):
    """The exe SIGNED with its PKCS#7 changed by CHANGE (a function of the ContentInfo)."""
    info = cms.ContentInfo.load(signature_of(signed))
    return with_certificate_table(signed, out, change(info) or info.dump())


def signer_info(info):
    return info["content"]["signer_infos"][0]


def token_of(info):
    """The timestamp token of the ContentInfo INFO, as a ContentInfo of its own."""
    return cms.ContentInfo.load(signer_info(info)["unsigned_attrs"][0]["values"][0].dump())


def set_token(info, token):
    signer_info(info)["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({
        "type": TIMESTAMP_TOKEN, "values": [token]})])


def element_after_content(info):
    """One element more in the ContentInfo, after its content."""
    return parser.emit(0, 1, 16, info.contents + core.OctetString(b"leia-me").dump())


def a_crl(issuer):
    """A CRL of ISSUER (an asn1crypto Name) whose signature is no one's."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    return crl.CertificateList({
        "tbs_cert_list": {"version": "v2", "signature": {"algorithm": "sha256_rsa"},
                          "issuer": issuer, "this_update": x509.Time({"utc_time": now})},
        "signature_algorithm": {"algorithm": "sha256_rsa"}, "signature": bytes(256)})


def crls_in_signed_data(info):
    content = info["content"]
    content["crls"] = [a_crl(content["certificates"][0].chosen.issuer)]


def crls_in_token(info):
    token = token_of(info)
    token["content"]["crls"] = [a_crl(token["content"]["certificates"][0].chosen.issuer)]
    set_token(info, token)


def two_timestamp_values(info):
    """The timestamp attribute holding its token twice, as two values."""
    token = token_of(info)
    signer_info(info)["unsigned_attrs"] = cms.CMSAttributes([cms.CMSAttribute({
        "type": TIMESTAMP_TOKEN, "values": [token, cms.ContentInfo.load(token.dump())]})])


def pkcs7_in_timestamp_signer(info):
    """A whole PKCS#7 (the genuine one) as an unsigned attribute of the timestamp's signer."""
    token = token_of(info)
    token["content"]["signer_infos"][0]["unsigned_attrs"] = cms.CMSAttributes([
        cms.CMSAttribute({"type": NESTED_SIGNATURE,
                          "values": [cms.ContentInfo.load(info.dump())]})])
    set_token(info, token)


def sid_key_identifier(info):
    """The signer named by its certificate's subjectKeyIdentifier (its version left 1)."""
    sid = signer_info(info)["sid"].chosen
    certificate = next(c.chosen for c in info["content"]["certificates"]
                       if c.chosen.serial_number == sid["serial_number"].native)
    signer_info(info)["sid"] = cms.SignerIdentifier(
        {"subject_key_identifier": certificate.key_identifier})


def signature_algorithm(name, parameters=None):
    """The signer info's signatureAlgorithm set to NAME (asn1crypto's), which nothing signs."""
    def change(info):
        signer_info(info)["signature_algorithm"] = {"algorithm": name, "parameters": parameters}
    return change


PSS = {"hash_algorithm": {"algorithm": "sha256"},
       "mask_gen_algorithm": {"algorithm": "mgf1", "parameters": {"algorithm": "sha256"}},
       "salt_length": 32, "trailer_field": "trailer_field_bc"}


def der_rewritten(der, path, change):
    """DER with the element at PATH (the index of each child, level by level) replaced by
    CHANGE of its bytes (of b"" where the index is one past the last child: an element
    added), the lengths above it made right again."""
    if not path:
        return change(der)
    kind, constructed, tag, header, contents, _ = parser.parse(der)
    children, rest = [], contents
    while rest:
        size = _der_size(rest)
        children.append(rest[:size])
        rest = rest[size:]
    if path[0] == len(children):
        children.append(b"")
    children[path[0]] = der_rewritten(children[path[0]], path[1:], change)
    return parser.emit(kind, constructed, tag, b"".join(children))


def long_form_length(info):
    """The serial number that names the signer, deep inside, its length in a longer form
    than DER's (BER allows it): ContentInfo, content, SignedData, signer infos, the first,
    its sid, the serial number."""
    def longer(integer):
        _, _, _, header, contents, _ = parser.parse(integer)
        return b"\x02\x81" + bytes([len(contents)]) + contents
    return der_rewritten(info.dump(), [1, 0, 4, 0, 1, 1], longer)


def signed_data_version(version):
    def change(info):
        info["content"]["version"] = version
    return change


def two_signer_infos(info):
    infos = info["content"]["signer_infos"]
    infos.append(cms.SignerInfo.load(infos[0].dump()))


def certificate_copy(info):
    """The signer's certificate carried a second time, the same bytes."""
    copy = x509.Certificate.load(signer_certificate(info).dump())
    info["content"]["certificates"].append(cms.CertificateChoices({"certificate": copy}))


def digest_without_null(info):
    """SHA-256 named without its NULL parameters, in the SignedData and the signer info."""
    info["content"]["digest_algorithms"] = [{"algorithm": "sha256", "parameters": None}]
    signer_info(info)["digest_algorithm"] = {"algorithm": "sha256", "parameters": None}


def signer_info_version(version):
    def change(info):
        signer_info(info)["version"] = version
    return change


def signer_certificate(info):
    """The certificate the signer info names (asn1crypto)."""
    sid = signer_info(info)["sid"].chosen
    return next(c.chosen for c in info["content"]["certificates"]
                if c.chosen.serial_number == sid["serial_number"].native)


def certificate_copy_changed(info):
    """The signer's certificate carried a second time, a byte of its signature changed."""
    copy = x509.Certificate.load(signer_certificate(info).dump())
    value = bytearray(copy["signature_value"].native)
    value[len(value) // 2] ^= 0x01
    copy["signature_value"] = bytes(value)
    info["content"]["certificates"].append(cms.CertificateChoices({"certificate": copy}))


def signer_first(info):
    """The certificates in the signer's order: the signer first, its issuer second."""
    certificates = info["content"]["certificates"]
    signer = signer_certificate(info)
    info["content"]["certificates"] = [cms.CertificateChoices({"certificate": signer})] + [
        c for c in certificates if c.chosen.dump() != signer.dump()]


def issuer_changed(change):
    """The signer's issuer's certificate changed by CHANGE (a function of its DER), which no
    signature of the PKCS#7 covers."""
    def forgery(info):
        certificates = info["content"]["certificates"]
        issuer = signer_certificate(info).issuer
        info["content"]["certificates"] = [
            cms.CertificateChoices({"certificate": x509.Certificate.load(change(c.chosen.dump()))})
            if c.chosen.subject == issuer else c for c in certificates]
    return forgery


def damaged_extension(der):
    """The basic constraints' CA:TRUE written as a BOOLEAN of value 2, which DER forbids."""
    return der.replace(bytes.fromhex("040530030101ff"), bytes.fromhex("04053003010102"), 1)


def unknown_signature_algorithm(der):
    """ecdsa-with-SHA256 replaced, both times, by an OID no library knows."""
    return der.replace(bytes.fromhex("06082a8648ce3d040302"), bytes.fromhex("06082a8648ce3d04037f"))


def attributes_resigned(signed, out, key, change):
    """SIGNED with its signed attributes changed by CHANGE (a function of their list,
    returning the new one) and signed again by KEY (cryptography's RSA key), its timestamp
    dropped (it stamped the former signature)."""
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding
    info = cms.ContentInfo.load(signature_of(signed))
    attributes = cms.CMSAttributes(change(list(signer_info(info)["signed_attrs"])))
    signer_info(info)["signed_attrs"] = attributes
    signer_info(info)["signature"] = key.sign(attributes.dump(), padding.PKCS1v15(),
                                              hashes.SHA256())
    del signer_info(info)["unsigned_attrs"]
    return with_certificate_table(signed, out, info.dump())


def table_longer(signed, out, extra=4):
    """The exe whose certificate table is EXTRA bytes (zeros) longer than the one
    WIN_CERTIFICATE it holds, the checksum made right."""
    pe = pefile.PE(data=Path(signed).read_bytes() + bytes(extra), fast_load=True)
    pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].Size += extra
    pe = pefile.PE(data=pe.write(), fast_load=True)
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    return _write(out, pe.write())
