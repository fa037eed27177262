"""Authenticode signatures, read by asn1crypto and judged by cryptography.

A signed file of the release carries exactly one signature: one PKCS#7
SignedData over an SpcIndirectDataContent, with one signer info whose only
unauthenticated attribute may be one RFC 3161 timestamp. No nested
signature, no blob, no padding beyond the table's alignment: every byte of
the signature area is accounted for. Integrity (the file's digest, the
signed attributes' digest, the signature itself, the timestamp's imprint
and signature) is checked whatever the trust; the chain to the roots is
checked by the caller (certificates.check_chain)."""
import hashlib
import os
import tempfile
from dataclasses import dataclass
from datetime import datetime

from asn1crypto import algos, cms, core, parser, tsp
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

from . import certificates, tools
from .failure import Failure

SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
TIMESTAMP_TOKEN = "1.3.6.1.4.1.311.3.3.1"  # Authenticode's RFC 3161 counter-signature
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
OPUS_INFO = "1.3.6.1.4.1.311.2.1.12"
_HASHES = {"sha256": (hashes.SHA256, hashlib.sha256), "sha384": (hashes.SHA384, hashlib.sha384),
           "sha512": (hashes.SHA512, hashlib.sha512)}


@dataclass
class Signer:
    certificate: x509.Certificate
    others: list          # the other certificates the signature carries
    timestamp: datetime = None
    tsa: x509.Certificate = None
    tsa_others: list = None
    page: str = None

    def subject(self):
        return self.certificate.subject.rfc4514_string()

    def issuer(self):
        return self.certificate.issuer.rfc4514_string()


def der_length(data):
    """How many bytes of DATA its first DER value takes."""
    try:
        _, _, _, header, contents, trailer = parser.parse(data, strict=False)
    except ValueError:
        raise Failure("its signature is not DER") from None
    return len(header) + len(contents) + len(trailer)


def _load_signed_data(der, what):
    try:
        info = cms.ContentInfo.load(der, strict=True)
        if info["content_type"].native != "signed_data":
            raise Failure(f"{what} is not PKCS#7 signed data")
        signed = info["content"]
        len(signed["signer_infos"]), len(signed["certificates"] or [])
    except (ValueError, TypeError, KeyError) as error:
        raise Failure(f"{what} cannot be read as PKCS#7 ({error})") from None
    return signed


def _certificate(signed, signer_info, what):
    """The one certificate the signer info names; refused where none or two match."""
    sid = signer_info["sid"]
    matching = []
    for choice in signed["certificates"] or []:
        if choice.name != "certificate":
            raise Failure(f"{what} carries a certificate of another kind than X.509")
        candidate = choice.chosen
        if sid.name == "issuer_and_serial_number":
            if (candidate.issuer == sid.chosen["issuer"]
                    and candidate.serial_number == sid.chosen["serial_number"].native):
                matching.append(candidate)
        elif candidate.key_identifier == sid.chosen.native:
            matching.append(candidate)
    matching = list({c.dump(): c for c in matching}.values())   # (a copy of one counts once)
    if len(matching) != 1:
        raise Failure(f"{what} carries {len(matching)} certificates that its signer info names,"
                      " not one")
    return matching[0]


def _to_cryptography(certificate):
    return x509.load_der_x509_certificate(certificate.dump())


def _others(signed, signer):
    """The certificates beside the signer's, each once."""
    others = {c.chosen.dump(): c.chosen for c in signed["certificates"] or []
              if c.name == "certificate" and c.chosen.dump() != signer.dump()}
    return [_to_cryptography(c) for c in others.values()]


