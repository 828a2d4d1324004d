"""IDA images as numpy arrays, read and written by Pentrel's own core.

An IDA image is a single-band 8-bit raster with a 512-byte header. Each raw
byte v stands for the physical value v * Slope + Intercept when it lies in
the valid range MinValue..MaxValue; any other byte marks a missing pixel.
Every image type but 200 has a fixed scaling that readers apply whatever the
header holds; type 200 keeps the header's Slope and Intercept.

    import numpy, pentrel

    with pentrel.open("ndvi.img") as img:
        print(img.header["ImageType"], img.shape, img.extent)
        ndvi = img.physical()            # float32, NaN where missing
        print(numpy.nanmean(ndvi))
        lon, lat = img.lonlat(numpy.arange(img.columns), numpy.zeros(img.columns))

    pentrel.rescale("ndvi.img", "out.img", 0.005, -0.3)
    pentrel.write("new.img", raw_uint8_array, ImageType=6, Projection=3,
                  CenterLat=52, CenterLon=10, CellWidth=0.01, CellHeight=0.01)

Errors of the core arrive as pentrel.Error with the system's own text in
.text; file errors are also OSError (FileNotFoundError, PermissionError
where they map), number texts also ValueError, arithmetic faults also
ArithmeticError.
"""

from __future__ import annotations

import errno as _errno
import math as _math
import numbers as _numbers
import os as _os
import warnings as _warnings
from types import MappingProxyType as _MappingProxyType
from typing import TYPE_CHECKING as _TYPE_CHECKING
from typing import NamedTuple as _NamedTuple


if _TYPE_CHECKING:
    import numpy as _numpy


def _np():
    """numpy, imported on first use: the package itself (its version, its
    errors) loads without it."""
    import numpy

    return numpy


from ._many import JobResult, _fit_job, _rescale_job, _to_geotiff_job
from ._many import run_many as _run_many
from ._pentrel import __version__, _crs, _fit_scaling, _Image, _rescale, _title_bytes, _to_geotiff, _write
from ._window import Window
from ._window import block_of as _block_of
from ._window import shaped as _shaped

__all__ = [
    "__version__", "open", "rescale", "rescale_many", "fit", "fit_many", "to_geotiff_many", "write",
    "Image", "Extent", "JobResult", "Window", "RescaleResult",
    "Error", "FileError", "MissingFileError", "AccessDeniedError", "FolderError",
    "InvalidImageError", "ClosedImageError", "NumberError", "MathError",
    "Notice", "Crs",
]


# --- errors ------------------------------------------------------------------

class Error(Exception):
    """An error of the Pentrel core; .text is the system's own text, and
    .filename the file concerned where an operation on several files names
    it (str() then shows "FILE: text")."""

    def __init__(self, text: str, filename: str | None = None) -> None:
        super().__init__(text)
        self.text = text
        if filename is not None:
            self.filename = filename

    def __str__(self) -> str:
        # Kept in the instance's own fields: on the OSError classes
        # .filename is OSError's, which those classes show themselves.
        filename = self.__dict__.get("filename")
        return f"{filename}: {self.text}" if filename else super().__str__()

    def __reduce__(self):
        # Rebuilt field by field, not through __init__, so that every class
        # comes back whole from another process: the OSError fields (errno,
        # strerror, filename) live outside __dict__ and would otherwise be
        # lost or land in the wrong arguments.
        fields = (self.errno, self.strerror, self.filename) if isinstance(self, OSError) else None
        return (_restore_error, (type(self), self.args, fields, dict(self.__dict__)))


class FileError(Error, OSError):
    """A file could not be read or written.

    .text is the system's text (such as "File not found"), .code the
    system's input/output error code, .errno the matching errno value where
    there is one, .filename the file when it is known.
    """

    def __init__(self, text: str, code: int = 0, filename: str | None = None) -> None:
        OSError.__init__(self, _errno_of_code(code), text, filename)
        self.text = text
        self.code = code

    def __str__(self) -> str:
        return f"{self.filename}: {self.text}" if self.filename else self.text


class MissingFileError(FileError, FileNotFoundError):
    """The file does not exist ("File not found")."""


class FolderError(FileError, IsADirectoryError):
    """A folder where a file was expected; the system's text is its access
    error ("File access denied")."""


class AccessDeniedError(FileError, PermissionError):
    """The file may not be read or written ("File access denied")."""


