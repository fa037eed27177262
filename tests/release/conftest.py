"""Fixtures of the release tests: the throwaway PKI and the reference releases (each made
once a session, whether the tests run in one process or on pytest-xdist's workers), an
osslsigncode whose signatures do not verify, and a timestamp server that never answers.

Rows that change the releases' repository, its tree, its dist/ or its release build, run one
after another on one worker (builds.REPO, with --dist loadgroup); each worker verifies with a
cache of its own (verify_cache)."""
import concurrent.futures
import os
import pickle
import shutil

import filelock
import pytest
from cryptography import x509
from cryptography.hazmat.primitives import serialization

import builds
import forge
from pki import URL, make_pki


class _Pickler(pickle.Pickler):
    """pickle's, which also writes cryptography's certificates (as their DER)."""

    def reducer_override(self, obj):
        if isinstance(obj, x509.Certificate):
            return x509.load_der_x509_certificate, (obj.public_bytes(serialization.Encoding.DER),)
        return NotImplemented


def once(tmp_path_factory, name, make):
    """What MAKE(FOLDER) returns, made once a session: by the first worker that asks, under a
    file lock, in the folder all the workers' own temporary folders are in (pytest-xdist's
    way), and read there by the others; FOLDER is that folder's NAME, made empty (what a
    worker that failed to make it left is removed)."""
    root = tmp_path_factory.getbasetemp()
    if os.environ.get("PYTEST_XDIST_WORKER"):
        root = root.parent
    made = root / f"{name}.pickle"
    with filelock.FileLock(str(root / f"{name}.lock")):
        if made.exists():
            return pickle.loads(made.read_bytes())
        folder = root / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(0o700)
        value = make(folder)
        with open(made, "wb") as out:
            _Pickler(out).dump(value)
        return value


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    return once(tmp_path_factory, "pki", make_pki)


@pytest.fixture(scope="session")
def bad_osslsigncode(tmp_path_factory):
    """A folder to put first on PATH (see forge.bad_osslsigncode)."""
    return once(tmp_path_factory, "bad-osslsigncode", forge.bad_osslsigncode)


# How long a test that waits on a server may run (pytest-timeout), however long what it
# tests would wait.
SERVER_DEADLINE = 60


@pytest.fixture
def silent_tsa():
    """The URL of a timestamp server that accepts and never answers (a test that takes it
    ends within SERVER_DEADLINE seconds, its fixtures made)."""
    with forge.silent_timestamp_server() as url:
        yield url


def pytest_collection_modifyitems(items):
    for item in items:
        if "silent_tsa" in getattr(item, "fixturenames", ()):
            item.add_marker(pytest.mark.timeout(SERVER_DEADLINE, func_only=True))


@pytest.fixture(scope="session")
def epoch():
    """The main build's time, where CTest names the built tool (TOOL_EXE): the release then
    builds the very bytes make test tested."""
    tool = os.environ.get("TOOL_EXE")
    return builds.pe_time(tool) if tool else builds.EPOCH


@pytest.fixture(scope="session")
def repo(tmp_path_factory, epoch, pki):
    """A repository of this work tree's sources, in which the releases are made; its
    SIGNERS.pem lists the throwaway PKI's signer."""
    def make(folder):
        builds.repository(folder / "tree", epoch, pki.signers)
        return folder / "tree"
    return once(tmp_path_factory, "one", make)


@pytest.fixture(scope="session")
def reference_cache(tmp_path_factory):
    """verify-release's cache (--cache) in which the session's references are built with the
    releases (see unsigned_release), each commit, time and page once a session. (It is the
    user's alone, mode 0700.) The one row that builds in it again is one of REPO."""
    return once(tmp_path_factory, "verify-cache", lambda folder: folder)


@pytest.fixture(scope="session")
def verify_cache(releases, tmp_path_factory):
    """The folder the tests' verify-release keep their builds in (--cache), but where a row
    tests the default, a fresh private folder for each run: this worker's own copy of the
    session's references (verify-release refuses a cache another run is using)."""
    folder = tmp_path_factory.mktemp("verify-cache")
    for made, where in releases.references.items():
        shutil.copytree(made, folder / where)
    return folder


@pytest.fixture(scope="session")
def releases(repo, epoch, pki, tmp_path_factory, reference_cache):
    """The unsigned release and the signed one (see below), made one after the other in the
    repository before any row may change it, and verify-release's references of both."""
    def make(folder):
        unsigned = unsigned_release(repo, epoch, folder / "unsigned", reference_cache)
        signed = signed_release(repo, pki, epoch, folder / "signed", unsigned, reference_cache)
        return builds.Releases(unsigned, signed, {
            made: made.relative_to(reference_cache)
            for made in reference_cache.glob("*/release-*")})
    return once(tmp_path_factory, "releases", make)


@pytest.fixture(scope="session")
def unsigned(releases):
    return releases.unsigned


@pytest.fixture(scope="session")
def signed(releases):
    return releases.signed


def release_beside_reference(repo, epoch, folder, cache, url="", env=None):
    """The release of REPO made into FOLDER (with ENV); and, at the same time, verify-release's
    own build of that commit with the page URL in its cache CACHE (builds.reference), which the
    verify-release of the tests then find made (verify_cache). (The two are independent: the
    release's tree and the cache's clone each build in a folder of their own.)"""
    with concurrent.futures.ThreadPoolExecutor(1) as beside:
        reference = beside.submit(builds.reference, repo, epoch, cache, url)
        try:
            return builds.release(repo, folder, env)
        finally:
            reference.result()


def unsigned_release(repo, epoch, folder, cache):
    """The unsigned release, built from scratch beside its reference, also from scratch."""
    return release_beside_reference(repo, epoch, folder, cache)


def signed_release(repo, pki, epoch, folder, unsigned, cache):
    """The release signed through the token, with a timestamp; kept, with the unsigned exe
    and the roots, in RELEASE_ARTIFACTS where CTest names it, for the check under Wine. At the
    same time, verify-release's build of the commit with the signature's page, in CACHE."""
    download = release_beside_reference(repo, epoch, folder, cache, URL,
                                        {**pki.softhsm_env, **pki.pkcs11_env()})
    kept = os.environ.get("RELEASE_ARTIFACTS")
    if kept:
        builds.keep_for_windows(download, unsigned, pki, kept)
    return download
