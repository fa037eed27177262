"""The one exception every check raises, and the one line a user sees."""
import re


class Failure(Exception):
    """A reason to stop: its message is the line printed, after the command's name."""


class Interrupted(BaseException):
    """INT or TERM arrived: the cleanup runs, then the process ends with the signal's status."""

    def __init__(self, signal_number):
        super().__init__(signal_number)
        self.signal_number = signal_number


# C0 and C1 controls and DEL: text from a download could rewrite the
# terminal's lines with them (an escape sequence, a carriage return).
_CONTROLS = re.compile("[\x00-\x1f\x7f-\x9f]")


def printable(text):
    """TEXT without control characters, for a line quoting a download."""
    return _CONTROLS.sub("", text)
