"""The PKCS#7 SignedData of a signature and of its timestamp, read by a positive schema.

Every element is read and its value checked against what the release writes; anything
else is refused: a length or tag that is not DER, an element after a structure's last
field, CRLs, a signer named otherwise than by issuer and serial number, a version, digest
or signature algorithm of another kind, an attribute the release does not write or one
written twice. What asn1crypto and cryptography raise on damaged bytes becomes one line
that names the file and the part."""
import contextlib

from asn1crypto import cms, core, parser
from cryptography import x509
from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

from . import certificates
from .failure import Failure

# What asn1crypto and cryptography raise on bytes that are not what they should be.
DAMAGED = (ValueError, TypeError, KeyError, IndexError, OverflowError, UnsupportedAlgorithm,
           x509.DuplicateExtension, x509.UnsupportedGeneralNameType)
WEAK = ("md2", "md5", "sha1", "sha224")
HASHES = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}
# The signature algorithms that fit a key and a digest: for RSA, PKCS#1 v1.5 named by the
# key's algorithm (what osslsigncode writes) or by the digest's; for ECDSA, by the digest's.
RSA_NAMES = {"sha256": "sha256_rsa", "sha384": "sha384_rsa", "sha512": "sha512_rsa"}
ECDSA_NAMES = {"sha256": "sha256_ecdsa", "sha384": "sha384_ecdsa", "sha512": "sha512_ecdsa"}
NAMES = {"1.2.840.113549.1.9.3": "contentType", "1.2.840.113549.1.9.4": "messageDigest",
         "1.2.840.113549.1.9.5": "signingTime", "1.3.6.1.4.1.311.2.1.11": "SpcStatementType",
         "1.3.6.1.4.1.311.2.1.12": "SpcSpOpusInfo",
         "1.2.840.113549.1.9.16.2.12": "signingCertificate",
         "1.2.840.113549.1.9.16.2.47": "signingCertificateV2",
         "1.2.840.113549.1.9.52": "cmsAlgorithmProtection",
         "1.3.6.1.4.1.311.3.3.1": "an RFC 3161 timestamp",
         "1.3.6.1.4.1.311.2.4.1": "a nested signature"}


@contextlib.contextmanager
def reading(what, part):
    """Turns what the libraries raise while PART of WHAT is read into WHAT's one line."""
    try:
        yield
    except DAMAGED:
        raise Failure(f"{what}: {part} cannot be read (damaged, or not of the type the"
                      " release writes)") from None


def check_der(data, what, part="its signature", value="its PKCS#7"):
    """Refuses DATA (PART of WHAT, holding VALUE) unless it is one DER value, each length and
    tag in its one DER form (definite, shortest), down to every constructed element."""
    def walk(data):
        while data:
            kind, constructed, tag, header, contents, trailer = parser.parse(data, strict=False)
            strings = constructed and kind == 0 and tag not in (16, 17)  # (BER's pieces)
            if trailer or strings or parser.emit(kind, constructed, tag, contents) \
                    != header + contents:
                raise Failure(f"{what}: {part} is not DER (a length or tag in a form the"
                              " release never writes)")
            if constructed:
                walk(contents)
            data = data[len(header) + len(contents):]
    with reading(what, part):
        kind, constructed, tag, header, contents, trailer = parser.parse(data, strict=False)
        if len(header) + len(contents) + len(trailer) != len(data):
            raise Failure(f"{what}: {part} holds bytes after {value}")
        walk(data)


def present(value):
    """Whether the optional field VALUE is there (an empty one is)."""
    return not isinstance(value, core.Void)


def name(oid):
    return NAMES.get(oid, oid)


def exact(value, what, part):
    """Refuses a SEQUENCE holding elements after its last field."""
    extra = len(value) - len(list(value))
    if extra:
        raise Failure(f"{what}: {part} holds {extra} more element{'s' if extra > 1 else ''}"
                      " than the release writes")


