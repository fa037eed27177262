"""The PE checksum verify-release computes, against pefile's own, on the release's executables
and on files made to end mid-word or to carry at almost every word."""
import pefile
import pytest

from builds import EXE

from releasetools import pe

GROWN = {
    "as built": b"",
    "a byte more": b"\xff",
    "two bytes more": b"\xff\xfe",
    "three bytes more": b"\x01\x02\x03",
    "64 KiB of words of all ones": b"\xff" * 65536,
}


@pytest.mark.parametrize("grown", GROWN.values(), ids=list(GROWN))
@pytest.mark.parametrize("which", ["unsigned", "signed"])
def test_the_checksum_is_pefiles(request, which, grown):
    data = request.getfixturevalue(which).files()[EXE] + grown
    image = pefile.PE(data=data, fast_load=True)
    try:
        assert pe.checksum(image, data) == image.generate_checksum()
    finally:
        image.close()
