"""The RFC 3161 timestamp of a signature, read by a positive schema (see pkcs7).

The token: signed data of version 3 over one TSTInfo, digests SHA-256 or stronger, no CRLs,
one signer info without unsigned attributes, whose signed attributes are the content type,
the message digest and one ESS signing certificate (v1 or v2), and may add the signing time
and the CMS algorithm protection. The TSTInfo: version 1, a policy, the imprint of the
signature it stamps, a serial number, the time; it may add the accuracy, the ordering, the
nonce osslsigncode asks for and the authority's name; never extensions."""
import hashlib
from dataclasses import dataclass
from datetime import datetime

from asn1crypto import tsp
from cryptography import x509
from cryptography.hazmat.primitives import serialization

from . import pkcs7
from .failure import Failure

TST_INFO = "1.2.840.113549.1.9.16.1.4"
CONTENT_TYPE = "1.2.840.113549.1.9.3"
MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
SIGNING_TIME = "1.2.840.113549.1.9.5"
SIGNING_CERTIFICATE = "1.2.840.113549.1.9.16.2.12"
SIGNING_CERTIFICATE_V2 = "1.2.840.113549.1.9.16.2.47"
ALGORITHM_PROTECTION = "1.2.840.113549.1.9.52"
DIGESTS = ("sha256", "sha384", "sha512")
FORMS = ("NULL", "absent")   # (a timestamp authority may write either)


@dataclass
class Timestamp:
    time: datetime
    tsa: x509.Certificate
    others: list          # the other certificates the token carries


def check(token, stamped, what):
    """The token (an asn1crypto value) of WHAT's signature, whose signature value is STAMPED:
    read whole, verifying. Returns a Timestamp."""
    where = f"the timestamp of {what}"
    signed = pkcs7.signed_data(token.dump(), where, "v3", DIGESTS, FORMS)
    info, digest, attributes = pkcs7.signer_info(signed, where, DIGESTS, FORMS)
    with pkcs7.reading(where, "its signer info"):
        if pkcs7.present(info["unsigned_attrs"]):
            kinds = ", ".join(pkcs7.name(a["type"].dotted) for a in info["unsigned_attrs"])
            raise Failure(f"{where}: its signer info carries unsigned attributes ({kinds}),"
                          " which a timestamp never needs")
        encapsulated = signed["encap_content_info"]
        if encapsulated["content_type"].dotted != TST_INFO:
            raise Failure(f"{where} is not an RFC 3161 timestamp")
        content = encapsulated["content"].contents
    time, authority = _tst_info(content, stamped, where)
    ess = [kind for kind in (SIGNING_CERTIFICATE, SIGNING_CERTIFICATE_V2) if kind in attributes]
    pkcs7.check_attributes(attributes, where, (CONTENT_TYPE, MESSAGE_DIGEST) + tuple(ess[:1]),
                           (SIGNING_TIME, ALGORITHM_PROTECTION))
    if not ess:
        raise Failure(f"{where}: its signed attributes lack the ESS signing certificate")
    with pkcs7.reading(where, "its signed attributes"):
        if attributes[CONTENT_TYPE].dotted != TST_INFO:
            raise Failure(f"{where}: its signed content type is not the TSTInfo's")
        if attributes[MESSAGE_DIGEST].native != hashlib.new(digest, content).digest():
            raise Failure(f"{where} does not match what it signs (the digest differs)")
        if SIGNING_TIME in attributes:
            attributes[SIGNING_TIME].native
    tsa, others = pkcs7.signer_certificate(signed, info, where, copies=True)
    if authority is not None and authority != tsa.subject.public_bytes():
        raise Failure(f"{where}: its TSTInfo names another authority than its signer")
    with pkcs7.reading(where, "its signed attributes"):
        _check_signing_certificate(attributes[ess[0]], ess[0], tsa, where)
        if ALGORITHM_PROTECTION in attributes:
            _check_protection(attributes[ALGORITHM_PROTECTION], info, where)
    pkcs7.verify(info, digest, tsa.public_key(), where)
    return Timestamp(time, tsa, others)


