"""IDA images as xarray Datasets: xarray.open_dataset(path, engine="pentrel").

The Dataset holds
- value (y, x): the physical values as float32 with NaN where a pixel is
  missing, read lazily: only the rows and columns asked for are read from
  the file. With mask_and_scale=False the raw bytes (uint8) instead, with
  the CF attributes scale_factor, add_offset, _FillValue, missing_value and
  valid_range, from which xarray.decode_cf gives the physical values;
- x, y: the pixel centres in the coordinates of spatial_ref's system:
  metres for every projected map (codes 2, 4 and 5 converted to metres),
  longitude and latitude in degrees for the latitude/longitude grid (code
  3); for a projection code without a map on the image's own plane,
  x = (column - RefColumn) * CellWidth, y = (RefRow - row) * CellHeight;
- spatial_ref: the coordinate system (crs_wkt, and the CF grid mapping's
  attributes where CF has a name for the projection), named by value's
  grid_mapping;
- with lonlat=True also lon, lat (y, x): longitude and latitude of every
  pixel, computed lazily for the block asked for (a large block on two
  threads where the process may use two processors);
- the header fields as the Dataset's attributes.

With open_mfdataset(paths, engine="pentrel", combine="nested",
concat_dim="time", chunks=...) every block becomes a Dask task that opens
its file on the worker; the Dataset pickles as the paths it reads.
"""

from __future__ import annotations

import os
import threading

import numpy
import xarray
from xarray.backends import BackendArray, BackendEntrypoint, CachingFileManager
from xarray.core import indexing

import pentrel
import pentrel._accessor  # noqa: F401  (DataArray.pentrel.to_ida for the arrays read here)
from pentrel._pentrel import _cf_grid


class _ImageArray(BackendArray):
    """A lazily read array of one image; reads go through the file manager,
    which opens the image again wherever the array is unpickled."""

    def __init__(self, manager: CachingFileManager, shape: tuple[int, int], dtype) -> None:
        self.manager = manager
        self.shape = shape
        self.dtype = numpy.dtype(dtype)

    def __getitem__(self, key: indexing.ExplicitIndexer):
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.BASIC, self._read)

    def _read(self, key: tuple):
        # The manager may close a file that has not been used for long (it
        # keeps a bounded number open); a read that meets a file closed
        # meanwhile opens it again once.
        image = self.manager.acquire()
        try:
            return self._read_block(image, key)
        except pentrel.Error:
            if not image.closed:
                raise
        return self._read_block(self.manager.acquire(), key)

    def _read_block(self, image: pentrel.Image, key: tuple):
        raise NotImplementedError


class _RawArray(_ImageArray):
    def _read_block(self, image, key):
        return image.raw(window=key)


class _PhysicalArray(_ImageArray):
    def _read_block(self, image, key):
        return image.physical(window=key)


class _PositionArray(_ImageArray):
    """Longitude (which 0) or latitude (which 1) of each pixel. xarray reads
    lon and lat one after the other over the same block: the last block's
    pair is kept for the second."""

    def __init__(self, manager, shape, which: int, last: dict) -> None:
        super().__init__(manager, shape, numpy.float64)
        self.which = which
        self.last = last  # shared by the lon and lat arrays of one image

    def _read_block(self, image, key):
        key = tuple(key)
        last = self.last
        with last["lock"]:
            if last.get("key") == key:
                return last["pair"][self.which]
        pair = image.lonlat(window=key)
        with last["lock"]:
            last["key"], last["pair"] = key, pair
        return pair[self.which]

    def __getstate__(self):
        state = dict(self.__dict__)
        state["last"] = None
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self.last = {"lock": threading.Lock()}


def _open_image(path, mode):
    # The file manager's opener: it passes the mode, and images are only read.
    return pentrel.open(path)


def _cf_attributes(header) -> dict:
    # The CF packing of the raw bytes: every byte outside the valid range is
    # missing. _FillValue is the image's missing value when it lies outside
    # the valid range (type 0 and 100 have none); missing_value lists every
    # byte outside the range, since CF readers mask those too.
    low, high, missing = header["MinValue"], header["MaxValue"], header["MissingValue"]
    attrs = {"scale_factor": header["Slope"], "add_offset": header["Intercept"],
             "valid_range": numpy.array([low, high], dtype=numpy.uint8)}
    outside = [b for b in range(256) if not low <= b <= high]
    if not low <= missing <= high:
        attrs["_FillValue"] = numpy.uint8(missing)
    if outside and outside != [missing]:
        attrs["missing_value"] = numpy.array(outside, dtype=numpy.uint8)
    return attrs


