"""New images written from arrays: raw bytes with the header's fields, or
physical values on the grid of an image."""

from __future__ import annotations

import os as _os
import warnings as _warnings
from collections.abc import Mapping as _Mapping
from typing import TYPE_CHECKING as _TYPE_CHECKING
from typing import Any
from typing import NamedTuple as _NamedTuple

from ._errors import Error, Notice
from ._image import Image
from ._pentrel import _encode_values, _lost_values_note, _write
from ._scaling import NO_VALID_PIXEL, fitted
from ._text import title_bytes

if _TYPE_CHECKING:
    from numpy.typing import ArrayLike

# The fields of a header that place an image on the earth: what a new image
# on the grid of another takes from it.
GRID_FIELDS = ("Projection", "Rows", "Columns", "CenterLat", "CenterLon", "RefColumn", "RefRow",
               "CellWidth", "CellHeight", "Parallel1", "Parallel2")


def write(path: str | bytes | _os.PathLike, raw: ArrayLike, *, ImageType: int, Projection: int = 0, Title: str | bytes = "",
          CenterLat: float = 0.0, CenterLon: float = 0.0, RefColumn: float = 0.0, RefRow: float = 0.0,
          CellWidth: float = 0.0, CellHeight: float = 0.0, Parallel1: float = 0.0, Parallel2: float = 0.0,
          Slope: float | None = None, Intercept: float | None = None, Decimals: int | None = None) -> None:
    """Writes a new IDA image from a uint8 array of shape (rows, columns).

    The header gets ImageType and Projection (codes of the format's
    catalogues), Title (at most 80 characters, padded with blanks; a str is
    written in Windows-1252, the header's character set, and a character it
    cannot hold raises ValueError naming it; bytes are written as they are),
    the eight georeferencing reals and the scaling of the type: its valid
    range, missing value, Slope, Intercept and Decimals. Type 200 takes
    Slope and Intercept (both required, Slope not 0) and Decimals (0 or
    absent: readers derive it); every other type has a fixed scaling, so
    Slope, Intercept or Decimals given for it must equal the type's own.
    Raw values are written as they are: a value outside the type's valid
    range reads back as missing.

    Rows and columns must lie within 1..32767; the reals must fit the
    header's 6-byte reals (magnitude below about 1.7e38). A bad value raises
    ValueError (TypeError for an array that is not uint8) and writes
    nothing. The image goes to a hidden file beside path first and replaces
    path only when complete.
    """
    import numpy

    array = numpy.asarray(raw)
    title = title_bytes(Title)
    reals = [float(v) for v in (CenterLat, CenterLon, RefColumn, RefRow, CellWidth, CellHeight, Parallel1, Parallel2)]
    _write(_os.fsencode(path), array, int(ImageType), int(Projection), title, reals,
           None if Slope is None else float(Slope), None if Intercept is None else float(Intercept),
           None if Decimals is None else int(Decimals))


class WriteResult(_NamedTuple):
    """What write_like() wrote.

    output: the new image's path; slope, intercept: its scaling (fitted,
    given or the template's); valid: the values that are not NaN; below,
    above: those written as missing since they lie below or above the
    scaling's range (0 for a fitted scaling); note: the line that says what
    was lost, or None when nothing was.
    """

    output: str
    slope: float
    intercept: float
    valid: int
    below: int
    above: int
    note: str | None

    @property
    def lost(self) -> int:
        """The values that became missing, below and above together."""
        return self.below + self.above


def template_header(template: str | bytes | _os.PathLike | Image | _Mapping[str, Any]) -> dict:
    """The header fields of template: an image's path, an open Image, or a
    mapping of header fields (an xarray Dataset's attributes from the
    engine "pentrel", an Image's header)."""
    if isinstance(template, Image):
        return dict(template.header)
    if isinstance(template, _Mapping):
        missing = [name for name in GRID_FIELDS if name not in template]
        if missing:
            raise ValueError("the template lacks the header fields " + ", ".join(missing))
        return dict(template)
    with Image(template) as image:
        return dict(image.header)


def write_like(path: str | bytes | _os.PathLike, values: ArrayLike,
               template: str | bytes | _os.PathLike | Image | _Mapping[str, Any], slope: float | None = None,
               intercept: float | None = None, fit: bool = True,
               title: str | bytes | None = None) -> WriteResult:
    """Writes physical values on the grid of template as a new image of
    type 200.

    values: a float array of shape (Rows, Columns) of the template, NaN
    where a value is missing (no infinities). template: an image's path, an
    open Image, or a mapping of its header fields; the new image takes its
    projection and georeferencing fields and its size.

    The scaling: slope and intercept when given (both); else, with fit, the
    scaling fitted to the values' range with a round step (as Image.fit()
    gives it), which holds every value; else the template's own. Each value
    is written as the raw byte nearest to (value - intercept) / slope, so it
    reads back within half a step; a value beyond the scaling's range is
    written as missing, counted in the result, and a Notice warning says
    so ("out.img: 3 of 1200 valid pixels (0.25 %) became missing (3 above
    the new range)").

    title: the header's title (as write() takes it); None leaves it blank.
    Returns a WriteResult. Raises ValueError for values of another shape or
    with infinities, Error "no valid pixel to fit" for values all NaN with
    a scaling to fit, and write()'s errors.
    """
    import numpy

    header = template_header(template)
    array = numpy.asarray(values, dtype=numpy.float64)
    shape = (header["Rows"], header["Columns"])
    if array.shape != shape:
        raise ValueError(f"values of shape {array.shape} do not lie on the template's grid of "
                         f"{shape[0]} x {shape[1]} pixels")
    if numpy.isinf(array).any():
        raise ValueError("values hold infinities; write missing values as NaN")
    if (slope is None) != (intercept is None):
        raise ValueError("give both slope and intercept, or neither")
    if slope is None:
        if fit:
            if numpy.isnan(array).all():
                raise Error(NO_VALID_PIXEL)
            slope, intercept = fitted((float(numpy.nanmin(array)), float(numpy.nanmax(array))),
                                      False, typed=False)
        else:
            slope, intercept = header["Slope"], header["Intercept"]
    slope, intercept = float(slope), float(intercept)
    raw, lost = _encode_values(array, slope, intercept)
    write(path, raw, ImageType=200, Title=b"" if title is None else title, Slope=slope,
          Intercept=intercept, **{name: header[name] for name in GRID_FIELDS[3:]},
          Projection=header["Projection"])
    output = _os.fsdecode(path)
    note = _lost_values_note(lost["valid"], lost["below"], lost["above"], output) or None
    if note is not None:
        _warnings.warn(note, Notice, stacklevel=2)
    return WriteResult(output, slope, intercept, lost["valid"], lost["below"], lost["above"], note)