def algorithm(identifier, what, part, allowed, forms=("NULL",)):
    """The name of the digest or signature algorithm IDENTIFIER, refused unless in ALLOWED
    with its parameters in one of FORMS ("NULL", "absent")."""
    exact(identifier, what, part)
    found = identifier["algorithm"].native
    if found in WEAK:
        raise Failure(f"{what} uses the digest {found}, not SHA-256 or stronger")
    if found not in allowed:
        raise Failure(f"{what}: {part} is {found}, not {' or '.join(allowed)}")
    form = {b"\x05\x00": "NULL", b"": "absent"}.get(identifier["parameters"].dump())
    if form not in forms:
        raise Failure(f"{what}: {part} {found} has parameters the release never writes")
    return found


def signed_data(der, what, version, digests, forms):
    """The SignedData of the PKCS#7 DER: one ContentInfo, of signed data, of VERSION, one
    digest algorithm of DIGESTS, X.509 certificates, no CRLs, one signer info."""
    check_der(der, what)
    with reading(what, "its PKCS#7"):
        info = cms.ContentInfo.load(der, strict=True)
        exact(info, what, "its signature's ContentInfo")
        if info["content_type"].native != "signed_data":
            raise Failure(f"{what} is not PKCS#7 signed data")
        signed = info["content"]
    with reading(what, "its SignedData"):
        exact(signed, what, "its SignedData")
        if signed["version"].native != version:
            raise Failure(f"{what}: its SignedData is version {signed['version'].native[1:]},"
                          f" not {version[1:]} as the release writes")
        listed = list(signed["digest_algorithms"])
        if len(listed) != 1:
            raise Failure(f"{what} lists other digest algorithms than its signer's")
        algorithm(listed[0], what, "its digest algorithm", digests, forms)
        if present(signed["crls"]):
            raise Failure(f"{what} carries CRLs, which the release never writes")
        exact(signed["encap_content_info"], what, "its signed content")
        for choice in signed["certificates"] or []:
            if choice.name != "certificate":
                raise Failure(f"{what} carries a certificate of another kind than X.509")
        if len(signed["signer_infos"]) != 1:
            raise Failure(f"{what} carries {len(signed['signer_infos'])} signer infos, not one")
    return signed


def signer_info(signed, what, digests, forms):
    """The one signer info: version 1, named by issuer and serial number, its digest one of
    DIGESTS and the SignedData's, its signed attributes each once. Returns (signer info,
    its digest's name, its attributes: type -> the one value)."""
    info = signed["signer_infos"][0]
    part = "its signer info"
    with reading(what, part):
        exact(info, what, part)
        if info["sid"].name != "issuer_and_serial_number":
            raise Failure(f"{what}: {part} names its certificate by subjectKeyIdentifier, not by"
                          " issuer and serial number as the release does")
        exact(info["sid"].chosen, what, f"{part}'s issuer and serial number")
        if info["version"].native != "v1":
            raise Failure(f"{what}: {part} is version {info['version'].native[1:]}, not 1 as the"
                          " release writes")
        digest = algorithm(info["digest_algorithm"], what, f"{part}'s digest algorithm",
                           digests, forms)
        if info["digest_algorithm"].dump() != signed["digest_algorithms"][0].dump():
            raise Failure(f"{what} lists other digest algorithms than its signer's")
        if not present(info["signed_attrs"]):
            raise Failure(f"{what} has no signed attributes")
        attributes = {}
        for attribute in info["signed_attrs"]:
            exact(attribute, what, f"its signed attribute {name(attribute['type'].dotted)}")
            kind, values = attribute["type"].dotted, list(attribute["values"])
            if kind in attributes or len(values) != 1:
                count = sum(a["type"].dotted == kind for a in info["signed_attrs"])
                raise Failure(f"{what}: {part}'s signed attributes hold {name(kind)}"
                              f" {count if count > 1 else len(values)} times, not once")
            attributes[kind] = values[0]
    return info, digest, attributes


