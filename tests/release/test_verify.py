"""verify-release: the downloads it refuses, each in one line with its reason, and those it
passes. The forgeries start from the token-signed release."""
import functools
import re
import shutil
import zipfile

import datetime

import pefile
from cryptography.hazmat.primitives import serialization
from cryptography.x509.oid import ExtendedKeyUsageOID

import pytest

import builds
import forge
import pki as pki_module
import compound
from builds import BUILDINFO, CMD, EXE, GUIDE, MSI, REG, ZIP

from releasetools import archive, buildinfo, msi, rebuild, verify as verify_steps
from releasetools.buildinfo import BuildInfo
from releasetools.failure import Failure
from releasetools.repository import Repository


class Forger:
    """Forged downloads, each in a folder of its own under the release's names; verified
    against REPO, a clone of the releases' repository of its own (rows add commits and tags
    to it), with verify-release's builds in CACHE."""

    def __init__(self, repo, signed, unsigned, pki, epoch, folder, cache):
        self.repo, self.signed, self.unsigned, self.pki = repo, signed, unsigned, pki
        self.epoch, self.folder, self.count, self.cache = epoch, folder, 0, cache

    def place(self, name=ZIP):
        self.count += 1
        where = self.folder / str(self.count)
        where.mkdir()
        return where / name

    def files(self, download=None, **changes):
        """The files of the signed zip (or of DOWNLOAD's), some changed: bytes, or a function
        of the old bytes."""
        files = (download or self.signed).files()
        for name, change in changes.items():
            files[name] = change(files[name]) if callable(change) else change
        return files

    def canonical(self, files, sums=True, name=ZIP):
        """FILES zipped exactly as the release zips them: only what changed differs."""
        files = dict(files)
        if sums:
            files[builds.SUMS] = forge.sha256sums(files)
        out = self.place(name)
        out.write_bytes(archive.write(files, self.epoch))
        return out

    def with_exe(self, forgery):
        """The zip with its exe forged by FORGERY (a forge function of the signed exe)."""
        exe = self.place(EXE)
        exe.write_bytes(self.signed.files()[EXE])
        forged = forgery(exe, exe.with_name("forged.exe"))
        return self.canonical(self.files(**{EXE: forged.read_bytes()}))

    @functools.cached_property
    def keys(self):
        """The signer's key and its issuer's, loaded once (a 3072-bit RSA key's check takes a
        quarter of a second)."""
        return tuple(serialization.load_pem_private_key(path.read_bytes(), None)
                     for path in (self.pki.signer.key, self.pki.intermediate.key))

    def signed_by(self, subject, **options):
        """The zip with its exe signed, under the test's intermediate, by a certificate of the
        signer's key made with OPTIONS (pki's), and the path of its chain."""
        key, issuer_key = self.keys
        certificate = pki_module.certificate(subject, key, self.pki.intermediate.cert,
                                             issuer_key, **options)
        chain = self.place("chain.pem")
        chain.write_bytes(pki_module.pem(certificate)
                          + pki_module.pem(self.pki.intermediate.cert))
        return chain

    def with_exe_signed_by(self, subject, stamped_at=None, extra=None, **options):
        chain = self.signed_by(subject, **options)
        exe = self.place(EXE)
        exe.write_bytes(self.unsigned.files()[EXE])
        signed = forge.signed_as(exe, exe.with_name("signed.exe"), chain, self.pki.signer.key,
                                 extra)
        if stamped_at is not None:
            signed = forge.self_timestamped(signed, exe.with_name("stamped.exe"), chain,
                                            self.pki.signer.key, stamped_at)
        return self.canonical(self.files(**{EXE: signed.read_bytes(),
                                            BUILDINFO: self.signed.files()[BUILDINFO]}))

    def msi(self, forgery):
        return forgery(self.signed.msi, self.place(MSI))

    def buildinfo(self, old, new):
        return self.canonical(self.files(BUILDINFO=lambda data: data.replace(old, new)))


