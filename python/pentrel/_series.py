"""A series of images on one grid as one xarray Dataset along time, with
the dates taken from the file names, a function or a list."""

from __future__ import annotations

import datetime as _datetime
import glob as _glob
import os as _os
import re as _re
import warnings as _warnings
from typing import TYPE_CHECKING, Callable, Iterable

from ._errors import Error, Notice
from ._image import Image
from ._writing import GRID_FIELDS

if TYPE_CHECKING:
    import xarray

# The fields of a file-name pattern, with the digits each takes: strptime's
# directives of a date and the 10-day periods archives name their files by,
# {dekad} of the month (1..3) and {dekad36} of the year (01..36).
_PATTERN_FIELDS = {"%Y": ("Y", r"\d{4}"), "%m": ("m", r"\d{2}"), "%d": ("d", r"\d{2}"),
                   "%j": ("j", r"\d{3}"), "{dekad}": ("dekad", r"\d"), "{dekad36}": ("dekad36", r"\d{2}")}
_PATTERN_TOKEN = _re.compile("|".join(_re.escape(t) for t in (*_PATTERN_FIELDS, "%%")))


class GridMismatchError(Error, ValueError):
    """A file of a series that lies on another grid than the series' first
    file: .filename is the file, .fields the header fields that differ
    ({field: (the file's value, the first file's)})."""

    def __init__(self, text: str, filename: str, fields: dict) -> None:
        super().__init__(text, filename)
        self.fields = fields


def _pattern_regex(pattern: str):
    """The regular expression of a file-name pattern; ValueError for a
    pattern without a year, or with a field twice."""
    parts, end, seen = [], 0, set()
    for token in _PATTERN_TOKEN.finditer(pattern):
        parts.append(_re.escape(pattern[end:token.start()]))
        end = token.end()
        if token.group() == "%%":
            parts.append("%")
            continue
        name, digits = _PATTERN_FIELDS[token.group()]
        if name in seen:
            raise ValueError(f"the pattern {pattern!r} holds {token.group()} twice")
        seen.add(name)
        parts.append(f"(?P<{name}>{digits})")
    parts.append(_re.escape(pattern[end:]))
    if "Y" not in seen:
        raise ValueError(f"the pattern {pattern!r} has no year (%Y)")
    return _re.compile("".join(parts))


def date_of_name(name: str, pattern: str) -> _datetime.date:
    """The date that a file name (its last component) gives under pattern:
    the first day of the period it names. ndvi_%Y%m{dekad}.img reads
    ndvi_2024072.img as 2024-07-11. ValueError naming the file when the name
    does not match or names no day."""
    base = _os.path.basename(name)
    found = _pattern_regex(pattern).fullmatch(base)
    if found is None:
        raise ValueError(f"{name}: the name does not match the pattern {pattern!r}")
    f = {k: int(v) for k, v in found.groupdict().items()}
    try:
        if "dekad" in f and not 1 <= f["dekad"] <= 3:
            raise ValueError(f"dekad {f['dekad']} is not 1, 2 or 3")
        if "dekad36" in f:
            if not 1 <= f["dekad36"] <= 36:
                raise ValueError(f"dekad {f['dekad36']} of the year is not within 01..36")
            month, dekad = divmod(f["dekad36"] - 1, 3)
            return _datetime.date(f["Y"], month + 1, 1 + 10 * dekad)
        if "j" in f:
            if not 1 <= f["j"] <= (366 if _is_leap(f["Y"]) else 365):
                raise ValueError(f"day {f['j']} is not a day of {f['Y']}")
            return _datetime.date(f["Y"], 1, 1) + _datetime.timedelta(days=f["j"] - 1)
        day = 1 + 10 * (f["dekad"] - 1) if "dekad" in f else f.get("d", 1)
        return _datetime.date(f["Y"], f.get("m", 1), day)
    except ValueError as error:
        raise ValueError(f"{name}: {error} (pattern {pattern!r})") from None


