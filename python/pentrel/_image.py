"""The opened image: its header, pixels, positions, statistics and the
scaling fitted to it."""

from __future__ import annotations

import os as _os
import warnings as _warnings
from types import MappingProxyType as _MappingProxyType
from typing import TYPE_CHECKING as _TYPE_CHECKING
from typing import NamedTuple as _NamedTuple

from ._errors import ClosedImageError, Error, InvalidImageError, Notice
from ._export import to_geotiff_outcome
from ._pentrel import _crs, _Image
from ._scaling import NO_VALID_PIXEL, fitted, typed_range
from ._text import number_text
from ._window import WindowLike
from ._window import block_of as _block_of
from ._window import shaped as _shaped

if _TYPE_CHECKING:
    import numpy as _numpy
    from numpy.typing import ArrayLike


def _np():
    """numpy, imported on first use: the package itself (its version, its
    errors) loads without it."""
    import numpy

    return numpy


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

    def __init__(self, path: str | bytes | _os.PathLike) -> None:
        self.path = _os.fspath(path)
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

    def raw(self, window: WindowLike = None) -> _numpy.ndarray:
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

    def physical(self, dtype: type | _numpy.dtype | str = "float32", window: WindowLike = None) -> _numpy.ndarray:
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

    def lonlat(self, columns: ArrayLike | None = None, rows: ArrayLike | None = None, *,
               window: WindowLike = None,
               markers: bool = False) -> tuple[_numpy.ndarray, _numpy.ndarray]:
        """Longitude and latitude in degrees of pixel positions.

        columns and rows are numbers or arrays (broadcast against each other),
        fractions allowed; positions count from 0 at the left and the top.
        Returns two float64 arrays of the broadcast shape (two numpy floats
        for two numbers).

        window, in place of columns and rows: every pixel of a window (as
        raw() takes it), two arrays of the window's shape, computed in one
        call with the interpreter lock released, a large window on two
        threads where the process may use two processors.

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
        return self._image.plan(number_text(slope), number_text(intercept))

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

    def to_geotiff(self, path: str | bytes | _os.PathLike, cog: bool = False, values: str = "raw",
                   compress: str = "deflate", threads: int = 1, to: str | None = None,
                   resampling: str = "nearest") -> None:
        """Writes the image as a tiled GeoTIFF at path, as ida2tiff does:
        values "raw" (the bytes, invalid ones as the missing value, which is
        the nodata tag, with the scaling as scale and offset) or "physical"
        (float32, NaN for missing); compress "deflate", "lzw" or "none"; cog
        for a Cloud-Optimized GeoTIFF with overviews; threads that compress
        deflate tiles at once. to "EPSG:4326" or "EPSG:3857" resamples the
        image onto a grid of that system covering it at about its
        resolution (a web map shows such a file with cog directly), with
        resampling "nearest" (the default), "bilinear", "average" (for
        reducing) or "mode" (for classes); raw values are then the image's
        bytes under nearest and mode and rounded to its scaling's bytes
        otherwise; missing pixels stay missing and pixels beyond the image
        are missing. The file at path is replaced only by the
        complete file. For a projection code without a map the file has no
        coordinate system and a Notice warning says so (with to, it is an
        Error). Errors raise
        FileError and Error with the system's texts; the interpreter lock is
        released while it writes.
        """
        if self.closed:
            raise Error("Cannot perform this action on a closed image")
        _, notes = to_geotiff_outcome(self.path, path, cog, values, compress, threads, to,
                                      resampling)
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
                raise Error(NO_VALID_PIXEL)
            return fitted(found, exact, typed=False)
        return fitted(typed_range(range), exact, typed=True)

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