def _coordinate_system(image, grid_mapping) -> dict:
    """The attributes of spatial_ref: the CF grid mapping's and crs_wkt;
    empty when the image has no coordinate system."""
    crs = image.crs
    if crs is None:
        return {}
    return {**grid_mapping, "crs_wkt": crs.wkt}


def open_image_dataset(path, *, mask_and_scale: bool = True, lonlat: bool = False,
                       drop_variables=None) -> xarray.Dataset:
    """The Dataset of the IDA image at path (see the module's description)."""
    path = os.fspath(path)
    manager = CachingFileManager(_open_image, path, mode="r")
    try:
        image = manager.acquire()
        if not image.valid:
            raise pentrel.Error("No valid image attached")
        header = dict(image.header)
        shape = image.shape
        grid = _cf_grid(header)
        spatial = _coordinate_system(image, grid["grid_mapping"] or {})
    except BaseException:
        manager.close()
        raise
    rows, columns = shape

    if mask_and_scale:
        value = xarray.Variable(("y", "x"), indexing.LazilyIndexedArray(
            _PhysicalArray(manager, shape, numpy.float32)))
    else:
        value = xarray.Variable(("y", "x"), indexing.LazilyIndexedArray(
            _RawArray(manager, shape, numpy.uint8)), attrs=_cf_attributes(header))
    value.attrs["long_name"] = header["Title"] or "physical value"
    value.encoding["source"] = path

    # Pixel centres in the coordinates of spatial_ref's system, so that
    # software that reads both places the pixels where they are.
    axes = {}
    for name, count in (("x", columns), ("y", rows)):
        origin, step, attrs = grid[name]
        axes[name] = xarray.Variable(name, origin + numpy.arange(count, dtype=numpy.float64) * step,
                                     {**attrs, "long_name": f"{name} of the pixel centre"})
    variables = {"value": value, **axes}
    coordinates = ["x", "y"]
    if lonlat:
        last = {"lock": threading.Lock()}
        for name, which, unit in (("lon", 0, "degrees_east"), ("lat", 1, "degrees_north")):
            variables[name] = xarray.Variable(("y", "x"), indexing.LazilyIndexedArray(
                _PositionArray(manager, shape, which, last)),
                {"standard_name": "longitude" if which == 0 else "latitude", "units": unit})
            coordinates.append(name)
    if spatial:
        variables["spatial_ref"] = xarray.Variable((), numpy.int32(0), spatial)
        coordinates.append("spatial_ref")
        value.attrs["grid_mapping"] = "spatial_ref"

    for name in drop_variables or ():
        variables.pop(name, None)
    dataset = xarray.Dataset(
        {k: v for k, v in variables.items() if k not in coordinates},
        coords={k: v for k, v in variables.items() if k in coordinates},
        attrs={k: v for k, v in header.items()})
    dataset.set_close(manager.close)
    dataset.encoding["source"] = path
    return dataset


class PentrelBackendEntrypoint(BackendEntrypoint):
    """xarray's engine "pentrel" for IDA images."""

    description = "IDA images (single-band 8-bit rasters with a 512-byte header) through Pentrel"
    open_dataset_parameters = ("filename_or_obj", "mask_and_scale", "drop_variables", "lonlat")

    def open_dataset(self, filename_or_obj, *, mask_and_scale=True, drop_variables=None,
                     lonlat=False):
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            raise TypeError("the pentrel engine opens files by path, not "
                            f"{type(filename_or_obj).__name__}")
        return open_image_dataset(filename_or_obj, mask_and_scale=mask_and_scale,
                                  lonlat=lonlat, drop_variables=drop_variables)

    def guess_can_open(self, filename_or_obj) -> bool:
        # No magic number: an .img file whose header is a valid image's and
        # whose size is what the header promises.
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            return False
        path = os.fspath(filename_or_obj)
        if not str(path).lower().endswith(".img"):
            return False
        try:
            with pentrel.open(path) as image:
                return image.valid and os.path.getsize(path) == 512 + image.rows * image.columns
        except (pentrel.Error, OSError):
            return False