def _is_leap(year: int) -> bool:
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _dates(paths: list[str], time):
    import numpy

    if time is None:
        return None
    if isinstance(time, str):
        dates = [date_of_name(p, time) for p in paths]
    elif callable(time):
        dates = [time(p) for p in paths]
    else:
        dates = list(time)
        if len(dates) != len(paths):
            raise ValueError(f"{len(dates)} dates for {len(paths)} files")
    return numpy.array([numpy.datetime64(d, "ns") for d in dates])


def _differences(header: dict, first: dict) -> dict:
    return {name: (header[name], first[name]) for name in GRID_FIELDS if header[name] != first[name]}


def open_series(paths: str | Iterable[str | _os.PathLike], time: str | Callable | Iterable | None = None, *,
                drop_mismatched: bool = False, chunks: int | str | dict | None = None,
                mask_and_scale: bool = True, lonlat: bool = False) -> xarray.Dataset:
    """The images of a series as one xarray Dataset along a dimension time,
    read through the engine "pentrel" (see pentrel.xarray_backend).

    paths: the files in the order of the series, or a glob pattern (its
    matches sorted by name). time gives the `time` coordinate:
    - a pattern of the file names (matched against each name's last
      component): strptime's %Y, %m, %d and %j, plus {dekad} for the
      10-day period of the month (1..3) and {dekad36} for that of the year
      (01..36); the date is the first day of the period named:
      "ndvi_%Y%m{dekad}.img" reads ndvi_2024072.img as 2024-07-11;
    - a function of the path that returns the date;
    - a list of dates, one per file;
    - None: no dates, only the `path` coordinate.
    The coordinates `path` and `title` along time give each file and its
    header's title.

    Every file must lie on the first file's grid (projection, its
    parameters, size, cell size): a file that does not raises
    GridMismatchError naming the file and the fields that differ, or, with
    drop_mismatched, is left out with a Notice warning saying so.

    The first file's header fields are the Dataset's attributes and
    value's, and sit on spatial_ref, so that a result computed from the
    series (a mean, an anomaly) still finds its grid:
    result.pentrel.to_ida(path) writes it back as an image.
    The Dataset is xarray.open_mfdataset's over the engine, which needs Dask:
    every image is read lazily, a block at a time. chunks, mask_and_scale
    and lonlat are passed on (chunks as open_mfdataset takes them).
    """
    import xarray

    from . import _accessor  # noqa: F401  (registers DataArray.pentrel)

    if isinstance(paths, (str, bytes, _os.PathLike)):
        pattern = _os.fspath(paths)
        paths = sorted(_glob.glob(pattern))
        if not paths:
            raise FileNotFoundError(f"no file matches {pattern!r}")
    paths = [_os.fspath(p) for p in paths]
    if not paths:
        raise ValueError("a series needs at least one file")
    headers = []
    for path in paths:
        with Image(path) as image:
            headers.append(dict(image.header))
    dates = _dates(paths, time)
    first = headers[0]
    keep = []
    for i, (path, header) in enumerate(zip(paths, headers)):
        differ = _differences(header, first)
        if not differ:
            keep.append(i)
            continue
        text = f"not on the grid of {paths[0]}: " + ", ".join(
            f"{name} {mine} (not {theirs})" for name, (mine, theirs) in differ.items())
        if not drop_mismatched:
            raise GridMismatchError(text, path, differ)
        _warnings.warn(f"{path}: {text}; left out", Notice, stacklevel=2)
    paths = [paths[i] for i in keep]
    dataset = xarray.open_mfdataset(
        paths, engine="pentrel", combine="nested", concat_dim="time", coords="minimal",
        compat="override", join="override", combine_attrs="override", chunks=chunks,
        mask_and_scale=mask_and_scale, lonlat=lonlat)
    coords = {"path": ("time", paths), "title": ("time", [headers[i]["Title"] for i in keep])}
    if dates is not None:
        coords["time"] = ("time", dates[keep])
    dataset = dataset.assign_coords(coords)
    dataset["value"].attrs.update(first)
    if "spatial_ref" in dataset.coords:
        dataset["spatial_ref"].attrs.update({name: first[name] for name in GRID_FIELDS})
    return dataset