class InvalidImageError(Error):
    """A file that is not a valid image ("No valid image attached"): too
    short for a header, or a header whose type or projection the catalogues
    refuse; or a damaged one, refused with the reason idainfo --check gives
    ("damaged: rows 0; columns 0"). .filename is the file."""

    def __init__(self, text: str, filename: str | None = None) -> None:
        super().__init__(text)
        self.filename = filename

    def __str__(self) -> str:
        return f"{self.filename}: {self.text}" if self.filename else self.text


class ClosedImageError(Error, ValueError):
    """An operation on a closed image ("Cannot perform this action on a
    closed image"); a ValueError, as for Python's own closed files."""


class NumberError(Error, ValueError):
    """A text that is not a number ("'x' is not a valid floating point value")."""


class MathError(Error, ArithmeticError):
    """A floating-point fault: division by zero, overflow, invalid operation."""


def _restore_error(cls, args, os_fields, state):
    error = cls.__new__(cls, *args)
    if os_fields is None:
        Exception.__init__(error, *args)
    else:
        OSError.__init__(error, *os_fields)
    error.__dict__.update(state)
    return error


class Notice(UserWarning):
    """A message the core showed during an operation that completed."""


_ERRNO_OF_CODE = {2: _errno.ENOENT, 4: _errno.EMFILE, 5: _errno.EACCES, 101: _errno.ENOSPC}
# A system error that has no code of the program's own comes as this base
# plus its errno value, with the system's message as its text.
_SYSTEM_ERROR = 1000


def _errno_of_code(code: int) -> int | None:
    return code - _SYSTEM_ERROR if code > _SYSTEM_ERROR else _ERRNO_OF_CODE.get(code)

_FILE_ERROR_CLASS = {2: MissingFileError, 5: AccessDeniedError}


def _core_error(kind: str, text: str, code: int, filename: str | None) -> Error:
    # Called by the compiled module to build the exception of a core error.
    if kind == "file":
        if (code == 5 or _errno_of_code(code) == _errno.EISDIR) and filename is not None \
                and _os.path.isdir(filename):
            return FolderError(text, code, filename)
        return _FILE_ERROR_CLASS.get(code, FileError)(text, code, filename)
    if kind == "image":
        return InvalidImageError(text, filename)
    if kind == "number":
        return NumberError(text)
    if kind == "math":
        return MathError(text)
    return Error(text)


# --- images ------------------------------------------------------------------

class Extent(_NamedTuple):
    """Where an image lies: the pixel size in km (across the middle row) and
    the longitude and latitude ranges of its four corner pixels, degrees."""

    pixel_size_km: float
    lon_range: tuple[float, float]
    lat_range: tuple[float, float]


class Crs(_NamedTuple):
    """The coordinate system of an image's map: its PROJ string (what a GIS
    takes as a custom coordinate system; pyproj.CRS(proj) reads it) and the
    same system as WKT2 text."""

    proj: str
    wkt: str


