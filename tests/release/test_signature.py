"""verify-release on the signature, rule by rule: the PKCS#7 and its timestamp read by a
positive schema, who may sign (SIGNERS.pem), and each rule broken alone so that no later
layer refuses first. The forgeries start from the token-signed release; those of the
PKCS#7's fields are made without any key (none of those fields is signed)."""
import datetime
import functools
import re
import shutil

import pytest
from asn1crypto import cms, core, parser
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID

import builds
import forge
import pki as pki_module
from builds import BUILDINFO, EXE, MSI
from test_verify import Forger, T, checksum

NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
HOUR = datetime.timedelta(hours=1)
OTHER_PAGE = "https://outra.example/pagina"


class Signatures(Forger):
    """Forger's downloads, and those other signers and authorities make."""

    @functools.cached_property
    def other_keys(self):
        """Keys beside the PKI's, each made once: name -> (key, its PEM file)."""
        folder = self.folder / "keys"
        folder.mkdir()
        made = {}
        for name, key in (("rsa2048", rsa.generate_private_key(65537, 2048)),
                          ("secp256k1", ec.generate_private_key(ec.SECP256K1())),
                          ("p256", ec.generate_private_key(ec.SECP256R1())),
                          ("tsa", ec.generate_private_key(ec.SECP256R1()))):
            path = folder / f"{name}.key"
            path.write_bytes(pki_module.key_pem(key))
            made[name] = (key, path)
        return made

    def chain_of(self, subject, key=None, **options):
        """A chain file: a code-signing certificate of KEY (the signer's by default) under the
        intermediate, then the intermediate."""
        certificate = pki_module.certificate(subject, key or self.keys[0],
                                             self.pki.intermediate.cert, self.keys[1], **options)
        chain = self.place("chain.pem")
        chain.write_bytes(pki_module.pem(certificate) + pki_module.pem(self.pki.intermediate.cert))
        return chain

    def self_signed(self, subject, digest):
        """A chain file of one code-signing certificate of the signer's key, signed by it with
        DIGEST."""
        chain = self.place("chain.pem")
        chain.write_bytes(pki_module.pem(pki_module.certificate(subject, self.keys[0],
                                                                digest=digest)))
        return chain

    def exe_signed(self, chain, key=None, program=forge.DESCRIPTION, more=(), change=None):
        """The zip with its unsigned exe signed with CHAIN and KEY (a PEM file; the signer's
        by default), osslsigncode's options MORE, the PKCS#7 then changed by CHANGE."""
        exe = self.place(EXE)
        exe.write_bytes(self.unsigned.files()[EXE])
        signed = forge.signed_as(exe, exe.with_name("signed.exe"), chain,
                                 key or self.pki.signer.key, program=program, more=more)
        if change:
            signed = forge.pkcs7_changed(signed, exe.with_name("changed.exe"), change)
        return self.canonical(self.files(**{EXE: signed.read_bytes(),
                                            BUILDINFO: self.signed.files()[BUILDINFO]}))

    def self_stamped(self, **shape):
        """The zip with its exe timestamped by hand by the PKI's authority, now, in SHAPE
        (forge.self_timestamped's)."""
        return self.with_exe(lambda s, o: forge.self_timestamped(
            s, o, self.pki.tsa_chain, self.pki.tsa.key, NOW, **shape))

    def with_pkcs7(self, change):
        return self.with_exe(lambda s, o: forge.pkcs7_changed(s, o, change))

    def stamped(self, time):
        """osslsigncode's options for a timestamp by the PKI's authority at TIME."""
        return ["-TSA-certs", self.pki.tsa_chain, "-TSA-key", self.pki.tsa.key, "-TSA-time",
                int(time.timestamp())]

    @functools.cached_property
    def tsa_under_intermediate(self):
        """A timestamp authority under an intermediate of the TSA CA: (its chain, its key)."""
        tsa_ca_key = serialization.load_pem_private_key(self.pki.tsa_ca.key.read_bytes(), None)
        key, key_pem = self.other_keys["tsa"]
        between = pki_module.certificate("Teste TSA Intermediaria", key, self.pki.tsa_ca.cert,
                                         tsa_ca_key, ca=True, usage="ca", eku=None)
        tsa = pki_module.certificate("Teste TSA Sob Intermediaria", key, between, key,
                                     eku=(ExtendedKeyUsageOID.TIME_STAMPING,), eku_critical=True)
        chain = self.place("tsa-chain.pem")
        chain.write_bytes(pki_module.pem(tsa) + pki_module.pem(between))
        return chain, key_pem

    @functools.cached_property
    def tsa_not_critical(self):
        """A timestamp authority of the TSA CA whose timeStamping usage is not critical: (its
        chain, its key)."""
        tsa_ca_key = serialization.load_pem_private_key(self.pki.tsa_ca.key.read_bytes(), None)
        key, key_pem = self.other_keys["tsa"]
        tsa = pki_module.certificate("Teste TSA Nao Critica", key, self.pki.tsa_ca.cert,
                                     tsa_ca_key, eku=(ExtendedKeyUsageOID.TIME_STAMPING,))
        chain = self.place("tsa-chain.pem")
        chain.write_bytes(pki_module.pem(tsa) + pki_module.pem(self.pki.tsa_ca.cert))
        return chain, key_pem

    def msi_signed_as(self, chain, page=None):
        """The genuine MSI signed again with CHAIN and the signer's key, as the release signs
        (naming PAGE, if given), timestamped."""
        def forgery(signed, out):
            plain = forge.stripped(signed, out.with_name("plain.msi"))
            if page:
                return forge.resigned(plain, out, self.pki, url=page)
            return forge.signed_as(plain, out, chain, self.pki.signer.key,
                                   more=self.stamped(NOW))
        return self.msi(forgery)