@pytest.fixture(scope="module")
def forger(repo, signed, unsigned, pki, epoch, verify_cache, tmp_path_factory):
    own = tmp_path_factory.mktemp("forger") / "tree"
    builds.git(repo, "clone", "-q", str(repo), str(own))
    return Forger(own, signed, unsigned, pki, epoch, tmp_path_factory.mktemp("forged"),
                  verify_cache)


def verify(forger, *args):
    """verify-release of the forger's repository, in this process, its builds in the tests'
    cache."""
    return builds.verify(forger.repo, "--cache", forger.cache, *args)


def flip(data, at=4096):
    changed = bytearray(data)
    changed[at] ^= 0x01
    return bytes(changed)


def checksum(data, value=None):
    """DATA with its PE checksum set to VALUE, else made right again."""
    image = pefile.PE(data=data, fast_load=True)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum() if value is None else value
    return bytes(image.write())


def flip_checked(data):
    """A byte of the code changed, the checksum made right again (as a forger would)."""
    return checksum(flip(data))


def side_commit(repo):
    """A commit only an object in the clone: made on a branch since deleted."""
    builds.git(repo, "branch", "-q", "lado", "HEAD")
    builds.git(repo, "switch", "-q", "lado")
    (repo / "lado.txt").write_text("lado\n")
    commit = builds.commit_all(repo, "lado", 1)
    builds.git(repo, "switch", "-q", "main")
    builds.git(repo, "branch", "-q", "-D", "lado")
    return commit


def tag_object(repo):
    builds.git(repo, "tag", "-f", "-a", "anotada", "-m", "anotada", "HEAD")
    return builds.git(repo, "rev-parse", "anotada")


def sparse(out, size):
    """A file of SIZE bytes, sparse: nothing written."""
    with open(out, "wb") as data:
        data.truncate(size)
    return out


def larger_than_any(out):
    """A file one byte larger than any release's MSI (sparse: nothing written)."""
    return sparse(out, msi.LARGEST + 1)


def damaged_deflate(good, out, name):
    """The zip GOOD with the deflated data of NAME made an invalid block (type 3)."""
    data = bytearray(good.read_bytes())
    with zipfile.ZipFile(good) as archive_file:
        entry = archive_file.getinfo(name)
    start = entry.header_offset + 30 + len(entry.filename) + len(entry.extra)
    data[start] |= 0x06
    out.write_bytes(bytes(data))
    return out


def commit_line(f, commit):
    return f.buildinfo(f"Commit: {builds.git(f.repo, 'rev-parse', 'HEAD')}".encode(),
                       f"Commit: {commit}".encode())


