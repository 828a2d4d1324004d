"""Texts that go to the core: numbers as the programs take them typed, and
header titles in the header's character set."""

from __future__ import annotations

import numbers as _numbers

# Header text is Windows-1252, the 8-bit character set of the format's home
# platform. The five bytes it leaves unassigned stand for the control
# characters of the same number, so that every byte has a character.
_UNASSIGNED_1252 = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


def title_bytes(title: str | bytes) -> bytes:
    """title in Windows-1252 (bytes are taken as they are); ValueError
    naming the first character the set cannot hold."""
    if not isinstance(title, str):
        return bytes(title)
    out = bytearray()
    for c in title:
        if ord(c) in _UNASSIGNED_1252:
            out.append(ord(c))
            continue
        try:
            out += c.encode("cp1252")
        except UnicodeEncodeError:
            raise ValueError(f"{c!r} (U+{ord(c):04X}) cannot be held in a title: the header "
                             "holds Windows-1252 characters") from None
    return bytes(out)


def number_text(value: float | str) -> str:
    """A slope or intercept as the text the core reads: a text as it is, a
    number as its shortest text (repr)."""
    if isinstance(value, str):
        return value
    # Python's and numpy's numbers alike (numpy registers its scalars with
    # the numbers ABCs), without importing numpy for a plain float.
    if isinstance(value, bool):
        raise TypeError("slope and intercept must be numbers or number texts, not bool")
    if isinstance(value, _numbers.Integral):
        return str(int(value))
    if isinstance(value, _numbers.Real):
        return repr(float(value))
    raise TypeError(f"slope and intercept must be numbers or number texts, not {type(value).__name__}")
