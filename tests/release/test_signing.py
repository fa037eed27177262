"""Signing: what a good set-up signs, and each set-up the release refuses, in one line,
leaving nothing in dist/ under the release's names."""
import os
import shutil
import subprocess
import time

import pytest
from asn1crypto import pem

import builds
import pki as pki_module
from builds import EXE, MSI, ZIP

from releasetools import release, signing
from releasetools.failure import Failure

URL = pki_module.URL


def osslsigncode_verify(pki, path):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(pki.root.pem),
                           "-TSA-CAfile", str(pki.tsa_ca.pem), "-in", str(path)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout


def test_the_token_signs_the_exe_and_the_msi_with_a_timestamp(signed, unsigned, pki, tmp_path):
    assert "signed with a PKCS#11 token" in signed.log
    assert "signed by CN=Torvia Teste, issued by CN=Teste Intermediaria" in signed.log
    assert "warning" not in signed.log
    exe = tmp_path / EXE
    exe.write_bytes(signed.files()[EXE])
    for path in (exe, signed.msi):
        status, said = osslsigncode_verify(pki, path)
        assert status == 0, said
        for line in ("Signature verification: ok", "Timestamp Server Signature verification: ok",
                     "Text description: Desabilitar DarumaFramework", f"URL description: {URL}"):
            assert line in said, (path.name, line)
    plain = tmp_path / "plain.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(exe), "-out", str(plain)],
                   check=True, capture_output=True)
    assert plain.read_bytes() == unsigned.files()[EXE]
    assert f"URL: {URL}\r\n".encode() in signed.files()[builds.BUILDINFO]
    export = subprocess.run(["msiinfo", "export", str(signed.msi), "Property"], check=True,
                            capture_output=True, text=True).stdout
    assert f"ARPURLINFOABOUT\t{URL}" in export and f"ARPHELPLINK\t{URL}" in export


@builds.REPO
def test_a_pkcs12_file_without_timestamp_signs_with_one_warning_while_a_second_release_waits(
        repo, pki, unsigned, tmp_path):
    """A CRLF password file (Notepad's); the second release in the same tree is refused at
    once and deletes nothing of the first's. (In the releases' repository once the session's
    releases are made there.)"""
    env = {**pki.pkcs12_env(), "SIGN_PASSWORD_FILE": pki.passwords["crlf"],
           "SIGN_TEST_TSA_CERTS": None, "SIGN_TEST_TSA_KEY": None, "TMPDIR": tmp_path}
    first = subprocess.Popen([str(repo / "scripts" / "release")], cwd=repo,
                             env=builds.environment(env), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    while not (repo / release.STAGE).exists() and first.poll() is None:
        time.sleep(0.05)
    second = builds.run("release", repo)
    out, err = first.communicate()
    assert first.returncode == 0, err
    assert builds.one_line(second) == ("release: another release is running in this tree: wait"
                                       " for it to end")
    warnings = [line for line in out.splitlines() if "warning" in line]
    assert len(warnings) == 1 and "the signatures end with the certificate" in warnings[0]
    for name in (ZIP, MSI, builds.SUMS_TXT):
        assert (repo / "dist" / name).exists(), name


@pytest.fixture
def sign(pki, signed, repo, tmp_path, monkeypatch):
    """Signs the unsigned exe as the release does, with the set-up of the environment given:
    the signer's name, or the Failure."""
    monkeypatch.setenv("SOFTHSM2_CONF", pki.softhsm_env["SOFTHSM2_CONF"])

    def sign(env):
        unsigned = tmp_path / "unsigned.exe"
        unsigned.write_bytes(plain_exe(signed, tmp_path))
        setup = signing.Setup.of_environment({k: str(v) for k, v in env.items()}, "")
        stage = tmp_path / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        stage.mkdir()
        setup.prepare(str(stage), str(repo))
        return setup.sign(str(unsigned), str(stage / EXE), EXE, str(stage)).subject()
    return sign


def plain_exe(signed, tmp_path):
    exe = tmp_path / "signed.exe"
    exe.write_bytes(signed.files()[EXE])
    plain = tmp_path / "plain.exe"
    plain.unlink(missing_ok=True)
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(exe), "-out", str(plain)],
                   check=True, capture_output=True)
    return plain.read_bytes()