T = "--trust"
NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
# id: (the arguments, given the forger; what the one line says)
REFUSED = {
    # The zip as a container: only the release's own bytes.
    "V15 a comment": (lambda f: [forge.zip_comment(f.signed.zip, f.place())], "it has a comment"),
    "V15 a prefix": (lambda f: [forge.zip_prefix(f.signed.zip, f.place())],
                     "bytes stand before the archive"),
    "V15 trailing bytes": (lambda f: [forge.zip_trailing(f.signed.zip, f.place())],
                           "bytes stand after the archive"),
    "V15 stored entries": (lambda f: [forge.zip_stored(f.signed.zip, f.place())],
                           "is stored, not deflated"),
    "V15 a hidden local exe": (lambda f: [forge.zip_hidden_entry(f.signed.zip, f.place())],
                               "bytes stand between its files and its central directory"),
    "V15 a hidden local version.dll": (
        lambda f: [forge.zip_hidden_entry(f.signed.zip, f.place(), "version.dll", b"MZ")],
        "bytes stand between its files and its central directory"),
    "V15 a Unicode path field": (lambda f: [forge.zip_unicode_path(f.signed.zip, f.place())],
                                 "DesabilitarDaruma.exe carries extra fields"),
    "V7 a local name other than the directory's": (
        lambda f: [forge.zip_local_name(f.signed.zip, f.place())],
        "DesabilitarDaruma.exe cannot be read"),
    "V5 an extra file": (lambda f: [forge.rezip(dict(f.files(), **{"version.dll": b"MZ"}), None,
                                                f.place())], "unexpected version.dll"),
    "V5 a folder": (lambda f: [forge.rezip(dict(f.files(), **{"bin/": b""}), None, f.place())],
                    "unexpected bin/"),
    "V5 a link": (lambda f: [forge.rezip(f.files(), None, f.place(), links=(REG,))],
                  f"holds {REG} as a link"),
    "V5 a missing file": (lambda f: [forge.rezip({k: v for k, v in f.files().items()
                                                  if k != BUILDINFO}, None, f.place())],
                          "missing BUILDINFO"),
    "V5 a renamed file": (lambda f: [forge.rezip({("LEIA-ME.txt" if k == builds.GUIDE else k): v
                                                  for k, v in f.files().items()}, None, f.place())],
                          "missing LEIAME.txt; unexpected LEIA-ME.txt"),
    "V5 the six in another order": (lambda f: [forge.rezip(f.files(), list(reversed(builds.FILES)),
                                                           f.place())], "in another order"),
    "V6 a file of more than 64 MiB": (
        lambda f: [f.canonical(f.files(**{GUIDE: bytes(archive.LARGEST + 1)}))],
        f"{ZIP} says {GUIDE} holds {archive.LARGEST + 1} bytes, more than any file of a release"),
    "V8 SHA256SUMS with LF line ends": (
        lambda f: [f.canonical(f.files(**{builds.SUMS: lambda d: d.replace(b"\r\n", b"\n")}),
                               sums=False)],
        "SHA256SUMS does not cover exactly the five other files, in order"),
    "V8 a file its SHA256SUMS does not match": (
        lambda f: [f.canonical(f.files(**{REG: flip(f.files()[REG], 10)}), sums=False)],
        "the files do not match the zip's SHA256SUMS: DesabilitarDaruma.reg: FAILED"),
    # BUILDINFO: data, never a command, never printed raw.
    "V92 a package left out of BUILDINFO": (
        lambda f: [f.canonical(f.files(**{BUILDINFO: lambda d: re.sub(
            rb"Package: zlib1g [^\r]*\r\n", b"", d)}))], f"'s release: {BUILDINFO} differs"),
    "V9 a field of BUILDINFO after its packages": (
        lambda f: [f.canonical(f.files(**{BUILDINFO: lambda d: re.sub(
            rb"(URL: [^\r]*\r\n)(.*)", rb"\2\1", d, flags=re.S)}))],
        "BUILDINFO holds a line the release never writes: 'URL: "),
    "V9 a BUILDINFO line of its own": (
        lambda f: [f.buildinfo(b"Package: zlib1g", b"Package: .*/touch\\x20/tmp/x/e;# 1\r\n"
                               b"Package: zlib1g")], "BUILDINFO holds a line the release never"),
    "V9 control characters in BUILDINFO": (
        lambda f: [f.buildinfo(f"Version: {builds.VERSION}".encode(),
                               f"Version: {builds.VERSION}\x1b[2K\x9bverify-release: it passed"
                               .encode())],
        "BUILDINFO holds text outside plain ASCII"),
    "V80 a commit the repository lacks": (lambda f: [commit_line(f, "7" * 40)],
                                          f"commit {'7' * 40} (from BUILDINFO) is not in the"),
    "V81 a commit fetched and never merged": (
        lambda f: [commit_line(f, side_commit(f.repo))],
        "is not on refs/heads/main: a commit only fetched, never merged"),
    "V80 an annotated tag's id": (lambda f: [commit_line(f, tag_object(f.repo))],
                                  "is a tag, not a commit"),
    # The bytes, against the commit's own build.
    "V90 a tampered exe": (lambda f: [f.canonical(f.files(f.unsigned, **{EXE: flip}))],
                           f"'s release: {EXE} differs"),
    "V40 a tampered signed exe": (lambda f: [f.canonical(f.files(**{EXE: flip_checked}))],
                                  "DesabilitarDaruma.exe does not match its signature"),
    "V19 a wrong PE checksum under the signature": (
        lambda f: [f.canonical(f.files(**{EXE: lambda d: checksum(d, 0xDEADBEEF)}))],
        "its PE checksum is not the file's"),
    "V91 a changed .reg": (lambda f: [f.canonical(f.files(**{REG: lambda d: d.replace(
        b'"ControlePorta"="2"', b'"ControlePorta"="1"')}))], "DesabilitarDaruma.reg differs"),
    "V91 a changed fleet script": (lambda f: [f.canonical(f.files(**{CMD: lambda d: d.replace(
        b"call :gravar ControlePorta 2", b"call :gravar ControlePorta 1")}))],
        "DesabilitarDaruma.cmd differs"),
    "V90 other build tools, where the bytes differ": (
        lambda f: [f.canonical(f.files(f.unsigned, **{EXE: flip, BUILDINFO: lambda d: re.sub(
            rb"Package: cmake [^\r]*", b"Package: cmake 0.0-outra", d)}))],
        f"DesabilitarDaruma.exe differs; the build tools differ from BUILDINFO's: cmake"
        f" {builds.installed('cmake')} here, 0.0-outra in the release"),
    "V93 a tampered MSI table": (
        lambda f: [f.signed.zip, f.msi(lambda s, o: forge.msi_table_changed(s, o, f.pki))],
        "'s package: it differs in table Registry"),
    "V93 an MSI stream added": (
        lambda f: [f.signed.zip, f.msi(lambda s, o: forge.msi_stream_added(s, o, f.pki))],
        "'s package: it differs in stream _SummaryInformation"),
    "V93 an MSI stream removed": (
        lambda f: [f.unsigned.zip, compound.without(f.unsigned.msi, f.place(MSI),
                                                    "\x05SummaryInformation")],
        "'s package: it differs in stream \\x05SummaryInformation"),
    "V91 a changed guide": (lambda f: [f.canonical(f.files(**{GUIDE: lambda d: d + "Ligue para"
                                                              " 0800.\r\n".encode()}))],
                            f"'s release: {GUIDE} differs"),
    "V94 an MSI stripped of its signature": (
        lambda f: [f.signed.zip, f.msi(forge.stripped)],
        f"{MSI} holds bytes outside its streams that the release does not write"),
    "V17 an MSI of 16 MiB and a byte, more than docs/release.md allows": (
        lambda f: [f.signed.zip, sparse(f.place(MSI), 16 * 1024 * 1024 + 1)],
        f"{MSI} is larger than any release's"),
    "V17 an MSI larger than any release's": (
        lambda f: [f.signed.zip, larger_than_any(f.place(MSI))],
        f"{MSI} is larger than any release's"),
    "V7 a damaged deflate stream": (
        lambda f: [damaged_deflate(f.signed.zip, f.place(), GUIDE)],
        f"{ZIP}: {GUIDE} cannot be read: its compressed data is damaged"),
    # The signature: exactly one, every byte accounted for, verifying.
    "V39 a stranger's signature over the genuine one (exe)": (
        lambda f: [T, f.pki.roots, f.with_exe(lambda s, o: forge.nested_under_stranger(
            s, o, f.pki))], "carries a second signature nested in the first"),
    "V39 a stranger's signature over the genuine one (MSI)": (
        lambda f: [T, f.pki.roots, f.signed.zip, f.msi(lambda s, o: forge.nested_under_stranger(
            s, o, f.pki))], "carries a second signature nested in the first"),
    "V22 a padded certificate table": (lambda f: [T, f.pki.roots, f.with_exe(forge.padded)],
                                       "bytes after the signature"),
    "V39 an unauthenticated blob": (lambda f: [T, f.pki.roots, f.with_exe(
        forge.unauthenticated_blob)], "carries unsigned data beside its timestamp"),
    "V66 a timestamp from an untrusted authority": (
        lambda f: [T, f.pki.roots, f.with_exe(lambda s, o: forge.untrusted_timestamp(
            s, o, f.pki))], "lies outside the validity of its signer's certificate"),
    "V51 a broken signature, without --trust": (lambda f: [f.with_exe(forge.broken)],
                                                "its signature is broken"),
    "V51 a broken MSI signature, without --trust": (
        lambda f: [f.signed.zip, f.msi(forge.broken)], "its signature is broken"),
    "V72 a stranger's signature under --trust": (
        lambda f: [T, f.pki.roots, f.with_exe(lambda s, o: forge.resigned(
            forge.stripped(s, o.with_name("plain.exe")), o, stranger(f.pki)))],
        "the signature of CN=Estranho does not chain to"),
    "V74 an unsigned download under --trust": (lambda f: [T, f.pki.roots, f.unsigned.zip],
                                               "DesabilitarDaruma.exe is not signed"),
    "V83 a stranger's signature, without --trust": (
        lambda f: [f.with_exe(lambda s, o: forge.resigned(
            forge.stripped(s, o.with_name("plain.exe")), o, stranger(f.pki)))],
        "DesabilitarDaruma.exe is signed by CN=Estranho, whose key SIGNERS.pem at refs/heads/main"),
    # What a hostile downloader's QA found.
    "V23 a second MSI entry where Windows looks first": (
        lambda f: [f.unsigned.zip, f.msi(lambda s, o: forge.msi_shadowed(f.unsigned.msi, o))],
        "Duplicate filename"),
    "V70 a web server's certificate under --trust": (
        lambda f: [T, f.pki.roots, f.with_exe_signed_by(
            "www.exemplo.example", eku=(ExtendedKeyUsageOID.SERVER_AUTH,))],
        "CN=www.exemplo.example lacks the codeSigning extended key usage"),
    "V67 a timestamp made by a certificate that is no timestamp authority": (
        lambda f: [T, f.pki.roots, f.with_exe_signed_by(
            "Torvia Vencida Ontem", stamped_at=NOW - datetime.timedelta(hours=10),
            start=NOW - datetime.timedelta(hours=20), end=NOW - datetime.timedelta(hours=1))],
        "CN=Torvia Vencida Ontem lacks the timeStamping extended key usage"),
    "V49 certificates beside the signer's chain": (
        lambda f: [f.with_exe_signed_by("Torvia Teste", extra=f.pki.stranger.pem)],
        "carries 1 certificates outside its signer's chain"),
    "V30 a digest algorithm listed beside the signer's": (
        lambda f: [f.with_exe(forge.digest_algorithm_added)],
        "lists other digest algorithms than its signer's"),
    "V75 a page in BUILDINFO other than the signature's": (
        lambda f: [f.buildinfo(f"URL: {pki_module.URL}".encode(), b"URL: http://evil.example/")],
        "BUILDINFO names the page http://evil.example/, the signature of DesabilitarDaruma.exe"),
    "V76 the exe and the MSI signed by different certificates": (
        lambda f: [f.signed.zip, f.msi(lambda s, o: forge.resigned(
            forge.stripped(s, o.with_name("plain.msi")), o, stranger(f.pki)))],
        "are signed by different certificates"),
    "V5 a bidirectional override in a name": (
        lambda f: [forge.rezip(dict(f.files(), **{"DesabilitarDaruma\u202eexe.scr": b"MZ"}),
                               None, f.place())], "unexpected DesabilitarDarumaexe.scr"),
    "V84 a version the commit does not have": (
        lambda f: [f.canonical(f.files(BUILDINFO=lambda d: d.replace(
            f"Version: {builds.VERSION}".encode(), b"Version: 9.9")),
            name="DesabilitarDaruma-9.9.zip")], "is version 1.0.0, the zip 9.9"),
}


