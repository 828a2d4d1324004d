#!/usr/bin/env python3
"""The references of scripts/bench_resample.sh: nearest-neighbour
resampling in numpy with pyproj, each target pixel centre taken by PROJ to
the source's system and on to the source pixel that holds it.

  grid SOURCE.tif TEMPLATE.img OUT.img
      a GeoTIFF band of EPSG:4326 (tie point, pixel scale, nodata) onto the
      grid of an IDA image of code 6, written as an IDA image of that grid:
      the work of tiff2ida --grid;
  web IMAGE.img GRID.tif OUT.tif
      an IDA image onto the grid of a GeoTIFF of EPSG:3857 written before
      (tie point, pixel scale), written as a tiled uncompressed TIFF: the
      work of ida2tiff --to EPSG:3857 --compress none."""
import sys

import numpy as np
import pentrel
import pyproj
import tifffile


def grid_of(page):
    """The centres of a GeoTIFF page's grid along x and y, from its tags."""
    sx, sy, _ = page.tags[33550].value
    tie = page.tags[33922].value
    rows, columns = page.shape
    return tie[3] + sx / 2 + np.arange(columns) * sx, tie[4] - sy / 2 - np.arange(rows) * sy


def onto_image(source_path, template_path, out_path):
    with tifffile.TiffFile(source_path) as tif:
        page = tif.pages[0]
        band = page.asarray()
        sx, sy, _ = page.tags[33550].value
        tie = page.tags[33922].value
        nodata = int(page.tags[42113].value)
    template = pentrel.open(template_path)
    h = dict(template.header)
    rows, columns = template.shape
    # The template's pixel centres on its map, in metres (code 6).
    xx, yy = np.meshgrid((np.arange(columns) - h["RefColumn"]) * h["CellWidth"],
                         (h["RefRow"] - np.arange(rows)) * h["CellHeight"])
    lon, lat = pyproj.Transformer.from_crs(template.crs.proj, "EPSG:4326",
                                           always_xy=True).transform(xx, yy)
    c = np.floor((lon - tie[3]) / sx)
    r = np.floor((tie[4] - lat) / sy)
    inside = (c >= 0) & (c < band.shape[1]) & (r >= 0) & (r < band.shape[0])
    out = np.full((rows, columns), nodata, np.uint8)
    out[inside] = band[r[inside].astype(np.intp), c[inside].astype(np.intp)]
    pentrel.write(out_path, out, ImageType=h["ImageType"], Projection=h["Projection"],
                  **{k: h[k] for k in ("CenterLat", "CenterLon", "RefColumn", "RefRow",
                                       "CellWidth", "CellHeight", "Parallel1", "Parallel2")})


def onto_web(image_path, grid_path, out_path):
    image = pentrel.open(image_path)
    raw = image.raw()
    h = image.header
    with tifffile.TiffFile(grid_path) as tif:
        x, y = grid_of(tif.pages[0])
    xx, yy = np.meshgrid(x, y)
    mx, my = pyproj.Transformer.from_crs("EPSG:3857", image.crs.proj,
                                         always_xy=True).transform(xx, yy)
    c = np.floor(mx / h["CellWidth"] + h["RefColumn"] + 0.5)
    r = np.floor(h["RefRow"] - my / h["CellHeight"] + 0.5)
    inside = (c >= 0) & (c < raw.shape[1]) & (r >= 0) & (r < raw.shape[0])
    out = np.full(xx.shape, h["MissingValue"], np.uint8)
    out[inside] = raw[r[inside].astype(np.intp), c[inside].astype(np.intp)]
    tifffile.imwrite(out_path, out, tile=(256, 256))


if __name__ == "__main__":
    {"grid": onto_image, "web": onto_web}[sys.argv[1]](*sys.argv[2:])
