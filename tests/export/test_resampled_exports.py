"""Images resampled onto the systems of web maps (ida2tiff --to, and
Image.to_geotiff(to=...)) read back with tifffile and set beside a reference
written here with numpy and pyproj: each pixel centre of the file's grid
taken by PROJ to the image's own map and on to its pixel, the value picked
or combined there; the file's grid checked against the image's own pixel
positions."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pentrel
import pyproj
import pytest
import tifffile

BIN = Path(os.environ["PENTREL_BIN"])

# A Lambert azimuthal grid on the sphere round 52 N, 10 E; pixel (c, r) at
# map x = (c - RefColumn) * CellWidth, y = (RefRow - r) * CellHeight.
LAEA = "+proj=laea +lat_0=52 +lon_0=10 +x_0=0 +y_0=0 +R=6370997 +units=m +no_defs"
CELL = 2000.0
REF_COLUMN, REF_ROW = 24.5, 19.5
ROWS, COLUMNS = 40, 50
SLOPE, INTERCEPT = 0.01, -1.0
MISSING = 254  # type 200


def ida2tiff(*args):
    result = subprocess.run([str(BIN / "ida2tiff"), "-q", *map(str, args)], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result


def write_image(path, rows=ROWS, columns=COLUMNS, cell=CELL):
    """Random bytes with 5 % of them missing; returns the bytes."""
    rng = np.random.default_rng(7)
    raw = rng.integers(0, 254, size=(rows, columns), dtype=np.uint8)
    raw[rng.random((rows, columns)) < 0.05] = MISSING
    pentrel.write(path, raw, ImageType=200, Projection=6, Slope=SLOPE, Intercept=INTERCEPT,
                  CenterLat=52, CenterLon=10, RefColumn=(columns - 1) / 2, RefRow=(rows - 1) / 2,
                  CellWidth=cell, CellHeight=cell)
    return raw


def file_grid(page):
    """(x of the first centre, y of the first centre, x step, y step) from
    the tie point at the outer corner and the pixel scale."""
    sx, sy, _ = page.tags[33550].value
    tie = page.tags[33922].value
    return tie[3] + sx / 2, tie[4] - sy / 2, sx, sy


def image_pixels(x, y, crs, raw_shape, cell):
    """Positions (x, y) of `crs` as fractional pixel positions of the image."""
    rows, columns = raw_shape
    mx, my = pyproj.Transformer.from_crs(crs, LAEA, always_xy=True).transform(x, y)
    return mx / cell + (columns - 1) / 2, (rows - 1) / 2 - my / cell


def centres(raw, grid, shape, crs, cell):
    """The image pixel positions of the grid's centres, and whether each lies
    on the image."""
    x0, y0, sx, sy = grid
    xx, yy = np.meshgrid(x0 + np.arange(shape[1]) * sx, y0 - np.arange(shape[0]) * sy)
    c, r = image_pixels(xx, yy, crs, raw.shape, cell)
    n_rows, n_columns = raw.shape
    return c, r, (c >= -0.5) & (c < n_columns - 0.5) & (r >= -0.5) & (r < n_rows - 0.5)


def reference(raw, grid, shape, method, crs="EPSG:3857", cell=CELL):
    """The values of a grid of `crs` resampled from the image: NaN where
    missing or beyond the image."""
    x0, y0, sx, sy = grid
    rows, columns = shape
    values = np.where(raw == MISSING, np.nan, raw * SLOPE + INTERCEPT)
    n_rows, n_columns = raw.shape
    c, r, inside = centres(raw, grid, shape, crs, cell)
    out = np.full(shape, np.nan)
    if method == "nearest":
        ci = np.floor(c[inside] + 0.5).astype(int)
        ri = np.floor(r[inside] + 0.5).astype(int)
        out[inside] = values[ri, ci]
        return out
    if method == "bilinear":
        for i, j in zip(*np.nonzero(inside)):
            fc, fr = np.floor(c[i, j]), np.floor(r[i, j])
            total = weight = 0.0
            for dr, wr in ((0, 1 - (r[i, j] - fr)), (1, r[i, j] - fr)):
                for dc, wc in ((0, 1 - (c[i, j] - fc)), (1, c[i, j] - fc)):
                    v = values[int(np.clip(fr + dr, 0, n_rows - 1)),
                               int(np.clip(fc + dc, 0, n_columns - 1))]
                    if wr * wc > 0 and not np.isnan(v):
                        total += wr * wc * v
                        weight += wr * wc
            out[i, j] = total / weight if weight > 0 else np.nan
        return out
    # average and mode: the image pixels whose centres lie in the box of
    # the target pixel's corners; the pixel holding the centre where none.
    cx, cy = np.meshgrid(x0 - sx / 2 + np.arange(columns + 1) * sx,
                         y0 + sy / 2 - np.arange(rows + 1) * sy)
    kc, kr = image_pixels(cx, cy, crs, raw.shape, cell)
    for i, j in zip(*np.nonzero(inside)):
        box_c = [kc[i, j], kc[i, j + 1], kc[i + 1, j], kc[i + 1, j + 1]]
        box_r = [kr[i, j], kr[i, j + 1], kr[i + 1, j], kr[i + 1, j + 1]]
        cs = [k for k in range(n_columns) if min(box_c) <= k < max(box_c)]
        rs = [k for k in range(n_rows) if min(box_r) <= k < max(box_r)]
        if not cs or not rs:
            cs, rs = [int(np.floor(c[i, j] + 0.5))], [int(np.floor(r[i, j] + 0.5))]
        found = values[np.ix_(rs, cs)].ravel()
        found = found[~np.isnan(found)]
        if found.size == 0:
            continue
        if method == "average":
            out[i, j] = found.mean()
        else:
            kinds, counts = np.unique(found, return_counts=True)
            out[i, j] = kinds[np.argmax(counts)]  # the lowest of the most frequent
    return out


def as_bytes(values):
    """Physical values of the nearest and mode methods back to the image's bytes."""
    return np.where(np.isnan(values), MISSING, np.rint((values - INTERCEPT) / SLOPE)).astype(np.uint8)