GOOD = {
    "R13 intermediate first": lambda p: {**p.pkcs11_env(), "SIGN_CERT": p.chain_intermediate_first},
    "R11 a PIN file ending in LF": lambda p: {**p.pkcs11_env(), "SIGN_PASSWORD_FILE": p.pin_lf},
    "R11 a password file ending in LF": lambda p: {**p.pkcs12_env(),
                                                   "SIGN_PASSWORD_FILE": p.passwords["lf"]},
    "R12 two certificates for the one key": lambda p: {**p.pkcs12_env(),
                                                       "SIGN_PKCS12": p.p12_two_certificates},
}


@pytest.mark.parametrize("case", GOOD, ids=list(GOOD))
def test_good_set_ups_sign_and_name_the_certificate_of_the_key(sign, pki, case):
    assert sign(GOOD[case](pki)) == "CN=Torvia Teste"


def written(p, name, text):
    """A file NAME holding TEXT, in the PKI's folder."""
    out = p.directory / name
    out.write_text(text)
    return out


def chain_and_server_intermediate(p):
    """The good chain (signer, intermediate), then the serverAuth-only intermediate, which
    issues neither."""
    out = p.directory / "chain-and-server-intermediate.pem"
    server = pem.unarmor(p.bad["server-auth-intermediate"].chain.read_bytes(), multiple=True)
    out.write_bytes(p.chain.read_bytes() + pem.armor("CERTIFICATE", list(server)[1][2]))
    return out


def token(p, **changes):
    return {**p.pkcs11_env(), **changes}


def pkcs12(p, **changes):
    return {**p.pkcs12_env(), **changes}


def bad_chain(name):
    return lambda p: p.pkcs11_env(name)


def bad_file(name):
    return lambda p: p.pkcs12_env(name)