@pytest.fixture(scope="module")
def forger(repo, signed, unsigned, pki, epoch, verify_cache, tmp_path_factory):
    return Signatures(repo, signed, unsigned, pki, epoch, tmp_path_factory.mktemp("signatures"),
                      verify_cache)


def twice(name):
    """The signed attributes with the attribute NAME (asn1crypto's) once more."""
    return lambda attributes: attributes + [a for a in attributes if a["type"].native == name]


class _Purposes(core.SequenceOf):
    _child_spec = core.ObjectIdentifier


STATEMENT_TYPE, OPUS_INFO = "1.3.6.1.4.1.311.2.1.11", "1.3.6.1.4.1.311.2.1.12"


def replaced(kind, value):
    """The signed attributes with the attribute KIND (a dotted OID or asn1crypto's name) of
    the one value VALUE, or of the values VALUE gives (a list)."""
    new = cms.CMSAttribute({"type": kind, "values": value if isinstance(value, list)
                            else [value]})
    return lambda attributes: [new if kind in (a["type"].dotted, a["type"].native) else a
                               for a in attributes]


def file_link_opus():
    """SpcSpOpusInfo naming the program and, for its page, a file: [1] SpcLink's [2]."""
    program = parser.emit(2, 1, 0, parser.emit(2, 0, 1, forge.DESCRIPTION.encode()))
    link = parser.emit(2, 1, 1, parser.emit(2, 1, 2, parser.emit(
        2, 0, 0, "C:\\leia.txt".encode("utf-16-be"))))
    return core.Any.load(parser.emit(0, 1, 16, program + link))


def resigned_attributes(change):
    return lambda f: [f.with_exe(lambda s, o: forge.attributes_resigned(s, o, f.keys[0], change))]