@pytest.mark.parametrize("method", ["nearest", "mode"])
def test_nearest_and_mode_give_the_images_own_bytes(tmp_path, method):
    # Cells of 20 km: the image's outline is curved enough in EPSG:3857 for
    # the box around it to hold pixels beyond it.
    cell = 20000.0
    raw = write_image(tmp_path / "in.img", cell=cell)
    out = tmp_path / "out.tif"
    ida2tiff("--to", "EPSG:3857", "--resampling", method, "-o", out, tmp_path / "in.img")
    with tifffile.TiffFile(out) as tif:
        page = tif.pages[0]
        actual = page.asarray()
        expected = reference(raw, file_grid(page), page.shape, method, cell=cell)
        np.testing.assert_array_equal(actual, as_bytes(expected))
        assert page.tags[42113].value == str(MISSING)
        _, _, inside = centres(raw, file_grid(page), page.shape, "EPSG:3857", cell)
    # Beyond the image and on its missing pixels: the missing byte.
    assert (~inside).any() and (actual[~inside] == MISSING).all()
    assert (actual[inside] == MISSING).any()


@pytest.mark.parametrize("method", ["bilinear", "average"])
def test_bilinear_and_average_physical_values(tmp_path, method):
    raw = write_image(tmp_path / "in.img")
    out = tmp_path / "out.tif"
    ida2tiff("--to", "EPSG:3857", "--resampling", method, "--values", "physical", "--compress",
             "none", "-o", out, tmp_path / "in.img")
    with tifffile.TiffFile(out) as tif:
        page = tif.pages[0]
        actual = page.asarray()
        expected = reference(raw, file_grid(page), page.shape, method)
    assert actual.dtype == np.float32
    np.testing.assert_array_equal(np.isnan(actual), np.isnan(expected))
    np.testing.assert_allclose(actual[~np.isnan(actual)], expected[~np.isnan(expected)],
                               rtol=0, atol=1e-6)
    # Combined values, not only the image's own.
    assert not np.all(np.isin(np.round(actual[~np.isnan(actual)], 4),
                              np.round(np.arange(254) * SLOPE + INTERCEPT, 4)))