def _verify_signer_info(signed, signer_info, content, what):
    """The signed attributes' digest of CONTENT and the signature over them; the signer's
    certificate (asn1crypto)."""
    algorithm = signer_info["digest_algorithm"]["algorithm"].native
    if algorithm not in _HASHES:
        raise Failure(f"{what} uses the digest {algorithm}, not SHA-256 or stronger")
    primitive, function = _HASHES[algorithm]
    attributes = signer_info["signed_attrs"]
    if not attributes:
        raise Failure(f"{what} has no signed attributes")
    digests = [a["values"][0].native for a in attributes if a["type"].native == "message_digest"]
    if len(digests) != 1 or digests[0] != function(content).digest():
        raise Failure(f"{what} does not match what it signs (the digest differs)")
    certificate = _certificate(signed, signer_info, what)
    # Nothing beside the signer and its issuers (the release embeds only its chain): a
    # reader might take another for the signer.
    others = _others(signed, certificate)
    outside = len(others) - len(certificates.issuers_of(_to_cryptography(certificate), others))
    if outside:
        raise Failure(f"{what} carries {outside} certificates outside its signer's chain")
    if [a["algorithm"].native for a in signed["digest_algorithms"]] != [algorithm]:
        raise Failure(f"{what} lists other digest algorithms than its signer's")
    key = _to_cryptography(certificate).public_key()
    signed_bytes = b"\x31" + attributes.dump()[1:]   # the attributes as the SET they are signed as
    value = signer_info["signature"].native
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(value, signed_bytes, padding.PKCS1v15(), primitive())
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(value, signed_bytes, ec.ECDSA(primitive()))
        else:
            raise Failure(f"{what} is made with a key of a kind the release never uses")
    except InvalidSignature:
        raise Failure(f"{what} does not verify: its signature is broken") from None
    return certificate


def _indirect_der(value):
    """The SpcIndirectDataContent's DER, out of its explicit [0] tag."""
    return parser.parse(value.dump())[4]


def _inner_content(value):
    """The bytes Authenticode digests: the SpcIndirectDataContent's contents, without its tag."""
    return parser.parse(_indirect_der(value))[4]


def _file_digest(unsigned, what):
    """The indirect data osslsigncode computes for the unsigned file: (algorithm, digest)."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "data.der")
        tools.run(["osslsigncode", "extract-data", "-h", "sha256", "-in", unsigned, "-out", out],
                  f"{what}: its digest cannot be computed")
        with open(out, "rb") as data:
            return _indirect_digest(_load_signed_data(data.read(), what), what)


class _SpcString(core.Choice):
    _alternatives = [("unicode", core.BMPString, {"implicit": 0}),
                     ("ascii", core.IA5String, {"implicit": 1})]


class _SpcLink(core.Choice):
    _alternatives = [("url", core.IA5String, {"implicit": 0}),
                     ("moniker", core.Any, {"implicit": 1}),
                     ("file", core.Any, {"explicit": 2})]


class _OpusInfo(core.Sequence):
    """SpcSpOpusInfo: the program's name and the page a signature names."""
    _fields = [("program_name", _SpcString, {"explicit": 0, "optional": True}),
               ("more_info", _SpcLink, {"explicit": 1, "optional": True})]


def _page(signer_info):
    """The page (URL) the signed attributes name, or None."""
    for attribute in signer_info["signed_attrs"]:
        if attribute["type"].dotted == OPUS_INFO:
            link = _OpusInfo.load(attribute["values"][0].dump())["more_info"]
            if link.native is not None and link.name == "url":
                return link.chosen.native
    return None


class _DigestInfo(core.Sequence):
    _fields = [("digest_algorithm", algos.DigestAlgorithm), ("digest", core.OctetString)]


class _IndirectData(core.Sequence):
    """SpcIndirectDataContent: what a file's Authenticode signature signs."""
    _fields = [("data", core.Any), ("message_digest", _DigestInfo)]