verify = builds.verify
# id: (the arguments, given the forger; what the one line says). Each is refused under
# --trust, where every other layer passes.
REFUSED = {
    # The fields no signature covers, changed without any key.
    "V28 an element after the ContentInfo's content": (
        forge.element_after_content,
        f"{EXE}: its signature's ContentInfo holds 1 more element than the release writes"),
    "V32 CRLs in the SignedData": (forge.crls_in_signed_data,
                                   f"{EXE} carries CRLs, which the release never writes"),
    "V52 CRLs in the timestamp": (forge.crls_in_token,
                                  f"the timestamp of {EXE} carries CRLs, which the release never"),
    "V53 a PKCS#7 as an unsigned attribute of the timestamp's signer": (
        forge.pkcs7_in_timestamp_signer,
        f"the timestamp of {EXE}: its signer info carries unsigned attributes (a nested"
        " signature)"),
    "V35 the signer named by subjectKeyIdentifier": (
        forge.sid_key_identifier, "its signer info names its certificate by"
        " subjectKeyIdentifier, not by issuer and serial number"),
    "V50 signatureAlgorithm md5RSA": (forge.signature_algorithm("md5_rsa"),
                                      "signatureAlgorithm md5_rsa does not fit its RSA key and"
                                      " sha256"),
    "V50 signatureAlgorithm sha1RSA": (forge.signature_algorithm("sha1_rsa"),
                                       "signatureAlgorithm sha1_rsa does not fit"),
    "V50 signatureAlgorithm RSASSA-PSS": (forge.signature_algorithm("rsassa_pss", forge.PSS),
                                          "signatureAlgorithm rsassa_pss does not fit"),
    "V50 signatureAlgorithm ecdsa on an RSA key": (forge.signature_algorithm("sha256_ecdsa"),
                                                   "signatureAlgorithm sha256_ecdsa does not fit"),
    "V39 a timestamp attribute of two values": (
        forge.two_timestamp_values, f"{EXE} carries unsigned data beside its timestamp"),
    "V36 SignerInfo version 3": (forge.signer_info_version("v3"),
                                 f"{EXE}: its signer info is version 3, not 1 as the release"),
    "V36 SignerInfo version 5": (forge.signer_info_version("v5"),
                                 f"{EXE}: its signer info is version 5, not 1 as the release"),
    "V27 a length in a longer form than DER's": (forge.long_form_length,
                                                 f"{EXE}: its signature is not DER"),
    "V29 SignedData version 3": (forge.signed_data_version("v3"),
                                 f"{EXE}: its SignedData is version 3, not 1 as the release"),
    "V34 two signer infos": (forge.two_signer_infos, f"{EXE} carries 2 signer infos, not one"),
    "V31 SHA-256 without its NULL parameters": (
        forge.digest_without_null,
        f"{EXE}: its digest algorithm sha256 has parameters the release never writes"),
    "V31 rsaEncryption without its NULL parameters": (
        forge.signature_algorithm("rsassa_pkcs1v15"),
        "signatureAlgorithm rsassa_pkcs1v15 has parameters the release never writes"),
    "V46 the signer's certificate twice": (forge.certificate_copy,
                                           f"{EXE} carries a certificate twice"),
    "V47 the signer's certificate twice, one copy changed": (
        forge.certificate_copy_changed,
        f"{EXE} carries 2 certificates that its signer info names, not one"),
    # What the libraries raised in the unexpected error's line.
    "V48 a damaged extension in a certificate (ValueError)": (
        forge.issuer_changed(forge.damaged_extension),
        f"{EXE}: the certificate CN=Teste Intermediaria of its signature: its extensions"
        " cannot be read"),
    "V48 an unknown signature algorithm in a certificate (UnsupportedAlgorithm)": (
        forge.issuer_changed(forge.unknown_signature_algorithm),
        f"{EXE}: the certificate CN=Teste Intermediaria of its signature: its signature"
        " algorithm cannot be read"),
}
REFUSED = {case: (lambda f, change=change: [f.with_pkcs7(change)], said)
           for case, (change, said) in REFUSED.items()}