class Image:
    """An opened IDA image; make one with pentrel.open(path).

    Use it as a context manager, or call close(): the pixel file handle is
    released then. The header and extent stay readable after closing.
    """

    def __init__(self, path: str | _os.PathLike[str]) -> None:
        self.path = _os.fspath(path)
        # A file that is not a valid image raises InvalidImageError with
        # the reason, such as "No valid image attached (projection 1 is not
        # in the catalogue)".
        self._image = _Image(_os.fsencode(self.path))
        self._header = _MappingProxyType(self._image.header())
        extent = self._image.extent()
        self._extent = None if extent is None else Extent(*extent)

    # -- header ---------------------------------------------------------------

    @property
    def header(self) -> _MappingProxyType:
        """Every header field, read-only, by its name in the format:

        ImageType, Projection, Rows, Columns, Title, CenterLat, CenterLon,
        RefColumn, RefRow, CellWidth, CellHeight, Parallel1, Parallel2,
        MinValue, MaxValue, MissingValue, Slope, Intercept, Decimals.

        For a valid image, as the image component holds them: the type's
        default scaling applied (MinValue..MissingValue, Slope, Intercept,
        Decimals), reals exactly as the header's 6-byte reals hold them.
        Title is the 80 title bytes read as Windows-1252 (the format's
        character set) without trailing blanks.
        """
        return self._header

    @property
    def valid(self) -> bool:
        """True when the header's image type and projection are catalogued
        codes and the file has a complete header. Pixels of an invalid image
        cannot be read."""
        return self._image.valid

    @property
    def extent(self) -> Extent | None:
        """The image's Extent, or None: for projections 0 and 7, which have
        none, and when it cannot be derived (see extent_error)."""
        return self._extent

    @property
    def extent_error(self) -> str | None:
        """Why the extent is None ("not a valid image", or the text of the
        fault the projection met); None when there is an extent."""
        return self._image.extent_error()

    @property
    def rows(self) -> int:
        """Rows of the pixel arrays (0 for an invalid image or a negative count)."""
        return max(self._header["Rows"], 0) if self.valid else 0

    @property
    def columns(self) -> int:
        """Columns of the pixel arrays (0 for an invalid image or a negative count)."""
        return max(self._header["Columns"], 0) if self.valid else 0

    @property
    def shape(self) -> tuple[int, int]:
        """(rows, columns) of the arrays that raw() and physical() return."""
        return (self.rows, self.columns)

    @property
    def closed(self) -> bool:
        return self._image.closed

    # -- pixels -----------------------------------------------------------------

    def _require_open(self) -> None:
        if self._image.closed:
            raise ClosedImageError("Cannot perform this action on a closed image")

    def raw(self, window=None) -> _numpy.ndarray:
        """The raw pixel bytes as a new uint8 array of shape (rows, columns),
        or of the window asked for.

        window: a Window(row, column, rows, columns) (or four integers) that
        lies within the image, or numpy-style indices such as
        numpy.s_[100:612, 200:712] (slices with steps, negative positions,
        an integer that drops its axis), giving what raw()[index] would give
        without reading the rest of the file. Read straight from the file:
        whole rows in one positioned read per run of them, other rows one
        read each; several threads may read windows of one image at once.

        A file shorter than its header says raises FileError "Read beyond
        end of file".
        """
        self._require_open()
        if window is None:
            return self._image.raw()
        block = _block_of(window, self.shape)
        return _shaped(self._image.raw_block(*block[:6]), block)

    def physical(self, dtype: type | _numpy.dtype | str = "float32", window=None) -> _numpy.ndarray:
        """Physical values raw * Slope + Intercept as an array of shape
        (rows, columns), or of the window asked for (as raw() takes it), NaN
        where a pixel is missing (outside the valid range
        MinValue..MaxValue).

        dtype is float32 (default) or float64. Each value is the one the image
        component's ReadRow gives for that raw byte (computed in extended
        precision, rounded to float64), rounded to float32 when asked; where
        ReadRow gives its -1.0 for a missing pixel, this gives NaN. Memory:
        the result plus one small block.
        """
        self._require_open()
        dt = _np().dtype(dtype)
        if dt not in (_np().float32, _np().float64):
            raise ValueError(f"dtype must be float32 or float64, not {dt}")
        bits = 32 if dt == _np().float32 else 64
        if window is None:
            return getattr(self._image, f"physical{bits}")()
        block = _block_of(window, self.shape)
        return _shaped(getattr(self._image, f"physical{bits}_block")(*block[:6]), block)

    def lonlat(self, columns=None, rows=None, *, window=None,
               markers: bool = False) -> tuple[_numpy.ndarray, _numpy.ndarray]:
        """Longitude and latitude in degrees of pixel positions.

        columns and rows are numbers or arrays (broadcast against each other),
        fractions allowed; positions count from 0 at the left and the top.
        Returns two float64 arrays of the broadcast shape (two numpy floats
        for two numbers).

        window, in place of columns and rows: every pixel of a window (as
        raw() takes it), two arrays of the window's shape, computed in one
        call with the interpreter lock released.

        NaN marks a position without a place on the earth, where idainfo
        says "no position": a negative column or row (the component's own
        answer is -1, -1); projections 0 and 7, which have no mapping (0, 0);
        projection 9 (Goode homolosine) between its lobes (-9999 in both
        values); beyond a projection's reach: a line of sight of projection
        5 (geostationary) that misses the earth, a position outside the
        ellipse of projection 2 (Hammer), beyond 2R of projection 6
        (Lambert azimuthal equal-area) or beyond the poles' circles of
        projection 8 (Albers); a latitude beyond 90 degrees from header
        reals out of range. Nothing is printed: the projection's console
        line of projection 6 is left out. With markers=True the component's
        values are returned as PixelToLonLat gives them: -1 / -9999 / 0, 0
        as above, NaN only beyond a projection's reach.

        An arithmetic fault of the projection raises MathError.
        """
        self._require_open()
        if window is not None:
            if columns is not None or rows is not None:
                raise TypeError("lonlat takes either columns and rows or a window")
            block = _block_of(window, self.shape)
            lon, lat = self._image.lonlat_block(*block[:6], markers)
            return _shaped(lon, block), _shaped(lat, block)
        if columns is None or rows is None:
            raise TypeError("lonlat needs columns and rows, or a window")
        c, r = _np().broadcast_arrays(_np().asarray(columns, dtype=_np().float64),
                                       _np().asarray(rows, dtype=_np().float64))
        lon, lat = self._image.lonlat(c, r, markers)
        if lon.ndim == 0:
            return lon[()], lat[()]
        return lon, lat

    def stats(self) -> dict:
        """Statistics of the physical values, from one pass over the pixels
        (counted once per opened image):

        valid, missing: pixel counts; min, max, mean, stddev (population) of
        the valid pixels' physical values, None when no pixel is valid;
        histogram: uint64 array of the 256 raw-value counts.
        The same numbers as the "stats" member of idainfo --stats --json.
        """
        self._require_open()
        return self._image.stats()

    def plan(self, slope: float | str, intercept: float | str) -> dict:
        """What rescale() to this slope and intercept would do, without
        writing anything (numbers or number texts as rescale takes them):

        slope, intercept: as the header's 6-byte reals hold them;
        output_type (200 when the type's fixed scaling cannot hold the new
        one; type_changes says so); range: physical values (low, high) of the
        output's valid raw values; step; kept, rounded: valid pixels whose
        value stays within 1e-9 of a step or is rounded (max_rounding_change
        the largest change); below, above: valid pixels that become missing;
        already_missing; output_histogram: the output's 256 raw-value counts;
        summary: the plan in one line. The counts add up to all pixels.
        Number texts and scalings the conversion refuses raise its errors
        (NumberError, MathError) with its texts.
        """
        self._require_open()
        return self._image.plan(_number_text(slope), _number_text(intercept))

    # -- other software ------------------------------------------------------

    @property
    def crs(self) -> Crs | None:
        """The coordinate system of the image's map as Crs(proj, wkt), the
        system idainfo --crs shows and to_geotiff() writes; None for a
        projection code without a map (0, 7) and for an invalid image.

        A pixel position (column, row) is the centre of that pixel; in the
        system's coordinates (metres, or degrees for code 3) it lies at
        x = (column - RefColumn) * CellWidth, y = (RefRow - row) * CellHeight
        scaled to metres (km x 1000 for code 4; see the README for codes 2
        and 5) and, for code 3, shifted by CenterLon and CenterLat. Raises
        Error with PROJ's text when PROJ refuses the header's parameters.
        """
        if not self.valid:
            return None
        found = _crs(dict(self._header), self.path)
        return None if found is None else Crs(*found)

    def to_geotiff(self, path: str | _os.PathLike[str], cog: bool = False, values: str = "raw",
                   compress: str = "deflate", threads: int = 1) -> None:
        """Writes the image as a tiled GeoTIFF at path, as ida2tiff does:
        values "raw" (the bytes, invalid ones as the missing value, which is
        the nodata tag, with the scaling as scale and offset) or "physical"
        (float32, NaN for missing); compress "deflate", "lzw" or "none"; cog
        for a Cloud-Optimized GeoTIFF with overviews; threads that compress
        deflate tiles at once. The file at path is replaced only by the
        complete file. For a projection code without a map the file has no
        coordinate system and a Notice warning says so. Errors raise
        FileError and Error with the system's texts; the interpreter lock is
        released while it writes.
        """
        if self.closed:
            raise Error("Cannot perform this action on a closed image")
        _, notes = _to_geotiff_outcome(self.path, path, cog, values, compress, threads)
        for text in notes:
            _warnings.warn(text, Notice, stacklevel=2)

    def fit(self, range: tuple[float, float] | None = None, exact: bool = False) -> tuple[float, float]:
        """The scaling of type 200 (raw 0..253, missing 254) that holds a
        range of physical values, as (slope, intercept), both as the
        header's 6-byte reals hold them; the one pentrel --fit and idainfo
        --fit choose.

        range: (low, high), low below high, taken as the header's reals
        would hold the typed numbers (values outside it would become
        missing); None for the lowest and highest valid pixel values of this
        image. A conversion to the result (rescale, plan) turns no value of
        the range missing and moves each by at most half a step.
        exact: False for a round step, the smallest of 1, 2, 2.5, 4 or 5 x
        10^k that covers the range with an intercept that is a multiple of
        it (slope 0.004, intercept -0.2); True for the finest step,
        (high - low) / 253 as the reals can hold it.

        Raises Error "no valid pixel to fit" for an image without a valid
        pixel and no range, Error "No valid image attached" for an invalid
        image, MathError "Floating point overflow" for a range whose scaling
        the header's reals cannot hold, ValueError for a range that is not
        two finite numbers, low below high.
        """
        if range is None:
            found = self._image.valid_range()
            if found is None:
                raise Error(_NO_VALID_PIXEL)
            return _fit(found, exact, typed=False)
        return _fit(_typed_range(range), exact, typed=True)

    def _read_row(self, row: float) -> _numpy.ndarray:
        # The component's ReadRow itself: float64, -1.0 for a missing pixel.
        return self._image.read_row(row)

    # -- life -------------------------------------------------------------------

    def close(self) -> None:
        """Releases the file. Reading pixels afterwards raises Error."""
        self._image.close()

    def __enter__(self) -> Image:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        kind = f"type {self._header['ImageType']}" if self.valid else "not a valid image"
        return f"<pentrel.Image {state}{self.path!r} {kind} {self.rows}x{self.columns}>"


