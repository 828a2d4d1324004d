"""ida2tiff's files read by independent readers: tifffile reads the pixels,
the tiles and the private tags back; listgeo reads the GeoTIFF keys; PROJ
(pyproj) maps pixel centres through the file's grid and coordinate system,
which must give idainfo's positions of the same pixels."""
import json
import math
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy as np
import pentrel
import pyproj
import pytest
import tifffile

BIN = Path(os.environ["PENTREL_BIN"])

# Our geostationary degrees are 1/0.0174532 of a radian: PROJ's angles,
# relative to the sub-satellite point, times this factor are ours.
GEOS_FACTOR = (math.pi / 180) / 0.0174532


def run(*args, check=True):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}: {result.stderr}")
    return result


def ida2tiff(*args, check=True):
    return run(BIN / "ida2tiff", "-q", *args, check=check)


def pattern(rows, columns):
    """Every byte value, invalid ones (254, 255 for type 200) included."""
    r, c = np.mgrid[0:rows, 0:columns]
    return ((r * 7 + c * 3) % 256).astype(np.uint8)


# One grid per projection code, all of it on the map: header fields,
# (rows, columns), the tolerance in degrees.
GRIDS = {
    # Normalised Hammer plane, 0.01 a pixel round 30 N, 20 E. (Further out our
    # secant iteration can stop at its determinant guard a little short:
    # 1.2e-6 degree at x -0.36, y 0.4.)
    2: (dict(CenterLat=30, CenterLon=20, RefColumn=30, RefRow=20, CellWidth=0.01, CellHeight=0.01),
        (40, 60), 1e-6),
    3: (dict(CenterLat=50, CenterLon=-10, RefColumn=0, RefRow=0, CellWidth=0.25, CellHeight=0.25),
        (40, 60), 1e-6),
    # Kilometres. Our latitude iteration runs to convergence, as PROJ's does
    # (3e-9 degree apart measured, longitudes and latitudes).
    4: (dict(CenterLat=50, CenterLon=10, RefColumn=30, RefRow=20, CellWidth=25, CellHeight=25,
             Parallel1=40, Parallel2=60), (40, 60), 1e-6),
    # Viewing angles of 0.1 degree round the sub-satellite point at 75 W.
    5: (dict(CenterLat=0, CenterLon=-75, RefColumn=30, RefRow=20, CellWidth=0.1, CellHeight=0.1),
        (40, 60), 5e-5),
    6: (dict(CenterLat=52, CenterLon=10, RefColumn=30, RefRow=20, CellWidth=50000,
             CellHeight=50000), (40, 60), 1e-6),
    8: (dict(CenterLat=23, CenterLon=-96, RefColumn=30, RefRow=20, CellWidth=50000,
             CellHeight=50000, Parallel1=29.5, Parallel2=45.5), (40, 60), 1e-6),
    # 300 km cells from 150 W to 30 E, 40 N to 68 S: gaps on both sides.
    9: (dict(CenterLat=0, CenterLon=0, RefColumn=55, RefRow=15, CellWidth=300000,
             CellHeight=300000), (41, 61), 1e-6),
}


def write_image(path, code, rows=None, columns=None, image_type=200, **fields):
    header, shape, _ = GRIDS.get(code, (dict(CellWidth=1, CellHeight=1), (40, 60), 0))
    shape = (rows or shape[0], columns or shape[1])
    extra = dict(Slope=0.004, Intercept=-0.2) if image_type == 200 else {}
    pentrel.write(path, pattern(*shape), ImageType=image_type, Projection=code,
                  **{**header, **extra, **fields})
    return str(path)


def idainfo_positions(path, pixels):
    args = [BIN / "idainfo", "--json", path]
    for column, row in pixels:
        args += [str(column), str(row)]
    report = json.loads(run(*args).stdout)
    return [(p["lon"], p["lat"]) for p in report["pixels"]]


def pixels(path, page):
    """The pixels of a page. tifffile decodes LZW and the floating-point
    predictor only with imagecodecs, which Debian lacks: for those, libtiff's
    tiffcp writes an uncompressed copy that tifffile reads."""
    if page.compression == 5 or page.predictor == 3:
        plain = Path(path).with_suffix(".plain.tif")
        run("tiffcp", "-c", "none", path, plain)
        return tifffile.imread(plain)
    return page.asarray()