# Refused before anything is built: the set-up, its certificates, its password.
REFUSED = {
    "R16 no codeSigning": (bad_chain("no-code-signing"),
                           "Torvia Sem Uso de Assinatura lacks the codeSigning extended key usage"),
    "R16 msCodeCom only": (bad_chain("ms-commercial-only"),
                           "Torvia Assinatura Comercial lacks the codeSigning"),
    "R16 a CA:TRUE leaf": (bad_chain("ca-leaf"), "Torvia Autoridade is a CA"),
    "R16 no digitalSignature": (
        bad_chain("no-digital-signature"),
        "Torvia Sem Assinatura Digital lacks the key usage digitalSignature"),
    "R15 RSA-1024": (bad_file("rsa1024"), "RSA key of 1024 bits"),
    "R14 a SHA-1 certificate": (bad_chain("sha1"), "Torvia SHA-1 is signed with SHA1"),
    "R17 a serverAuth-only intermediate": (bad_chain("server-auth-intermediate"),
                                           "Teste Intermediaria Servidor limits its extended key"),
    "R17 a serverAuth-only certificate after the chain": (
        lambda p: token(p, SIGN_CERT=chain_and_server_intermediate(p)),
        "Teste Intermediaria Servidor limits its extended key usage"),
    "R14 an expired intermediate": (bad_chain("expired-intermediate"),
                                    "Teste Intermediaria Vencida has expired"),
    "R14 intermediate first, signer not yet valid": (bad_chain("not-yet-valid"),
                                                     "Torvia Futuro is not valid yet"),
    "R14 an expired signer": (bad_file("expired"), "Torvia Vencido has expired"),
    "R13 a certificate of another key (token)": (bad_chain("wrong-key"),
                                                 "the key does not match the certificate"),
    "R12 a certificate of another key (PKCS#12)": (bad_file("wrong-key"),
                                                   "the key does not match the certificate"),
    "R12 two keys": (bad_file("two-keys"), "holds 2 private keys"),
    "R19 a key SIGNERS.pem does not list": (
        bad_file("unlisted"), "signing failed: the key of CN=Torvia Outra Chave is not one"
        " SIGNERS.pem lists (it lists 1 certificates): add its certificate there"),
    "R18 intermediate missing": (lambda p: token(p, SIGN_CERT=p.chain_signer_only),
                                 "does not chain to"),
    "R18 roots the chain does not reach": (lambda p: token(p, SIGN_TRUST_ROOT=p.stranger.pem),
                                           "does not chain to"),
    "R12 a wrong password": (lambda p: pkcs12(p, SIGN_PASSWORD_FILE=p.passwords["wrong"]),
                             "wrong password"),
    "R13 a wrong PIN": (lambda p: token(p, SIGN_PASSWORD_FILE=p.passwords["wrong"]), "wrong PIN"),
    "R13 a key not in the token": (lambda p: token(p, SIGN_KEY="pkcs11:token=release;object=outra"),
                                   "no key pkcs11:token=release;object=outra in any token"),
    "R11 a password file with a BOM": (lambda p: pkcs12(p, SIGN_PASSWORD_FILE=p.passwords["bom"]),
                                       "starts with a byte-order mark"),
    "R11 a password file with trailing spaces": (
        lambda p: pkcs12(p, SIGN_PASSWORD_FILE=p.passwords["trailing-spaces"]),
        "ends in spaces"),
    "R11 a password file ending in a tab": (
        lambda p: pkcs12(p, SIGN_PASSWORD_FILE=written(p, "tab.txt", pki_module.PASSWORD + "\t")),
        "ends in spaces"),
    "R11 a password file with a second line": (
        lambda p: pkcs12(p, SIGN_PASSWORD_FILE=p.passwords["second-line"]),
        "holds a second line"),
    "R8 a token and a PKCS#12 file": (lambda p: token(p, SIGN_PKCS12=p.p12), "sign with one"),
    "R8 a typo": (lambda p: {"SIGN_PKSC12": p.p12, "SIGN_PASSWORD_FILE": p.passwords["plain"]},
                  "SIGN_PKSC12 is not a signing variable"),
    "R8 every variable empty": (lambda p: {"SIGN_PKCS12": "", "SIGN_URL": ""},
                                "SIGN_PKCS12 is set but empty"),
    "R9 no SIGN_URL": (lambda p: pkcs12(p, SIGN_URL=None), "signing needs SIGN_URL"),
    "R10 a page with a quote": (lambda p: pkcs12(p, SIGN_URL=URL + "?a='1'"),
                                "the page's URL must start with http:// or https:// and hold no"),
    "R9 a timeout that is not a number": (lambda p: pkcs12(p, SIGN_TIMESTAMP_TIMEOUT="3s"),
                                          "SIGN_TIMESTAMP_TIMEOUT must be a number"),
}
for variable in ("SIGN_PASSWORD_FILE", "SIGN_KEY", "SIGN_CERT", "SIGN_TIMESTAMP_URL"):
    REFUSED[f"R8 only {variable}"] = (
        lambda p, v=variable: {v: token(p, SIGN_TIMESTAMP_URL="http://127.0.0.1:9/")[v],
                               "SIGN_URL": URL},
        "neither SIGN_PKCS11_MODULE nor SIGN_PKCS12: the signing set-up is incomplete")


@builds.REPO
@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_a_signing_set_up_is_refused_in_one_line_leaving_no_release(
        repo, pki, unsigned, case, monkeypatch):
    env, said = REFUSED[case]
    monkeypatch.setenv("SOFTHSM2_CONF", pki.softhsm_env["SOFTHSM2_CONF"])
    older = repo / "dist" / ZIP
    shutil.copy(unsigned.zip, older)
    done = builds.release_here(repo, env(pki))
    assert said in builds.one_line(done)
    assert not older.exists() and not (repo / "dist" / MSI).exists()