def stranger(pki):
    """The PKI seen with the stranger as its signer, for forge.resigned."""
    class Stranger:
        chain, signer, tsa_chain, tsa = pki.stranger.pem, pki.stranger, pki.tsa_chain, pki.tsa

        @staticmethod
        def common_env():
            return pki.common_env()
    return Stranger


# The rows that verify-release could not check (status 2); every other row is refused (1).
UNCHECKED = {"V80 a commit the repository lacks"}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_a_forged_download_is_refused_in_one_line(forger, case):
    arguments, said = REFUSED[case]
    done = verify(forger, *arguments(forger))
    line = builds.one_line(done)
    assert line.startswith("verify-release: ") and said in line
    assert line.isprintable()
    assert done.returncode == (2 if case in UNCHECKED else 1)


# Bytes of the signed MSI that no reader of the package uses, each changed (a fuzz of the
# header, the FAT, the mini-FAT and the directory found them accepted): what the line names.
OUTSIDE = f"{MSI} holds bytes outside its streams that osslsigncode does not write"
MSI_BYTES = {
    "V93 the header's minor version": "'s package: it differs in its header",
    "V94 the header's transaction signature": f"{OUTSIDE} (byte 52 differs, in its header)",
    "V94 an unused DIFAT entry of the header": f"{OUTSIDE} (byte 508 differs, in its header)",
    "V94 a FAT entry past the last sector": "differs, in its FAT)",
    "V94 a mini-FAT entry past the last minisector": "differs, in its mini-FAT)",
    "V93 a directory entry's creation time": (
        "'s package: it differs in the directory entry of stream \\x05SummaryInformation"),
    "V94 the signature's directory entry's time": "differs, in its directory)",
    "V93 the terminator of a directory entry's name": (
        "'s package: it differs in the directory entry of stream \\x05SummaryInformation"),
    "V94 the end of a small stream's last minisector": "differs, in its mini stream",
    "V94 the end of the mini stream's last sector": "differs, in its mini stream",
}


