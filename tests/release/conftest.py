"""Fixtures of the release tests: the throwaway PKI (made once a session),
an osslsigncode whose signatures do not verify, and a timestamp server that
never answers."""
import pytest

import forge
from pki import make_pki


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    return make_pki(tmp_path_factory.mktemp("pki"))


@pytest.fixture(scope="session")
def bad_osslsigncode(tmp_path_factory):
    """A folder to put first on PATH (see forge.bad_osslsigncode)."""
    return forge.bad_osslsigncode(tmp_path_factory.mktemp("bad-osslsigncode"))


@pytest.fixture
def silent_tsa():
    """The URL of a timestamp server that accepts and never answers."""
    with forge.silent_timestamp_server() as url:
        yield url
