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

A series of images as one xarray Dataset along time, and a result written
back on its grid:

    ds = pentrel.open_series("archive/ndvi_*.img", time="ndvi_%Y%m{dekad}.img")
    mean = ds.value.mean("time")
    mean.pentrel.to_ida("ndvi_mean.img")      # type 200, fitted scaling

Errors of the core arrive as pentrel.Error with the system's own text in
.text; file errors are also OSError (FileNotFoundError, PermissionError
where they map), number texts also ValueError, arithmetic faults also
ArithmeticError.
"""


from __future__ import annotations

from ._conversion import RescaleResult, rescale, rescale_many
from ._errors import (AccessDeniedError, ClosedImageError, Error, FileError, FolderError,
                      InvalidImageError, MathError, MissingFileError, Notice, NumberError)
from ._export import to_geotiff_many
from ._fit import fit, fit_many
from ._image import Crs, Extent, Image, open
from ._import import ImportResult, from_geotiff
from ._many import JobResult
from ._pentrel import __version__
from ._window import Window
from ._series import GridMismatchError, open_series
from ._writing import WriteResult, write, write_like

__all__ = [
    "__version__", "open", "rescale", "rescale_many", "fit", "fit_many", "to_geotiff_many", "write",
    "Image", "Extent", "JobResult", "Window", "RescaleResult",
    "Error", "FileError", "MissingFileError", "AccessDeniedError", "FolderError",
    "InvalidImageError", "ClosedImageError", "NumberError", "MathError",
    "Notice", "Crs", "write_like", "WriteResult", "open_series", "GridMismatchError",
    "from_geotiff", "ImportResult",
]

# The public names are the package's: shown as pentrel.Image, and pickled
# by those names, whichever module defines them.
for _name in __all__[1:]:
    globals()[_name].__module__ = __name__
del _name