def compared(forger, forged, work):
    """What verify-release's comparison of the signed package FORGED (its signature removed,
    as the signature's check removes it) with the rebuilt one says: the refusal, or None."""
    info = BuildInfo(forger.signed.files()[BUILDINFO])
    commit, url = info.field("Commit"), info.field("URL")
    download = verify_steps.Download(ZIP, builds.VERSION, b"", {}, info, commit, forger.epoch,
                                     url, MSI, forged.read_bytes())
    signatures = verify_steps.Signatures(None, "", msi_signer=True, msi_copy=str(forged),
                                         unsigned_msi=str(forge.stripped(forged,
                                                                         work / "plain.msi")))
    with rebuild.built(Repository(str(forger.repo)), commit, commit, forger.epoch, url,
                       builds.VERSION, str(forger.cache)) as (_, built_msi):
        try:
            verify_steps.compare_msi(download, signatures, built_msi, info.versions(), str(work))
        except Failure as failure:
            return str(failure)


def keep_for_windows(case, forged):
    """The refused MSI, in RELEASE_ARTIFACTS where CTest names it, for Windows' own view of
    each variant (docs/windows-checklist.md)."""
    kept = builds.kept_variant("msi-variants", case, ".msi")
    if kept is not None:
        shutil.copy(forged, kept)