REFUSED.update({
    # The container, the signed attributes, the keys, the chain, the pair.
    "V22 a certificate table padded by 8 zero bytes": (
        lambda f: [f.with_exe(lambda s, o: forge.padded(s, o, extra=8))],
        "bytes after the signature (padding Windows may accept, the release never writes)"),
    "V22 a certificate table padded by one whole alignment": (
        lambda f: [f.with_exe(lambda s, o: forge.padded_by_a_whole_alignment(
            forge.stripped(s, o.with_name("plain.exe")), o, f.pki.chain, f.pki.signer.key))],
        "bytes after the signature (padding Windows may accept, the release never writes)"),
    "V20 bytes after the certificate table": (
        lambda f: [f.canonical(f.files(**{EXE: lambda d: checksum(d + bytes(8))}))],
        f"{EXE}: bytes stand after its certificate table"),
    "V25 bytes after the MSI's signature, in its stream": (
        lambda f: [f.signed.zip, f.msi(forge.padded)],
        f"{MSI}: its signature stream holds bytes after the signature"),
    "V21 a certificate table 4 bytes longer than its certificate": (
        lambda f: [f.with_exe(forge.table_longer)],
        f"{EXE}: its certificate table holds more than one certificate or bytes beyond it"),
    "V18 damaged PE headers": (
        lambda f: [f.canonical(f.files(**{EXE: lambda d: d.replace(b"PE\0\0", b"PX\0\0", 1)}))],
        f"{EXE} is not a Windows executable (its DOS or PE headers are damaged or missing)"),
    "V38 a second messageDigest": (resigned_attributes(twice("message_digest")),
                                   "signed attributes hold messageDigest 2 times, not once"),
    "V38 a second signingTime": (resigned_attributes(twice("signing_time")),
                                 "signed attributes hold signingTime 2 times, not once"),
    "V41 a signed attribute the release never writes": (
        resigned_attributes(lambda attributes: attributes + [cms.CMSAttribute({
            "type": "1.3.6.1.4.1.311.2.1.30", "values": [core.Null()]})]),
        "its signed attributes hold 1.3.6.1.4.1.311.2.1.30, which the release never writes"),
    "V38 a messageDigest of two values": (
        lambda f: [f.with_exe(lambda s, o: forge.attributes_resigned(
            s, o, f.keys[0], lambda attributes: replaced("message_digest", [
                a["values"][0].native for a in attributes
                if a["type"].native == "message_digest"] * 2)(attributes)))],
        "signed attributes hold messageDigest 2 times, not once"),
    "V43 individual and commercial code signing": (
        resigned_attributes(replaced(STATEMENT_TYPE, _Purposes(
            ["1.3.6.1.4.1.311.2.1.21", "1.3.6.1.4.1.311.2.1.22"]))),
        f"{EXE}: its SpcStatementType is not individual code signing"),
    "V45 a page that is a file, not a URL": (
        resigned_attributes(replaced(OPUS_INFO, file_link_opus())),
        f"{EXE}: its signature names no page (a URL), as the release does"),
    "V54 a TSTInfo with bytes after it": (
        lambda f: [f.self_stamped(trailing=b"\0\0")],
        f"the timestamp of {EXE}: its content holds bytes after its TSTInfo"),
    "V41 no signingTime": (
        resigned_attributes(lambda attributes: [a for a in attributes
                                                if a["type"].native != "signing_time"]),
        f"{EXE}: its signed attributes lack signingTime"),
    "V44 a messageDigest of other content": (
        resigned_attributes(lambda attributes: [
            a if a["type"].native != "message_digest" else cms.CMSAttribute({
                "type": "message_digest", "values": [bytes(32)]}) for a in attributes]),
        f"{EXE} does not match what it signs (the digest differs)"),
    "V43 commercial code signing": (
        lambda f: [f.exe_signed(f.pki.chain, more=["-comm"])],
        f"{EXE}: its SpcStatementType is not individual code signing"),
    "V58 a timestamp whose TSTInfo carries extensions": (
        lambda f: [f.self_stamped(extensions=[{"extn_id": "1.3.6.1.4.1.99999.2",
                                               "extn_value": b"\x05\x00"}])],
        f"the timestamp of {EXE}: its TSTInfo carries extensions"),
    "V57 a timestamp accurate to 0 ms": (lambda f: [f.self_stamped(accuracy={"millis": 0})],
                                         f"the timestamp of {EXE}: its accuracy is out of range"),
    "V59 a timestamp without its ESS signing certificate": (
        lambda f: [f.self_stamped(ess=False)],
        f"the timestamp of {EXE}: its signed attributes lack the ESS signing certificate"),
    "V63 a timestamp whose ESS signing certificate names another certificate": (
        lambda f: [f.self_stamped(ess="last")],
        f"the timestamp of {EXE}: its signing certificate is not its signer's"),
    "V64 a timestamp whose algorithm protection names another digest": (
        lambda f: [f.self_stamped(protection="sha512")],
        f"the timestamp of {EXE}: its algorithm protection names other algorithms"),
    "V64 a timestamp whose algorithm protection names another signature algorithm": (
        lambda f: [f.self_stamped(protection=True, protected_signature="sha384_ecdsa")],
        f"the timestamp of {EXE}: its algorithm protection names other algorithms"),
    "V59 a timestamp with the ESS signing certificate of both versions": (
        lambda f: [f.self_stamped(ess="both")],
        f"the timestamp of {EXE}: its signed attributes hold signingCertificateV2, which the"
        " release never writes"),
    "V56 a timestamp of serial number 0": (
        lambda f: [f.self_stamped(serial_number=0)],
        f"the timestamp of {EXE}: its serial number is not a positive number"),
    "V69 an RSA-2048 signer": (
        lambda f: [f.exe_signed(f.chain_of("Torvia RSA 2048", f.other_keys["rsa2048"][0]),
                                f.other_keys["rsa2048"][1])],
        "CN=Torvia RSA 2048 has an RSA key of 2048 bits: code signing needs at least 3072"),
    "V31 ECDSA's signatureAlgorithm with NULL parameters": (
        lambda f: [f.exe_signed(f.chain_of("Torvia P-256", f.other_keys["p256"][0]),
                                f.other_keys["p256"][1],
                                change=forge.signature_algorithm("sha256_ecdsa", core.Null()))],
        "signatureAlgorithm sha256_ecdsa has parameters the release never writes"),
    "V68 a signer certificate signed with MD5": (
        lambda f: [f.exe_signed(f.self_signed("Torvia MD5", hashes.MD5()))],
        "the certificate CN=Torvia MD5 is signed with MD5, which code signing no longer"),
    "V69 a secp256k1 signer": (
        lambda f: [f.exe_signed(f.chain_of("Torvia secp256k1", f.other_keys["secp256k1"][0]),
                                f.other_keys["secp256k1"][1])],
        "CN=Torvia secp256k1 has an ECDSA key on secp256k1: code signing takes P-256 or"),
    "V71 a serverAuth-only intermediate placed second": (
        lambda f: [f.exe_signed(f.pki.bad["server-auth-intermediate"].chain,
                                change=forge.signer_first)],
        "CN=Teste Intermediaria Servidor limits its extended key usage to other uses than"),
    "V73 a timestamp authority whose timeStamping usage is not critical": (
        lambda f: [f.with_exe(lambda s, o: forge.self_timestamped(
            s, o, *f.tsa_not_critical, NOW))],
        f"{EXE}: the timestamp of CN=Teste TSA Nao Critica does not chain to"),
    "V52 a SHA-1 timestamp": (
        lambda f: [f.with_exe(lambda s, o: forge.timestamped(s, o, f.pki, "sha1"))],
        f"the timestamp of {EXE} uses the digest sha1, not SHA-256 or stronger"),
    "V75 the MSI signed again by the genuine key, naming another page": (
        lambda f: [f.signed.zip, f.msi_signed_as(None, page=OTHER_PAGE)],
        f"BUILDINFO names the page {pki_module.URL}, the signature of {MSI} {OTHER_PAGE}"),
    "V76 the MSI signed by a second certificate from the same intermediate": (
        lambda f: [f.signed.zip, f.msi_signed_as(f.chain_of("Torvia Teste Segunda"))],
        f"{EXE} and {MSI} are signed by different certificates (CN=Torvia Teste;"
        " CN=Torvia Teste Segunda)"),
    # Another holder of a code-signing certificate under the same roots.
    "V45 another signer under the roots, naming another program": (
        lambda f: [f.exe_signed(f.chain_of("Outra Empresa", f.other_keys["p256"][0]),
                                f.other_keys["p256"][1], program="Microsoft Windows Update")],
        f"{EXE}: its signature names the program Microsoft Windows Update, not"
        " Desabilitar DarumaFramework"),
    "V83 another signer under the roots, naming this program": (
        lambda f: [f.exe_signed(f.chain_of("Outra Empresa", f.other_keys["p256"][0]),
                                f.other_keys["p256"][1])],
        f"{EXE} is signed by CN=Outra Empresa, whose key SIGNERS.pem at refs/heads/main"),
})


