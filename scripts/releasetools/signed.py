"""A signed file of the release judged whole: the one check that make release runs on what
it signed and verify-release on what was downloaded."""
import os
import tempfile

from . import certificates, msi, pe, signature, tools
from .failure import Failure


def judge(path, what, roots=None, timestamped=False, work=None):
    """Checks the exe or MSI at PATH. Returns (Signer or None, path of the file unsigned).

    Integrity always; with ROOTS (a PEM file), the signer's chain and the timestamp
    authority's must reach them; TIMESTAMPED asks for a timestamp."""
    is_msi = path.endswith(".msi")
    if is_msi:
        found = msi.streams(path, what)
        der = msi.signature(found[0], what)
    else:
        with open(path, "rb") as data:
            der = pe.signature(data.read(), what)
    if der is None:
        return None, path
    handle, unsigned = tempfile.mkstemp(suffix=".msi" if is_msi else ".exe", dir=work)
    os.close(handle)
    os.unlink(unsigned)
    tools.run(["osslsigncode", "remove-signature", "-in", path, "-out", unsigned],
              f"the signature of {what} cannot be removed")
    signer = signature.inspect(der, unsigned, what)
    if timestamped and signer.timestamp is None:
        raise Failure(f"{what} carries no timestamp")
    if signer.tsa is not None:
        certificates.check_timestamp_authority(signer.tsa)
    if roots:
        # What the release signs with, as Windows asks it of a signature it trusts (the
        # validity at the timestamp's time, which openssl checks).
        certificates.check_for_signing(signer.certificate, signer.others, validity=False)
        certificates.check_chain(signer.certificate, signer.others, roots,
                                 at=signer.timestamp, what=f"{what}: the signature")
        if signer.tsa is not None:
            certificates.check_chain(signer.tsa, signer.tsa_others, roots, at=signer.timestamp,
                                     what=f"{what}: the timestamp", purpose="timestampsign")
    return signer, unsigned
