"""DataArray.pentrel: an xarray DataArray written back as an image."""

from __future__ import annotations

import os as _os

import xarray

from ._writing import GRID_FIELDS, WriteResult, write_like


def _has_grid(attrs) -> bool:
    return all(name in attrs for name in GRID_FIELDS)


@xarray.register_dataarray_accessor("pentrel")
class PentrelAccessor:
    """da.pentrel.to_ida(path, ...): the DataArray as a new image."""

    def __init__(self, array: xarray.DataArray) -> None:
        self._array = array

    def template(self):
        """Where the array's grid comes from: its attributes when they hold
        the header's grid fields (an array read with the engine
        "pentrel"), else the attributes of a coordinate that holds them
        (open_series puts them on spatial_ref, which a mean or an anomaly
        keeps), else the image it was read from (encoding "source")."""
        array = self._array
        if _has_grid(array.attrs):
            return dict(array.attrs)
        for name in array.coords:
            if _has_grid(array.coords[name].attrs):
                return dict(array.coords[name].attrs)
        source = array.encoding.get("source")
        if source is not None:
            return source
        raise ValueError("the array carries no grid of an image: give to_ida a template "
                         "(an image's path, an open image or its header)")

    def to_ida(self, path: str | bytes | _os.PathLike, template=None, slope: float | None = None,
               intercept: float | None = None, fit: bool = True,
               title: str | bytes | None = None) -> WriteResult:
        """pentrel.write_like(path, the array's values, template, ...), the
        template by default the one template() finds. The array must have
        the dimensions (y, x) of the template's grid."""
        array = self._array
        if array.dims != ("y", "x"):
            raise ValueError(f"an image has the dimensions ('y', 'x'), not {array.dims}")
        return write_like(path, array.values, self.template() if template is None else template,
                          slope=slope, intercept=intercept, fit=fit, title=title)