def _tst_info(content, stamped, where):
    """The TSTInfo's time, every field of it read."""
    pkcs7.check_der(content, where, "its content", "its TSTInfo")
    with pkcs7.reading(where, "its TSTInfo"):
        info = tsp.TSTInfo.load(content, strict=True)
        pkcs7.exact(info, where, "its TSTInfo")
        if info["version"].native != "v1":
            raise Failure(f"{where}: its TSTInfo is version {info['version'].native[1:]}, not 1")
        info["policy"].dotted
        imprint = info["message_imprint"]
        pkcs7.exact(imprint, where, "its imprint")
        algorithm = imprint["hash_algorithm"]["algorithm"].native
        if algorithm not in DIGESTS:
            raise Failure(f"{where} uses the digest {algorithm}, not SHA-256 or stronger")
        pkcs7.algorithm(imprint["hash_algorithm"], where, "its imprint's digest", DIGESTS, FORMS)
        if imprint["hashed_message"].native != hashlib.new(algorithm, stamped).digest():
            raise Failure(f"{where} is not a timestamp of this signature")
        if not 0 < info["serial_number"].native < 1 << 160:
            raise Failure(f"{where}: its serial number is not a positive number of at most 160"
                          " bits")
        accuracy = info["accuracy"]
        if pkcs7.present(accuracy):
            pkcs7.exact(accuracy, where, "its accuracy")
            seconds, millis, micros = (accuracy[k].native for k in ("seconds", "millis",
                                                                    "micros"))
            if (seconds is not None and seconds < 0) or any(
                    v is not None and not 1 <= v <= 999 for v in (millis, micros)):
                raise Failure(f"{where}: its accuracy is out of range")
        info["ordering"].native, info["nonce"].native
        if pkcs7.present(info["tsa"]) and info["tsa"].name != "directory_name":
            raise Failure(f"{where}: its authority is named otherwise than by its certificate's"
                          " subject")
        if pkcs7.present(info["extensions"]):
            raise Failure(f"{where}: its TSTInfo carries extensions, which the release never"
                          " reads")
        tsa_name = info["tsa"].chosen.untag().dump() if pkcs7.present(info["tsa"]) else None
        return info["gen_time"].native, tsa_name


def _check_signing_certificate(value, kind, tsa, where):
    """The ESS signing certificate: the hash of the authority's certificate, first."""
    v2 = kind == SIGNING_CERTIFICATE_V2
    pkcs7.exact(value, where, "its signing certificate")
    if pkcs7.present(value["policies"]):
        raise Failure(f"{where}: its signing certificate names policies")
    first = value["certs"][0]
    pkcs7.exact(first, where, "its signing certificate")
    digest = pkcs7.algorithm(first["hash_algorithm"], where, "its signing certificate's digest",
                             DIGESTS, FORMS) if v2 else "sha1"
    der = tsa.public_bytes(serialization.Encoding.DER)
    if first["cert_hash"].native != hashlib.new(digest, der).digest():
        raise Failure(f"{where}: its signing certificate is not its signer's")
    serial = first["issuer_serial"]
    if pkcs7.present(serial):
        pkcs7.exact(serial, where, "its signing certificate's issuer and serial")
        issuers = [n.chosen.untag().dump() for n in serial["issuer"] if n.name == "directory_name"]
        if serial["serial_number"].native != tsa.serial_number or issuers != [
                tsa.issuer.public_bytes()]:
            raise Failure(f"{where}: its signing certificate is not its signer's")


def _check_protection(value, info, where):
    """The CMS algorithm protection: the signer info's own digest and signature algorithms."""
    pkcs7.exact(value, where, "its algorithm protection")
    if (value["digest_algorithm"].native != info["digest_algorithm"].native
            or value["signature_algorithm"].native != info["signature_algorithm"].native
            or pkcs7.present(value["mac_algorithm"])):
        raise Failure(f"{where}: its algorithm protection names other algorithms than its"
                      " signer info's")