def test_the_signed_msi_is_what_osslsigncode_writes_from_its_streams(forger, tmp_path):
    assert compared(forger, forger.signed.msi, tmp_path) is None
    keep_for_windows("signed", forger.signed.msi)


@pytest.mark.parametrize("case", MSI_BYTES, ids=list(MSI_BYTES))
def test_a_byte_of_the_msi_no_reader_uses_is_refused(forger, case, tmp_path):
    forged = forger.msi(lambda s, o: compound.unread_byte(s, o, case))
    assert MSI_BYTES[case] in compared(forger, forged, tmp_path)
    keep_for_windows(case, forged)


def test_bytes_after_the_msis_last_sector_are_refused(forger):
    """A sector after the last, signed and not: the signed package as osslsigncode writes it,
    the unsigned one as the release does, neither with a byte more."""
    for download, writer in ((forger.signed, "osslsigncode"), (forger.unsigned, "the release")):
        forged = compound.appended(download.msi, forger.place(MSI))
        said = builds.one_line(verify(forger, download.zip, forged))
        assert (f"{MSI} holds bytes outside its streams that {writer} does not write (512 bytes"
                " stand after its last sector)") in said
        if download is forger.signed:
            keep_for_windows("a sector after the last", forged)


def test_an_unused_directory_entry_of_the_unsigned_msi_is_refused(forger):
    forged = compound.unused_entry(forger.unsigned.msi, forger.place(MSI))
    said = builds.one_line(verify(forger, forger.unsigned.zip, forged))
    assert "that the release does not write (byte" in said and "in its directory)" in said