def open(path: str | bytes | _os.PathLike) -> Image:
    """Opens the IDA image at path and reads its header.

    Returns an Image; use it in a with-block so that the file is closed:

        with pentrel.open("ndvi.img") as img:
            img.header       # read-only mapping of the header fields
            img.valid        # catalogued type and projection?
            img.extent       # Extent(pixel_size_km, lon_range, lat_range) or None
            img.extent_error # why the extent is None
            img.raw()        # uint8 array (rows, columns)
            img.physical()   # float32 array, NaN where missing
            img.lonlat(columns, rows)  # longitude, latitude arrays
            img.stats()      # valid/missing counts, min, max, mean, stddev, histogram
            img.plan(0.005, -0.3)  # what rescale() to that scaling would do

    A file that is not a valid image (shorter than a header, or a type or
    projection the catalogues refuse) raises InvalidImageError "No valid
    image attached" with the path at once; a damaged one (no rows or
    columns, fewer pixels than the header promises, a type-200 slope of 0, a
    latitude beyond 90 degrees) InvalidImageError with the reason idainfo
    --check gives, such as "damaged: rows 0; columns 0". A file that cannot be read raises
    FileError: MissingFileError (also FileNotFoundError) with "File not
    found", AccessDeniedError (also PermissionError) with "File access
    denied", FolderError (also IsADirectoryError) for a folder. A closed
    image raises ClosedImageError (also ValueError).
    """
    return Image(path)


