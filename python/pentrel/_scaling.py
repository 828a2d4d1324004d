"""The scaling of type 200 fitted to a range of physical values."""

from __future__ import annotations

import math as _math

from ._pentrel import _fit_scaling

NO_VALID_PIXEL = "no valid pixel to fit"


def typed_range(range) -> tuple[float, float]:
    """range as two finite floats, low below high; ValueError otherwise."""
    try:
        low, high = (float(v) for v in range)
    except (TypeError, ValueError):
        raise ValueError(f"range must be (low, high), not {range!r}") from None
    if not (_math.isfinite(low) and _math.isfinite(high) and low < high):
        raise ValueError(f"range must be two finite numbers, low below high, not {range!r}")
    return low, high


def fitted(range: tuple[float, float], exact: bool, typed: bool) -> tuple[float, float]:
    """(slope, intercept) fitted to range, each the shortest float that the
    header's 6-byte real holds as the fitted one (0.005, not
    0.005000000000002558). typed: the range's ends are first taken as the
    header would hold them, as a range that a person typed is."""
    slope, intercept, _ = _fit_scaling(range[0], range[1], bool(exact), typed)
    return slope, intercept