# Refused once signed: the signing or the check of what it signed fails.
AFTER_SIGNING = {
    "R21 an unreachable timestamp server": (
        lambda p, tsa: token(p, SIGN_TIMESTAMP_URL="http://127.0.0.1:9/", SIGN_TEST_TSA_CERTS=None,
                             SIGN_TEST_TSA_KEY=None), "no timestamp from http://127.0.0.1:9/"),
    "R21 a timestamp server that never answers": (
        lambda p, tsa: token(p, SIGN_TIMESTAMP_URL=tsa, SIGN_TIMESTAMP_TIMEOUT="1",
                             SIGN_TEST_TSA_CERTS=None, SIGN_TEST_TSA_KEY=None),
        "within 1 s (SIGN_TIMESTAMP_TIMEOUT)"),
    "R22 roots without the timestamp authority's": (
        lambda p, tsa: token(p, SIGN_TRUST_ROOT=p.root.pem), "the timestamp of CN=Teste TSA"),
}


@pytest.mark.parametrize("case", AFTER_SIGNING, ids=list(AFTER_SIGNING))
def test_signing_that_fails_says_why(sign, pki, silent_tsa, case):
    env, said = AFTER_SIGNING[case]
    env = {k: v for k, v in env(pki, silent_tsa).items() if v is not None}
    with pytest.raises(Failure) as failure:
        sign(env)
    assert said in str(failure.value)


def test_a_signature_that_does_not_verify_is_never_released(sign, pki, bad_osslsigncode,
                                                            monkeypatch):
    """An osslsigncode that writes a broken signature: the release checks what it signed."""
    monkeypatch.setenv("PATH", f"{bad_osslsigncode}:{os.environ['PATH']}")
    with pytest.raises(Failure) as failure:
        sign(pki.pkcs12_env())
    said = str(failure.value)
    assert "what was signed does not pass" in said and "its signature is broken" in said


def test_the_repositorys_own_signers_pem_lists_no_key_yet(repo, pki, tmp_path, monkeypatch):
    """This repository's SIGNERS.pem (a comment, no certificate): a signed release is refused
    before anything is built, until the publisher lists their certificate."""
    tree = tmp_path / "tree"
    builds.git(tmp_path, "clone", "-q", str(repo), str(tree))
    shutil.copy(builds.SOURCES / "SIGNERS.pem", tree / "SIGNERS.pem")
    builds.commit_all(tree, "SIGNERS.pem as committed", 1234567890)
    done = builds.release_here(tree, pki.pkcs12_env())
    assert builds.one_line(done) == (
        "release: signing failed: the key of CN=Torvia Teste is not one SIGNERS.pem lists (it"
        " lists none yet): add its certificate there, on main, before signing with it (see"
        " docs/release.md)")
    assert not (tree / "build-release").exists() and not (tree / "dist" / ZIP).exists()


def test_a_signers_pem_holding_a_private_key_is_refused(repo, pki, tmp_path, monkeypatch):
    """Beside the listed certificate, the signer's own key (a PEM block of another kind):
    refused before anything is built, and named as leaked."""
    tree = tmp_path / "tree"
    builds.git(tmp_path, "clone", "-q", str(repo), str(tree))
    (tree / "SIGNERS.pem").write_bytes(pki.signers.read_bytes() + pki.signer.key.read_bytes())
    builds.commit_all(tree, "SIGNERS.pem with a key", 1234567890)
    said = builds.one_line(builds.release_here(tree, pki.pkcs12_env()))
    assert "SIGNERS.pem holds a PRIVATE KEY block: it lists certificates only" in said
    assert not (tree / "build-release").exists()