def listgeo(path, *options):
    return run("listgeo", *options, path).stdout


def lon_difference(a, b):
    d = math.fmod(a - b, 360.0)
    return d - 360 if d > 180 else d + 360 if d <= -180 else d


@pytest.mark.parametrize("code", sorted(GRIDS))
def test_pixel_centres_through_the_file_give_idainfos_positions(tmp_path, code):
    image = write_image(tmp_path / "in.img", code)
    out = tmp_path / "out.tif"
    ida2tiff("-o", out, image)
    with tifffile.TiffFile(out) as tif:
        tags = tif.pages[0].tags
        scale = tags["ModelPixelScaleTag"].value
        tie = tags["ModelTiepointTag"].value
        keys = tif.geotiff_metadata
    assert tie[:3] == (0, 0, 0)
    keys_text = listgeo(out)
    assert "PixelIsArea" in keys_text
    if code in (2, 5, 9):
        # No GeoTIFF method: user-defined, the PROJ string in the citation.
        assert "ProjCoordTransGeoKey (Short,1): User-Defined" in keys_text
        definition = keys["PCSCitationGeoKey"]
        assert definition.startswith("+proj=" + {2: "hammer", 5: "geos", 9: "igh"}[code])
    else:
        method = {3: "GCS_WGS_84", 4: "CT_LambertConfConic_2SP", 6: "CT_LambertAzimEqualArea",
                  8: "CT_AlbersEqualArea"}[code]
        assert method in keys_text
        definition = re.search(r"PROJ\.4 Definition: (.*)", listgeo(out, "-proj4")).group(1)
    crs = pyproj.CRS(definition)
    to_geo = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)

    header, (rows, columns), tolerance = GRIDS[code]
    pixels = [(c, r) for r in range(0, rows, 4) for c in range(0, columns, 6)]
    ours = idainfo_positions(image, pixels)
    compared = gaps = 0
    for (column, row), (lon, lat) in zip(pixels, ours):
        # Pixel is area: the centre of pixel (c, r) is raster (c + 0.5, r + 0.5).
        x = tie[3] + (column + 0.5) * scale[0]
        y = tie[4] - (row + 0.5) * scale[1]
        plon, plat = to_geo.transform(x, y)
        if lat is None:  # a gap of code 9 has no position: PROJ has none there either
            assert not math.isfinite(plon)
            gaps += 1
            continue
        if code == 5:
            plon = lon_difference(plon, header["CenterLon"]) * GEOS_FACTOR + header["CenterLon"]
            plat *= GEOS_FACTOR
        assert abs(plat - lat) <= tolerance, (column, row, plat, lat)
        assert abs(lon_difference(plon, lon)) <= tolerance, (column, row, plon, lon)
        compared += 1
    assert compared > 60
    if code == 9:
        assert gaps > 0


# Deflate with one thread and with two: the same tiles, compressed on one
# thread or on several.
@pytest.mark.parametrize("compress, tiff_code, jobs",
                         [("deflate", 8, 1), ("deflate", 8, 2), ("lzw", 5, 2), ("none", 1, 2)])