def keep_for_windows(case, download):
    """The refused file, in RELEASE_ARTIFACTS where CTest names it, for Windows' own view of
    each variant (docs/windows-checklist.md)."""
    kept = builds.kept_variant("signature-variants", case, download.suffix
                               if download.suffix == ".msi" else ".exe")
    if kept is None:
        return
    if download.suffix == ".msi":
        shutil.copy(download, kept)
    else:
        kept.write_bytes(forge.files_of(download)[EXE])


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_a_signature_breaking_one_rule_is_refused_by_that_rule(forger, case):
    arguments, said = REFUSED[case]
    downloads = arguments(forger)
    line = builds.one_line(verify(forger.repo, "--cache", forger.cache, T, forger.pki.roots,
                                  *downloads))
    assert line.startswith("verify-release: ") and said in line, line
    keep_for_windows(case, downloads[-1])


PASSING = {
    "V73 a timestamp authority under an intermediate only the token carries": (
        lambda f: f.with_exe(lambda s, o: forge.timestamped(s, o, f.pki, "sha256",
                                                            *f.tsa_under_intermediate)),
        "timestamped .* by CN=Teste TSA Sob Intermediaria, chaining to"),
    "V72 a certificate expired since its timestamp": (
        lambda f: f.exe_signed(f.chain_of("Torvia Teste", start=NOW - 20 * HOUR, end=NOW - HOUR),
                               more=["-time", int((NOW - 10 * HOUR).timestamp()),
                                     *f.stamped(NOW - 10 * HOUR)]),
        "signed by CN=Torvia Teste, .*, timestamped .* by CN=Teste TSA, chaining to"),
    "V66 a certificate valid from the second of its timestamp": (
        lambda f: f.exe_signed(f.chain_of("Torvia Teste", start=NOW - 10 * HOUR, end=NOW + HOUR),
                               more=["-time", int((NOW - 10 * HOUR).timestamp()),
                                     *f.stamped(NOW - 10 * HOUR)]),
        "signed by CN=Torvia Teste, .*, timestamped .* by CN=Teste TSA, chaining to"),
    "V63 an ESS signing certificate naming its issuer and serial": (
        lambda f: f.self_stamped(ess="issuer_serial"),
        "timestamped .* by CN=Teste TSA, chaining to"),
    "V59 a timestamp in another authority's shape": (
        lambda f: f.self_stamped(digest="sha384", authority=True, protection=True,
                                 accuracy={"seconds": 1, "millis": 5}, nonce=12345),
        "timestamped .* by CN=Teste TSA, chaining to"),
}