def check_attributes(attributes, what, required, optional=()):
    """Refuses signed ATTRIBUTES (type -> value) missing one of REQUIRED or holding one
    neither REQUIRED nor OPTIONAL."""
    missing = [name(kind) for kind in required if kind not in attributes]
    if missing:
        raise Failure(f"{what}: its signed attributes lack {', '.join(missing)}")
    other = [name(kind) for kind in attributes if kind not in required + tuple(optional)]
    if other:
        raise Failure(f"{what}: its signed attributes hold {', '.join(other)}, which the"
                      " release never writes")


def load_certificate(certificate, what):
    """CERTIFICATE (asn1crypto) as cryptography reads it, every part the checks use read
    now: a damaged one is refused in one line, not later by a library's error."""
    shown = "a certificate its signature carries"
    with reading(what, shown):
        loaded = x509.load_der_x509_certificate(certificate.dump())
        shown = f"the certificate {loaded.subject.rfc4514_string()} of its signature"
        loaded.issuer.rfc4514_string()
    parts = (("its public key", lambda: loaded.public_key()),
             ("its signature algorithm", lambda: loaded.signature_hash_algorithm),
             ("its validity", lambda: (loaded.not_valid_before, loaded.not_valid_after)),
             ("its extensions", lambda: [e.value for e in loaded.extensions]))
    for part, read in parts:
        with reading(what, f"{shown}: {part}"):
            read()
    return loaded


def signer_certificate(signed, info, what, copies=False):
    """The one certificate the signer info names, and the others, each once (COPIES: a
    certificate carried twice counts once; else it is refused). Nothing beside the signer's
    issuers: a reader might take another for the signer."""
    sid = info["sid"].chosen
    carried = [choice.chosen for choice in signed["certificates"] or []]
    unique = list({c.dump(): c for c in carried}.values())
    if len(unique) != len(carried) and not copies:
        raise Failure(f"{what} carries a certificate twice, which the release never writes")
    matching = [c for c in unique if c.issuer == sid["issuer"]
                and c.serial_number == sid["serial_number"].native]
    if len(matching) != 1:
        raise Failure(f"{what} carries {len(matching)} certificates that its signer info names,"
                      " not one")
    signer = load_certificate(matching[0], what)
    others = [load_certificate(c, what) for c in unique if c is not matching[0]]
    outside = len(others) - len(certificates.issuers_of(signer, others))
    if outside:
        raise Failure(f"{what} carries {outside} certificates outside its signer's chain")
    return signer, others


def verify(info, digest, key, what):
    """The signature over the signed attributes, by KEY, its algorithm the one that fits the
    key and DIGEST."""
    identifier = info["signature_algorithm"]
    found = identifier["algorithm"].native
    if isinstance(key, rsa.RSAPublicKey):
        kind, allowed, forms = "RSA", ("rsassa_pkcs1v15", RSA_NAMES[digest]), ("NULL",)
    elif isinstance(key, ec.EllipticCurvePublicKey):
        kind, allowed, forms = "ECDSA", (ECDSA_NAMES[digest],), ("absent",)
    else:
        raise Failure(f"{what} is made with a key of a kind the release never uses")
    if found not in allowed:
        raise Failure(f"{what}: its signer info's signatureAlgorithm {found} does not fit its"
                      f" {kind} key and {digest} (the release writes {allowed[0]})")
    algorithm(identifier, what, "its signer info's signatureAlgorithm", allowed, forms)
    signed_bytes = b"\x31" + info["signed_attrs"].dump()[1:]   # as the SET they are signed as
    value = info["signature"].native
    try:
        if kind == "RSA":
            key.verify(value, signed_bytes, padding.PKCS1v15(), HASHES[digest]())
        else:
            key.verify(value, signed_bytes, ec.ECDSA(HASHES[digest]()))
    except InvalidSignature:
        raise Failure(f"{what} does not verify: its signature is broken") from None