# --- conversion and writing --------------------------------------------------

def _number_text(value) -> str:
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


class _ProgressToTotal:
    """Passes the conversion's percentages on as they grow; the conversion's
    own reset to 0 at its end (a progress bar's) is left out, and done()
    reports 100."""

    def __init__(self, progress) -> None:
        self._progress = progress
        self._last = -1

    def __call__(self, percent: int) -> None:
        if percent > self._last:
            self._last = percent
            self._progress(percent)

    def done(self) -> None:
        self(100)


class RescaleResult(_NamedTuple):
    """What rescale() did.

    output: the output's path;
    output_type: the image type written: the input's, or 200 where the
    input's type keeps a fixed scaling other than the new one;
    below, above: the input's valid pixels written as missing since their
    value lies below or above the new range, counted by the conversion in
    its pass over the pixels;
    valid: the input's valid pixels, counted alongside; None where the new
    scaling can lose no valid pixel, since nothing is counted then;
    note: the line that says what was lost, "out.img: 3918 of 4363 valid
    pixels (89.8 %) became missing (445 below, 3473 above the new range)",
    or None when nothing was.
    """

    output: str
    output_type: int
    valid: int | None
    below: int
    above: int
    note: str | None

    @property
    def became_missing(self) -> int:
        """The valid pixels that became missing, below and above together."""
        return self.below + self.above