def test_bilinear_raw_bytes_are_rounded_to_the_scaling(tmp_path):
    raw = write_image(tmp_path / "in.img")
    out = tmp_path / "out.tif"
    ida2tiff("--to", "EPSG:4326", "--resampling", "bilinear", "-o", out, tmp_path / "in.img")
    with tifffile.TiffFile(out) as tif:
        page = tif.pages[0]
        expected = reference(raw, file_grid(page), page.shape, "bilinear", crs="EPSG:4326")
        actual = page.asarray()
    # Round half to even, as the scaling rounds; a tenth of a step spared
    # for the float difference of values that lie half way.
    step = (expected - INTERCEPT) / SLOPE
    near_half = np.abs(step - np.floor(step) - 0.5) < 0.1
    ok = ~np.isnan(expected) & ~near_half
    np.testing.assert_array_equal(actual[ok], np.rint(step[ok]).astype(np.uint8))
    np.testing.assert_array_equal(actual[np.isnan(expected)], MISSING)


def test_web_mercator_cog_covers_the_image_at_its_positions(tmp_path):
    rows, columns, cell = 600, 700, 1000.0
    raw = write_image(tmp_path / "in.img", rows, columns, cell)
    out = tmp_path / "web.tif"
    ida2tiff("--to", "EPSG:3857", "--cog", "-o", out, tmp_path / "in.img")
    image = pentrel.open(tmp_path / "in.img")
    lon, lat = image.lonlat(window=(0, 0, rows, columns))
    mx, my = pyproj.Transformer.from_crs("EPSG:4326", "EPSG:3857", always_xy=True).transform(lon, lat)
    with tifffile.TiffFile(out) as tif:
        pages = list(tif.pages)
        x0, y0, sx, sy = file_grid(pages[0])
        # The grid's first and last centres are the bounding box of the
        # image's pixel centres in EPSG:3857, the image's rows and columns
        # across it; the box from a lattice of at most 513 x 513 of them,
        # within a ten-thousandth of a pixel.
        assert pages[0].shape == (rows, columns)
        np.testing.assert_allclose([x0, x0 + (columns - 1) * sx, y0, y0 - (rows - 1) * sy],
                                   [mx.min(), mx.max(), my.max(), my.min()], rtol=0,
                                   atol=1e-4 * sx)
        keys = pages[0].tags[34735].value
        assert (3072, 0, 1, 3857) in zip(*[iter(keys)] * 4)  # ProjectedCSTypeGeoKey
        assert [p.shape for p in pages] == [(600, 700), (300, 350), (150, 175)]
        assert [p.subfiletype for p in pages] == [0, 1, 1]
        assert all(p.is_tiled and (p.tilelength, p.tilewidth) == (256, 256) for p in pages)
        # Every directory before the first tile, the smallest level's tiles first.
        assert max(p.offset for p in pages) < min(min(p.dataoffsets) for p in pages)
        # Each overview resampled from the image onto a grid of pixels
        # twice and four times as large, centred on the pixels they cover.
        for level, page in enumerate(pages):
            f = 2 ** level
            grid = (x0 + (f - 1) / 2 * sx, y0 - (f - 1) / 2 * sy, sx * f, sy * f)
            expected = reference(raw, grid, page.shape, "nearest", cell=cell)
            np.testing.assert_array_equal(page.asarray(), as_bytes(expected))


def test_python_writes_the_same_file_and_checks_its_keywords(tmp_path):
    write_image(tmp_path / "in.img")
    ida2tiff("--to", "EPSG:4326", "--resampling", "average", "--cog", "-o", tmp_path / "cli.tif",
             tmp_path / "in.img")
    image = pentrel.open(tmp_path / "in.img")
    image.to_geotiff(tmp_path / "py.tif", cog=True, to="EPSG:4326", resampling="average")
    assert (tmp_path / "py.tif").read_bytes() == (tmp_path / "cli.tif").read_bytes()
    with pytest.raises(ValueError, match="to must be None, 'EPSG:4326' or 'EPSG:3857'"):
        image.to_geotiff(tmp_path / "x.tif", to="EPSG:2154")
    with pytest.raises(ValueError, match="resampling must be"):
        image.to_geotiff(tmp_path / "x.tif", to="EPSG:3857", resampling="cubic")
    assert not (tmp_path / "x.tif").exists()


def test_an_image_without_a_map_is_refused_naming_it(tmp_path):
    path = tmp_path / "plain.img"
    pentrel.write(path, np.zeros((3, 4), np.uint8), ImageType=10, Projection=0)
    result = subprocess.run([str(BIN / "ida2tiff"), "--to", "EPSG:3857", "-o",
                             str(tmp_path / "out.tif"), str(path)], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr == (f"ida2tiff: {path}: Projection code 0 has no map: "
                             "the image cannot be resampled\n")
    assert not (tmp_path / "out.tif").exists()