@pytest.mark.parametrize("case", PASSING, ids=list(PASSING))
def test_a_signature_an_honest_signer_may_make_passes(forger, case):
    download, said = PASSING[case]
    done = verify(forger.repo, "--cache", forger.cache, T, forger.pki.roots, download(forger))
    assert done.returncode == 0, done.stderr
    assert re.search(said, done.stdout), done.stdout
    assert "byte for byte" in done.stdout


# id: (SIGNERS.pem on main after the change, None for none; --trust or not)
REMOVED = {
    "V83 the key removed": (b"# no one\n", True),
    "V83 the key removed, without --trust": (b"# no one\n", False),
    "V83 another key listed instead": ("stranger", False),
    "V83 SIGNERS.pem removed": (None, False),
}


@pytest.mark.parametrize("case", REMOVED, ids=list(REMOVED))
def test_a_key_main_no_longer_lists_stops_verifying(forger, tmp_path, case):
    """In a clone of the session's repository, main moved on past the release's commit, the
    work tree's SIGNERS.pem still listing the key."""
    content, trust = REMOVED[case]
    clone = tmp_path / "clone"
    builds.git(tmp_path, "clone", "-q", str(forger.repo), str(clone))
    builds.git(clone, "remote", "remove", "origin")
    listed = clone / "SIGNERS.pem"
    if content is None:
        listed.unlink()
    else:
        listed.write_bytes(forger.pki.stranger.pem.read_bytes() if content == "stranger"
                           else content)
    builds.commit_all(clone, "SIGNERS.pem changed", forger.epoch + 60)
    listed.write_bytes(forger.pki.signers.read_bytes())   # (the work tree is not main)
    said = {b"# no one\n": "it lists none", "stranger": "it lists 1 certificates",
            None: "there is no SIGNERS.pem at that commit"}[content]
    line = builds.one_line(verify(clone, "--cache", forger.cache,
                                  *([T, forger.pki.roots] if trust else []),
                                  forger.signed.zip, forger.signed.msi))
    tip = builds.git(clone, "rev-parse", "HEAD")
    assert line == (f"verify-release: {EXE} is signed by CN=Torvia Teste, whose key SIGNERS.pem"
                    f" at refs/heads/main ({tip[:12]}) does not list ({said}): only a key the"
                    " repository lists may sign its releases")