def test_raw_pixels_tiles_and_tags(tmp_path, compress, tiff_code, jobs):
    # 300 x 520: tiles at the edges only partly filled.
    image = write_image(tmp_path / "in.img", 6, rows=300, columns=520)
    out = tmp_path / "out.tif"
    ida2tiff("--compress", compress, "-j", jobs, "-o", out, image)
    raw = pattern(300, 520)
    expected = np.where(raw <= 253, raw, 254)  # 255 is outside 0 .. 253
    with tifffile.TiffFile(out) as tif:
        assert len(tif.pages) == 1
        page = tif.pages[0]
        assert (page.is_tiled, page.tilewidth, page.tilelength) == (True, 256, 256)
        assert page.compression == tiff_code
        assert page.predictor == (1 if compress == "none" else 2)
        assert page.dtype == np.uint8
        np.testing.assert_array_equal(pixels(out, page), expected)
        assert page.tags[42113].value == "254"
        # The band's scale and offset, beside the header's own items.
        items = {i.get("role"): float(i.text)
                 for i in ElementTree.fromstring(page.tags[42112].value) if i.get("role")}
    img = pentrel.open(image)
    assert items["scale"] == pytest.approx(0.004, rel=1e-11)
    assert items["offset"] == pytest.approx(-0.2, rel=1e-11)
    # A reader's physical values are ours.
    valid = expected != 254
    np.testing.assert_allclose((expected * items["scale"] + items["offset"])[valid],
                               img.physical(dtype=np.float64)[valid], rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("compress", ["deflate", "lzw", "none"])
def test_physical_values_as_float32_with_nan_for_missing(tmp_path, compress):
    image = write_image(tmp_path / "in.img", 6, rows=300, columns=270)
    out = tmp_path / "out.tif"
    ida2tiff("--values", "physical", "--compress", compress, "-o", out, image)
    physical = pentrel.open(image).physical()
    with tifffile.TiffFile(out) as tif:
        page = tif.pages[0]
        assert page.dtype == np.float32
        assert page.tags[42113].value == "nan"
        # No scale or offset: the values are physical already.
        roles = [i.get("role") for i in ElementTree.fromstring(page.tags[42112].value)]
        assert roles == [None] * 19
        assert page.predictor == (1 if compress == "none" else 3)
        np.testing.assert_array_equal(pixels(out, page), physical.astype(np.float32))
    assert np.isnan(physical).any()


def test_cloud_optimized_layout_and_overviews(tmp_path):
    image = write_image(tmp_path / "in.img", 6, rows=700, columns=1100)
    out = tmp_path / "out.tif"
    ida2tiff("--cog", "-o", out, image)
    raw = pattern(700, 1100)
    full = np.where(raw <= 253, raw, 254)
    with tifffile.TiffFile(out) as tif:
        pages = list(tif.pages)
        # Halved down to the first level that fits one tile: 1100 -> 550 -> 275 -> 138.
        assert [p.shape for p in pages] == [(700, 1100), (350, 550), (175, 275), (88, 138)]
        assert [p.subfiletype for p in pages] == [0, 1, 1, 1]
        first_tile = min(min(p.dataoffsets) for p in pages)
        assert max(p.offset for p in pages) < first_tile
        # The smallest overview's tiles come first, the full image's last.
        starts = [min(p.dataoffsets) for p in pages]
        assert starts == sorted(starts, reverse=True)
        for level, page in enumerate(pages):
            f = 2 ** level
            rows = np.minimum(np.arange(page.shape[0]) * f + f // 2, 699) if f > 1 else slice(None)
            cols = np.minimum(np.arange(page.shape[1]) * f + f // 2, 1099) if f > 1 else slice(None)
            # Nearest neighbour: every pixel is one of the image's, missing stays missing.
            np.testing.assert_array_equal(page.asarray(), full[rows][:, cols])
            assert page.tags[42113].value == "254"


def strile_arrays(path):
    """Where each directory of a classic little-endian TIFF keeps its tile
    offsets (324) and byte counts (325), read from the file's own structure:
    for each directory, its offset and (start, end) of each array's bytes
    (the entry itself where the values fit in it), and the tile offsets."""
    data = Path(path).read_bytes()
    assert data[:4] == b"II*\0"
    (ifd,) = struct.unpack_from("<I", data, 4)
    directories = []
    while ifd:
        (count,) = struct.unpack_from("<H", data, ifd)
        arrays, tiles = {}, None
        for i in range(count):
            entry = ifd + 2 + 12 * i
            tag, kind, n, value = struct.unpack_from("<HHII", data, entry)
            if tag in (324, 325):
                assert kind == 4  # LONG
                start = entry + 8 if n == 1 else value
                arrays[tag] = (start, start + 4 * n)
                if tag == 324:
                    tiles = [value] if n == 1 else list(struct.unpack_from(f"<{n}I", data, value))
        directories.append((ifd, arrays, tiles))
        (ifd,) = struct.unpack_from("<I", data, ifd + 2 + 12 * count)
    return directories


@pytest.mark.parametrize("rows, columns", [(700, 1100), (300, 2000)])
def test_cloud_optimized_index_lies_before_the_pixels(tmp_path, rows, columns):
    image = write_image(tmp_path / "in.img", 6, rows=rows, columns=columns)
    out = tmp_path / "out.tif"
    ida2tiff("--cog", "-o", out, image)
    directories = strile_arrays(out)
    first_tile = min(min(tiles) for _, _, tiles in directories)
    assert len(directories) > 2
    for ifd, arrays, _ in directories:
        assert ifd < first_tile
        assert arrays[324][1] <= first_tile and arrays[325][1] <= first_tile, (ifd, arrays)
    # tifffile reads the same places and the same tiles.
    with tifffile.TiffFile(out) as tif:
        for page, (ifd, arrays, tiles) in zip(tif.pages, directories):
            assert page.offset == ifd
            assert list(page.dataoffsets) == tiles
            for tag in (324, 325):
                assert page.tags[tag].valueoffset + 4 * page.tags[tag].count <= first_tile
        assert max(len(p.dataoffsets) for p in tif.pages) > 1
        # The tiles read back: the full level holds the image's pixels.
        raw = pattern(rows, columns)
        np.testing.assert_array_equal(tif.pages[0].asarray(), np.where(raw <= 253, raw, 254))


@pytest.mark.parametrize("args", [[], ["--cog"], ["--values", "physical"],
                                  ["--compress", "lzw", "--cog"], ["--compress", "none"]])
def test_the_bytes_do_not_depend_on_the_jobs(tmp_path, args):
    # 600 x 1100: five tiles across, three bands, overviews for the COG.
    image = write_image(tmp_path / "in.img", 6, rows=600, columns=1100)
    outputs = []
    for jobs in (1, 2, 3):
        out = tmp_path / f"out{jobs}.tif"
        ida2tiff(*args, "-j", jobs, "-o", out, image)
        outputs.append(out.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]


# Types whose missing value 0 lies inside the valid range 0 .. 255 have no
# missing pixel; type 1 (valid 2 .. 255) has, and 200 for contrast.
@pytest.mark.parametrize("image_type, missing_bytes", [(0, []), (100, []), (1, [0, 1]),
                                                       (200, [254, 255])])
def test_raw_and_physical_exports_agree_on_the_missing_pixels(tmp_path, image_type,
                                                              missing_bytes):
    image = write_image(tmp_path / "in.img", 6, rows=300, columns=520, image_type=image_type)
    raw_out, physical_out = tmp_path / "raw.tif", tmp_path / "physical.tif"
    ida2tiff("-o", raw_out, image)
    ida2tiff("--values", "physical", "--compress", "none", "-o", physical_out, image)
    source = pattern(300, 520)
    # What the reader calls missing; the bytes taken by hand.
    reader_missing = np.isnan(pentrel.open(image).physical())
    np.testing.assert_array_equal(reader_missing, np.isin(source, missing_bytes))
    with tifffile.TiffFile(raw_out) as tif:
        page = tif.pages[0]
        values = page.asarray()
        nodata = page.tags[42113].value if 42113 in page.tags else None
    raw_missing = values == int(nodata) if nodata is not None else np.zeros_like(reader_missing)
    if nodata is not None:
        assert int(nodata) in missing_bytes  # no valid byte stands for missing
    else:
        assert not missing_bytes
    with tifffile.TiffFile(physical_out) as tif:
        physical_missing = np.isnan(tif.pages[0].asarray())
    np.testing.assert_array_equal(raw_missing, reader_missing)
    np.testing.assert_array_equal(physical_missing, reader_missing)
    # The valid raw bytes are written as they are.
    np.testing.assert_array_equal(values[~reader_missing], source[~reader_missing])


def test_images_without_a_map_are_plain_tiffs_with_a_note(tmp_path):
    image = write_image(tmp_path / "in.img", 0)
    out = tmp_path / "out.tif"
    result = run(BIN / "ida2tiff", "--json", "-o", out, image)
    assert json.loads(result.stdout)["georeferenced"] is False
    assert result.stderr == (f"ida2tiff: {image}: projection code without a map: written "
                             "without a coordinate system\n")
    with tifffile.TiffFile(out) as tif:
        assert not tif.is_geotiff
        np.testing.assert_array_equal(tif.asarray(), np.where(pattern(40, 60) <= 253,
                                                              pattern(40, 60), 254))