def test_the_signed_release_passes_naming_its_signer_and_line(forger):
    done = verify(forger, T, forger.pki.roots, forger.signed.zip, forger.signed.msi)
    assert done.returncode == 0, done.stderr
    commit = builds.git(forger.repo, "rev-parse", "HEAD")
    for line in (f"{EXE}: signed by CN=Torvia Teste, issued by CN=Teste Intermediaria",
                 f"commit {commit}, on refs/heads/main",
                 f"{ZIP} is commit {commit}'s release", "signature removed, byte for byte",
                 f"{MSI} is commit {commit}'s package, signature removed: every table and"
                 " stream the same"):
        assert line in done.stdout


PASSING = {
    "the unsigned release": (lambda f: [f.unsigned.zip, f.unsigned.msi],
                             [f"{EXE}: unsigned", f"{MSI}: unsigned", "byte for byte"]),
    # (an MSI stripped is osslsigncode's writing of it, not the release's: refused above)
    "a stripped download": (
        lambda f: [f.with_exe(forge.stripped)], [f"{EXE}: unsigned", "byte for byte"]),
}


@pytest.mark.parametrize("case", PASSING, ids=list(PASSING))
def test_a_genuine_download_passes(forger, case):
    arguments, said = PASSING[case]
    done = verify(forger, *arguments(forger))
    assert done.returncode == 0, done.stderr
    for text in said:
        assert text in done.stdout


@pytest.fixture
def release_tree(repo, unsigned, tmp_path):
    """The releases' repository, whose release build is made again at the session's own time
    afterwards, whatever the test did: the other tests find it as it was."""
    yield repo
    builds.release(repo, tmp_path / "again")
    assert (repo / "build-release" / "shell" / EXE).read_bytes() == unsigned.files()[EXE]


@builds.REPO
def test_a_release_with_its_own_epoch_passes(forger, release_tree, reference_cache, tmp_path):
    """Built again in verify-release's cached clone (the session's, where the references were
    built), which an interrupted run left on another checkout."""
    download = builds.release(release_tree, tmp_path, {"SOURCE_DATE_EPOCH": "1300000000"})
    clone = reference_cache / builds.git(forger.repo, "rev-parse", "HEAD") / "source"
    builds.git(clone, "fetch", "-q", str(forger.repo), side_commit(forger.repo))
    builds.git(clone, "checkout", "-q", "--detach", "FETCH_HEAD")
    done = builds.verify(forger.repo, "--cache", reference_cache, download.zip, download.msi)
    assert done.returncode == 0, done.stderr
    assert "release (SOURCE_DATE_EPOCH 1300000000, page none)" in done.stdout


def test_an_older_release_passes_after_a_later_commit(forger):
    repo = forger.repo
    released = builds.git(repo, "rev-parse", "HEAD")
    (repo / "later.txt").write_text("later\n")
    builds.commit_all(repo, "later", forger.epoch + 60)
    try:
        done = verify(forger, T, forger.pki.roots, forger.signed.zip, forger.signed.msi)
    finally:
        builds.git(repo, "reset", "-q", "--hard", released)
    assert done.returncode == 0, done.stderr
    assert f"commit {released}, on refs/heads/main" in done.stdout


def test_a_release_is_compared_with_its_own_commits_buildinfo(forger, monkeypatch):
    """BUILDINFO's packages are its commit's: a verify-release whose code names other build
    tools (a release made before osslsigncode was named, or with another Python) passes it,
    naming the difference only to explain one."""
    monkeypatch.setattr(buildinfo, "TOOLCHAIN", ("cmake", "libpython3.99-stdlib"))
    done = verify(forger, forger.unsigned.zip, forger.unsigned.msi)
    assert done.returncode == 0, done.stderr
    assert "byte for byte" in done.stdout