def _indirect_digest(signed, what):
    encapsulated = signed["encap_content_info"]
    if encapsulated["content_type"].dotted != SPC_INDIRECT_DATA:
        raise Failure(f"{what} does not sign a file's digest (not Authenticode)")
    try:
        indirect = _IndirectData.load(_indirect_der(encapsulated["content"]), strict=True)
        digest = indirect["message_digest"]
        return digest["digest_algorithm"]["algorithm"].native, digest["digest"].native
    except (ValueError, TypeError, KeyError):
        raise Failure(f"{what}'s indirect data cannot be read") from None


def inspect(der, unsigned, what):
    """Checks the PKCS#7 DER of WHAT, whose file without its signature is UNSIGNED (a path):
    exactly one signer, at most a timestamp beside it, everything verifying. Returns a Signer."""
    try:
        return _inspect(der, unsigned, what)
    except (ValueError, TypeError, KeyError, IndexError) as error:
        raise Failure(f"{what}: its signature cannot be read ({error})") from None


def _inspect(der, unsigned, what):
    signed = _load_signed_data(der, what)
    infos = signed["signer_infos"]
    if len(infos) != 1:
        raise Failure(f"{what} carries {len(infos)} signer infos, not one")
    signer_info = infos[0]
    unsigned_attributes = signer_info["unsigned_attrs"]
    timestamp = None
    if unsigned_attributes:
        kinds = [a["type"].dotted for a in unsigned_attributes]
        if NESTED_SIGNATURE in kinds:
            raise Failure(f"{what} carries a second signature nested in the first")
        if kinds != [TIMESTAMP_TOKEN] or len(unsigned_attributes[0]["values"]) != 1:
            raise Failure(f"{what} carries unsigned data beside its timestamp ("
                          + ", ".join(kinds) + ")")
        timestamp = unsigned_attributes[0]["values"][0]
    if _indirect_digest(signed, what) != _file_digest(unsigned, what):
        raise Failure(f"{what} does not match its signature (the file's digest differs)")
    content = _inner_content(signed["encap_content_info"]["content"])
    certificate = _verify_signer_info(signed, signer_info, content, what)
    result = Signer(_to_cryptography(certificate), _others(signed, certificate),
                    page=_page(signer_info))
    if timestamp is not None:
        _check_timestamp(timestamp, signer_info, result, what)
    return result


def _check_timestamp(token, signer_info, result, what):
    where = f"the timestamp of {what}"
    try:
        token = cms.ContentInfo.load(token.dump(), strict=True)
        signed = token["content"]
        len(signed["signer_infos"]), len(signed["certificates"] or [])
    except (ValueError, TypeError, KeyError) as error:
        raise Failure(f"{where} cannot be read ({error})") from None
    if len(signed["signer_infos"]) != 1:
        raise Failure(f"{where} carries {len(signed['signer_infos'])} signer infos, not one")
    encapsulated = signed["encap_content_info"]
    if encapsulated["content_type"].native != "tst_info":
        raise Failure(f"{where} is not an RFC 3161 timestamp")
    content = encapsulated["content"].contents
    info = tsp.TSTInfo.load(content)
    imprint = info["message_imprint"]
    algorithm = imprint["hash_algorithm"]["algorithm"].native
    if algorithm not in _HASHES:
        raise Failure(f"{where} uses the digest {algorithm}, not SHA-256 or stronger")
    if imprint["hashed_message"].native != _HASHES[algorithm][1](
            signer_info["signature"].native).digest():
        raise Failure(f"{where} is not a timestamp of this signature")
    tsa = _verify_signer_info(signed, signed["signer_infos"][0], content, where)
    result.timestamp = info["gen_time"].native
    result.tsa = _to_cryptography(tsa)
    result.tsa_others = _others(signed, tsa)
    certificate = result.certificate
    if not (certificate.not_valid_before <= result.timestamp.replace(tzinfo=None)
            <= certificate.not_valid_after):
        raise Failure(f"{where}, {result.timestamp:%Y-%m-%d %H:%M:%S} UTC, lies outside the"
                      f" validity of its signer's certificate {result.subject()}")
