"""The release run as a user runs it: in a repository of its own, made from this work
tree's sources, with the developer's own signing set-up left out."""
import contextlib
import io
import os
import re
import shutil
import subprocess
import zipfile
from dataclasses import dataclass
from pathlib import Path

import pefile
import pytest

from releasetools import rebuild as _rebuild, release as _release, verify as _verify
from releasetools.failure import Failure, printable
from releasetools.names import BUILDINFO, CMD, EXE, FILES, GUIDE, REG, SUMS  # noqa: F401
from releasetools.repository import Repository

SOURCES = Path(__file__).resolve().parents[2]
# The tests' commit time where no built tool gives one.
EPOCH = 1234567890
VERSION = _release.version_of(SOURCES)
ZIP, MSI, SUMS_TXT = (f"DesabilitarDaruma-{VERSION}.zip", f"DesabilitarDaruma-{VERSION}.msi",
                      f"DesabilitarDaruma-{VERSION}-SHA256SUMS.txt")


# The rows that change the releases' repository (its tree, its dist/ or its release build) or
# read what they change: one after another, on one worker (pytest-xdist's --dist loadgroup).
REPO = pytest.mark.xdist_group("repo")


NATIVE = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                        text=True).stdout.strip()


def installed(package):
    """PACKAGE's version as dpkg has it for this machine's own architecture, or for all (a
    library installed for i386 too, as Wine's is, is listed once for each)."""
    for name in (f"{package}:{NATIVE}", package):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                              text=True)
        if done.returncode == 0:
            return done.stdout
    raise AssertionError(f"{package} is not installed")


def pe_time(path):
    image = pefile.PE(str(path), fast_load=True)
    try:
        return image.FILE_HEADER.TimeDateStamp
    finally:
        image.close()


def environment(extra=None):
    """The environment of a release or verification: no SIGN_* or SOURCE_DATE_EPOCH of the
    developer's, then EXTRA (a value of None unsets)."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SIGN_") and k != "SOURCE_DATE_EPOCH"}
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    return env


def git(tree, *args, env=None):
    return subprocess.run(["git", "-C", str(tree), *args], check=True, capture_output=True,
                          text=True, env=env).stdout.strip()


def commit_all(tree, message, epoch):
    date = f"@{epoch} +0000"
    env = dict(os.environ, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date,
               GIT_AUTHOR_NAME="Teste", GIT_AUTHOR_EMAIL="teste@torvia.example",
               GIT_COMMITTER_NAME="Teste", GIT_COMMITTER_EMAIL="teste@torvia.example")
    git(tree, "add", "-A", env=env)
    git(tree, "commit", "-q", "-m", message, env=env)
    return git(tree, "rev-parse", "HEAD")


def repository(folder, epoch, signers=None):
    """This work tree's sources, uncommitted changes included, as a repository of one commit
    at EPOCH on main; its SIGNERS.pem the file SIGNERS where given."""
    subprocess.run([str(SOURCES / "scripts" / "copy-sources"), str(folder)], check=True)
    if signers:
        shutil.copy(signers, Path(folder) / "SIGNERS.pem")
    git(folder, "init", "-q", "-b", "main")
    return commit_all(folder, "release", epoch)


def run(command, tree, args=(), env=None, **options):
    return subprocess.run([str(Path(tree) / "scripts" / command), *map(str, args)],
                          cwd=tree, env=environment(env), capture_output=True, text=True,
                          **options)


@dataclass
class Download:
    """A release's zip and MSI, kept apart from the tree that made them."""
    zip: Path
    msi: Path
    log: str

    def files(self):
        with zipfile.ZipFile(self.zip) as archive:
            return {name: archive.read(name) for name in archive.namelist()}


@dataclass
class Releases:
    """The session's releases, and verify-release's builds of them (its references)."""
    unsigned: Download
    signed: Download
    references: dict   # a reference's folder in the session's cache: where in a cache it is


def keep(tree, folder, log):
    """The release just made in TREE's dist/, copied into FOLDER."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in (ZIP, MSI, SUMS_TXT):
        shutil.copy(Path(tree) / "dist" / name, folder / name)
    return Download(folder / ZIP, folder / MSI, log)


def keep_for_windows(signed, unsigned, pki, folder):
    """What the check under Wine takes: the signed exe, the unsigned one, the signed one with a
    byte changed, and the roots."""
    folder = Path(folder)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    exe = signed.files()[EXE]
    (folder / "signed.exe").write_bytes(exe)
    (folder / "unsigned.exe").write_bytes(unsigned.files()[EXE])
    changed = bytearray(exe)
    changed[4096] ^= 0xFF
    (folder / "tampered.exe").write_bytes(bytes(changed))
    shutil.copy(pki.root.pem, folder / "ca.pem")
    shutil.copy(pki.tsa_ca.pem, folder / "tsa-ca.pem")


def release(tree, folder, env=None, args=()):
    done = run("release", tree, args, env)
    assert done.returncode == 0, done.stderr
    return keep(tree, folder, done.stdout)


def one_line(done):
    """The one line a failing command printed, asserting it failed with exactly one."""
    assert done.returncode != 0, f"it passed: {done.stdout}"
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    return lines[0]


@dataclass
class Outcome:
    returncode: int
    stdout: str
    stderr: str


def in_process(name, function, *args, **kwargs):
    """A command's main FUNCTION run in this process, as the command's shell runs it: its
    output, and the one line a Failure prints."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        try:
            function(*args, **kwargs)
        except Failure as failure:
            return Outcome(failure.status, out.getvalue(),
                           f"{name}: {printable(str(failure))}\n")
    return Outcome(0, out.getvalue(), "")


def reference(repo, epoch, cache, url=""):
    """verify-release's own build of REPO's commit at EPOCH, with the page URL (none by
    default): what it compares the release made so with, kept in the cache folder CACHE for
    every later verify-release that names it (--cache)."""
    commit = git(repo, "rev-parse", "HEAD")
    with _rebuild.built(Repository(str(repo)), commit, commit, int(epoch), url, VERSION,
                        str(cache)):
        pass


def verify(repo, *args):
    """verify-release of the repository REPO, in this process."""
    return in_process("verify-release", _verify.verify, [str(a) for a in args], source=str(repo))


def release_here(tree, env=None, args=()):
    """make release in TREE, in this process, with the environment of a release plus ENV."""
    return in_process("release", _release.release, [str(a) for a in args], tree=str(tree),
                      environ=environment(env))


def kept_variant(kind, case, suffix):
    """Where a refused file of the row CASE is kept for Windows' own view of it
    (docs/windows-checklist.md): RELEASE_ARTIFACTS/KIND/<CASE's words>SUFFIX, or None where
    CTest names no RELEASE_ARTIFACTS."""
    kept = os.environ.get("RELEASE_ARTIFACTS")
    if not kept:
        return None
    folder = Path(kept) / kind
    folder.mkdir(parents=True, exist_ok=True)
    return folder / (re.sub(r"[^A-Za-z0-9]+", "-", case).strip("-") + suffix)