def rescale(input: str | bytes | _os.PathLike, output: str | bytes | _os.PathLike,
            slope: float | str, intercept: float | str, *, progress=None) -> RescaleResult:
    """Converts input to a new slope and intercept and writes it to output,
    exactly as the program's batch mode does (build/bin/pentrel IN OUT SLOPE
    INTERCEPT): the same output bytes and the same error texts.

    slope and intercept are numbers or number texts; a text is taken as the
    program takes it, with '.' as the decimal separator, so "-O.3" raises
    NumberError "'-O.3' is not a valid floating point value". A float goes
    in as its shortest text (repr).

    progress, when given, is called with each new percentage done, before
    the row that reaches it ((row * 100) // rows), and with 100 once the
    output is complete; a conversion that fails stops where it failed.
    Raises Error "Ouput file and input file should be different" for one
    file named twice, Error "No valid image attached" for an input that is
    not a valid image (output untouched), FileError for a file that cannot
    be read or written, MathError for a scaling the arithmetic refuses.
    Messages the core shows on a conversion that completes are issued as
    Notice warnings: a change to type 200, and the valid pixels that became
    missing. Returns a RescaleResult: the output type, the counts and that
    note. The interpreter lock is released while it runs.
    """
    value, notes = _rescale_outcome(input, output, slope, intercept, progress)
    for text in notes:
        _warnings.warn(text, Notice, stacklevel=2)
    return value


def _rescale_outcome(input, output, slope, intercept, progress=None):
    # rescale() without the warnings: (what it returns, the texts shown).
    report = None if progress is None else _ProgressToTotal(progress)
    # Paths go to the core as bytes: str paths with surrogate escapes
    # (os.fsdecode of a name that is not UTF-8) and bytes paths alike.
    done = _rescale(_os.fsencode(input), _os.fsencode(output), _number_text(slope),
                    _number_text(intercept), report)
    if report is not None:
        report.done()
    result = RescaleResult(_os.fsdecode(output), done["output_type"], done["valid"], done["below"],
                           done["above"], done["note"])
    return result, done["shown"]


def rescale_many(jobs, executor=None) -> list[JobResult]:
    """Runs rescale() for every (input, output, slope, intercept) in jobs on
    a concurrent.futures executor and returns one JobResult per job, in the
    order of the jobs.

    executor is any concurrent.futures.Executor: a ThreadPoolExecutor (the
    conversion releases the interpreter lock), a ProcessPoolExecutor, or a
    Dask cluster's Client.get_executor(); None runs the jobs on a thread
    pool of as many threads as there are processors (at most one per job).
    A job that fails does not stop the others: its result holds the error
    (pentrel.Error with its text, code, errno, filename), and result.get()
    raises it. The texts that rescale() would issue as Notice warnings are
    in result.notes. Jobs travel to other processes as paths and numbers,
    and results and errors come back whole.
    """
    return _run_many(_rescale_job, jobs, executor)


def _to_geotiff_outcome(input, output, cog=False, values="raw", compress="deflate", threads=1):
    # Image.to_geotiff() without the warnings: (None, the texts it warns with).
    if values not in ("raw", "physical"):
        raise ValueError(f"values must be 'raw' or 'physical', not {values!r}")
    if compress not in ("deflate", "lzw", "none"):
        raise ValueError(f"compress must be 'deflate', 'lzw' or 'none', not {compress!r}")
    if not 1 <= threads <= 256:
        raise ValueError(f"threads must be 1 to 256, not {threads}")
    georeferenced, _ = _to_geotiff(_os.fspath(input), _os.fspath(output), bool(cog), values, compress,
                                   int(threads))
    return None, () if georeferenced else (_NO_MAP,)


_NO_MAP = "projection code without a map: written without a coordinate system"


def to_geotiff_many(jobs, executor=None) -> list[JobResult]:
    """Writes GeoTIFFs as Image.to_geotiff() does, one per job, on a
    concurrent.futures executor, and returns one JobResult per job in the
    order of the jobs (value None).

    Each job is (input, output) or (input, output, options), options a dict
    of to_geotiff()'s keywords (cog, values, compress, threads). executor
    and the results are as for rescale_many(): a failed job holds its error
    and stops no other; the Notice texts are in result.notes.
    """
    return _run_many(_to_geotiff_job, jobs, executor)


