"""Fixtures of the release tests: the throwaway PKI, made once a session."""
import pytest

from pki import make_pki


@pytest.fixture(scope="session")
def pki(tmp_path_factory):
    return make_pki(tmp_path_factory.mktemp("pki"))
