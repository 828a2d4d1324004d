"""Texts that go to the core: numbers as the programs take them typed, and
header titles in the header's character set."""

from __future__ import annotations

import numbers as _numbers

def title_bytes(title: str | bytes) -> bytes:
    """title in the header's character set, Windows-1252 (bytes are taken
    as they are); ValueError naming the first character the set cannot
    hold. The encoding is the core's."""
    if not isinstance(title, str):
        return bytes(title)
    from ._pentrel import _title_bytes

    return _title_bytes(title)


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