# --- fitted scalings ---------------------------------------------------------

_NO_VALID_PIXEL = "no valid pixel to fit"


def _typed_range(range) -> tuple[float, float]:
    try:
        low, high = (float(v) for v in range)
    except (TypeError, ValueError):
        raise ValueError(f"range must be (low, high), not {range!r}") from None
    if not (_math.isfinite(low) and _math.isfinite(high) and low < high):
        raise ValueError(f"range must be two finite numbers, low below high, not {range!r}")
    return low, high


def _fit(range: tuple[float, float], exact: bool, typed: bool) -> tuple[float, float]:
    slope, intercept, _ = _fit_scaling(range[0], range[1], bool(exact), typed)
    return slope, intercept


def _named(error: Error, path: str) -> Error:
    # The error of one of several files names that file.
    if isinstance(error, OSError):
        if error.filename is None:
            error.filename = path
    elif "filename" not in error.__dict__:
        error.filename = path
    return error


def _valid_image_range(path: str, want_range: bool):
    # Opens path and gives its valid pixels' range (None when none is
    # valid, or when want_range is False); its errors name it.
    try:
        with Image(path) as img:
            if not img.valid:
                raise Error("No valid image attached")
            return img._image.valid_range() if want_range else None
    except Error as error:
        raise _named(error, path) from None


def fit(paths, range: tuple[float, float] | None = None, exact: bool = False) -> tuple[float, float]:
    """The one scaling of type 200 for a series of images, as (slope,
    intercept): what Image.fit() gives, fitted to the range of the valid
    pixels of all the files together, so that one raw byte means the same
    value in every image converted to it (pentrel --fit does the same).

    paths: the files (a single path is taken as one file). A file without
    a valid pixel adds nothing to the range. range and exact are as for
    Image.fit(); with a range the files' pixels are not read, but each must
    still be a valid image.

    Raises Error "no valid pixel to fit" when no file has a valid pixel (or
    there is no file), and for a file that cannot be read or is not a valid
    image its error with .filename set to that file (Error "No valid image
    attached", MissingFileError "File not found", ...).
    """
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    typed = None if range is None else _typed_range(range)
    low = high = None
    for path in paths:
        found = _valid_image_range(_os.fspath(path), typed is None)
        if found is not None:
            low = found[0] if low is None else min(low, found[0])
            high = found[1] if high is None else max(high, found[1])
    if typed is not None:
        return _fit(typed, exact, typed=True)
    if low is None:
        raise Error(_NO_VALID_PIXEL)
    return _fit((low, high), exact, typed=False)


def _fit_outcome(input, range=None, exact=False):
    # One file's own fitted scaling: ((slope, intercept), no notes).
    path = _os.fspath(input)
    found = _valid_image_range(path, range is None)
    if range is not None:
        return _fit(_typed_range(range), exact, typed=True), ()
    if found is None:
        raise Error(_NO_VALID_PIXEL, path)
    return _fit(found, exact, typed=False), ()


def fit_many(jobs, executor=None) -> list[JobResult]:
    """Image.fit() for each file on its own, on a concurrent.futures
    executor: one JobResult per job in the order of the jobs, its value the
    file's (slope, intercept). For one scaling common to all, use fit().

    Each job is a path, or (input,), (input, range) or (input, range,
    exact). executor and the results are as for rescale_many(): a failed
    job holds its error (naming its file) and stops no other.
    """
    jobs = [(job,) if isinstance(job, (str, bytes, _os.PathLike)) else job for job in jobs]
    return _run_many(_fit_job, jobs, executor)


def write(path: str | bytes | _os.PathLike, raw, *, ImageType: int, Projection: int = 0, Title: str = "",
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
    array = _np().asarray(raw)
    if isinstance(Title, str):
        title = _title_bytes(Title)
    else:
        title = bytes(Title)
    reals = [float(v) for v in (CenterLat, CenterLon, RefColumn, RefRow, CellWidth, CellHeight, Parallel1, Parallel2)]
    _write(_os.fsencode(path), array, int(ImageType), int(Projection), title, reals,
           None if Slope is None else float(Slope), None if Intercept is None else float(Intercept),
           None if Decimals is None else int(Decimals))
