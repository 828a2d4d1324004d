"""tiff2ida and pentrel.from_geotiff on GeoTIFF files made here with
tifffile (never with ida2tiff, but for the round trips): the grid and the
values come back as an independent reader (pyproj, numpy) says they
should; what a file cannot give is refused naming the file; the images
ida2tiff writes come back byte for byte."""
import json
import os
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pentrel
import pyproj
import pytest
import tifffile

BIN = Path(os.environ["PENTREL_BIN"])
USAGE = "Usage: tiff2ida [OPTIONS] (-o OUT.img | --output-dir DIR) INPUT.tif..."


def run(program, *args):
    return subprocess.run([str(BIN / program), *map(str, args)], capture_output=True, text=True,
                          timeout=300)


def tiff2ida(*args):
    return run("tiff2ida", *args)


# --- GeoTIFF files written by hand ----------------------------------------------------

GEOGRAPHIC_WGS84 = [(1024, 0, 1, 2), (1025, 0, 1, 1), (2048, 0, 1, 4326), (2054, 0, 1, 9102)]


def key_directory(keys):
    """The GeoKey directory: keys (id, location, count, value), sorted."""
    keys = sorted(keys)
    return [1, 1, 0, len(keys)] + [v for key in keys for v in key]


def geotiff(path, data, *, corner, step, keys, doubles=(), ascii="", nodata=None, metadata=None,
            matrix=None, **options):
    """A GeoTIFF whose pixel (0, 0) has its outer corner at `corner`,
    pixels `step` = (x, y) wide (y counted southward)."""
    tags = []
    if matrix is None:
        tags += [(33550, "d", 3, (step[0], step[1], 0.0), True),
                 (33922, "d", 6, (0.0, 0.0, 0.0, corner[0], corner[1], 0.0), True)]
    else:
        tags += [(34264, "d", 16, tuple(matrix), True)]
    directory = key_directory(keys)
    tags.append((34735, "H", len(directory), tuple(directory), True))
    if doubles:
        tags.append((34736, "d", len(doubles), tuple(doubles), True))
    if ascii:
        tags.append((34737, "s", 0, ascii, True))
    if metadata is not None:
        tags.append((42112, "s", 0, metadata, True))
    if nodata is not None:
        tags.append((42113, "s", 0, nodata, True))
    tifffile.imwrite(path, data, extratags=tags, **options)
    return path


def centres(corner, step, columns, rows):
    """Pixel centres in the file's coordinates, by hand."""
    c, r = np.meshgrid(np.arange(columns), np.arange(rows))
    return corner[0] + (c + 0.5) * step[0], corner[1] - (r + 0.5) * step[1]


def rainfall(rows=40, columns=60):
    """Rainfall-like values in mm, 0 .. 100 exactly, a block of nodata."""
    r, c = np.mgrid[0:rows, 0:columns]
    values = (100 * np.abs(np.sin(r / 7.0) * np.cos(c / 9.0))).astype(np.float32)
    values[0, 0], values[1, 1] = 0, 100
    values[10:14, 20:26] = -9999
    return values


@pytest.fixture
def rain_tif(tmp_path):
    return geotiff(tmp_path / "rain.tif", rainfall(), corner=(-20.0, 40.0), step=(0.05, 0.05),
                   keys=GEOGRAPHIC_WGS84, nodata="-9999", tile=(16, 16), compression="zlib")


# --- a rainfall grid in EPSG:4326 --------------------------------------------------------

def test_rainfall_grid_keeps_its_grid_and_values_fitted(tmp_path, rain_tif):
    out = tmp_path / "rain.img"
    result = tiff2ida("--json", "-o", out, rain_tif)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["status"] == "written" and report["resampled"] is False
    with pentrel.open(out) as img:
        h = img.header
        assert (h["Projection"], h["Rows"], h["Columns"], h["ImageType"]) == (3, 40, 60, 200)
        # Values 0 .. 100 over 254 raw values: the round step 0.4 (0.2 is too
        # fine: 253 x 0.2 < 100), from 0.
        assert (h["Slope"], h["Intercept"]) == (pytest.approx(0.4, abs=1e-12), 0)
        values = img.physical()
        expected = rainfall()
        missing = expected == -9999
        assert np.array_equal(np.isnan(values), missing)
        assert np.max(np.abs(values[~missing] - expected[~missing])) <= 0.2 + 1e-6
        # Pixel centres where the file puts them.
        lon, lat = img.lonlat(*np.meshgrid(np.arange(60), np.arange(40)))
    x, y = centres((-20.0, 40.0), (0.05, 0.05), 60, 40)
    assert np.max(np.abs(lon - x)) < 1e-9 and np.max(np.abs(lat - y)) < 1e-9


def test_python_writes_the_same_image(tmp_path, rain_tif):
    by_program = tmp_path / "program.img"
    assert tiff2ida("-q", "-o", by_program, rain_tif).returncode == 0
    result = pentrel.from_geotiff(rain_tif, tmp_path / "python.img")
    assert result.header["Projection"] == 3 and not result.resampled and result.lost == 0
    assert result.valid == 40 * 60 - 24
    # The same bytes but the title, whose year is the day's.
    assert (tmp_path / "python.img").read_bytes()[512:] == by_program.read_bytes()[512:]


# --- integers with a scale and offset, a given scaling ----------------------------------

def test_int16_scale_and_offset_under_a_given_scaling_count_what_is_lost(tmp_path):
    stored = np.arange(-200, 1000, 10, dtype=np.int16).reshape(8, 15)
    stored[0, 0] = -32768
    metadata = ('<GDALMetadata>\n  <Item name="SCALE" sample="0" role="scale">0.01</Item>\n'
                '  <Item name="OFFSET" sample="0" role="offset">-5</Item>\n</GDALMetadata>')
    tif = geotiff(tmp_path / "temp.tif", stored, corner=(0.0, 10.0), step=(0.5, 0.5),
                  keys=GEOGRAPHIC_WGS84, nodata="-32768", metadata=metadata)
    out = tmp_path / "temp.img"
    # Physical -7 .. 4.9; slope 0.02 from -6 holds -6 .. -0.94.
    result = tiff2ida("--json", "--slope", "0.02", "--intercept", "-6", "-o", out, tif)
    assert result.returncode == 0, result.stderr
    physical = stored * 0.01 - 5
    valid = stored != -32768
    below = int(np.sum(valid & (physical < -6 - 0.01)))
    above = int(np.sum(valid & (physical > -6 + 253 * 0.02 + 0.01)))
    report = json.loads(result.stdout)
    assert report["lost"] == {"below": below, "above": above} and report["valid"] == valid.sum()
    assert result.stderr == (f"tiff2ida: {out}: {below + above} of {valid.sum()} valid pixels "
                             f"({100 * (below + above) / valid.sum():.1f} %) became missing "
                             f"({below} below, {above} above the new range)\n")
    with pentrel.open(out) as img:
        values = img.physical()
    kept = valid & (physical >= -6 - 0.01) & (physical <= -6 + 253 * 0.02 + 0.01)
    assert np.allclose(values[kept], physical[kept], atol=0.01 + 1e-9)
    assert np.isnan(values[~kept]).all()
    # Python says the same, as a Notice.
    with pytest.warns(pentrel.Notice, match="became missing"):
        in_python = pentrel.from_geotiff(tif, tmp_path / "python.img", slope=0.02, intercept=-6)
    assert (in_python.below, in_python.above, in_python.valid) == (below, above, valid.sum())


def test_like_takes_a_templates_type_and_scaling(tmp_path, rain_tif):
    template = tmp_path / "archive.img"
    pentrel.write(template, np.zeros((2, 2), np.uint8), ImageType=110, Projection=3,
                  CellWidth=1, CellHeight=1)
    out = tmp_path / "like.img"
    assert tiff2ida("-q", "--like", template, "-o", out, rain_tif).returncode == 0
    with pentrel.open(out) as img, pentrel.open(template) as t:
        for field in ("ImageType", "MinValue", "MaxValue", "MissingValue", "Slope", "Intercept"):
            assert img.header[field] == t.header[field], field


# --- bands and layouts -------------------------------------------------------------------

@pytest.mark.parametrize("layout", [dict(planarconfig="contig"), dict(planarconfig="separate"),
                                    dict(planarconfig="contig", tile=(16, 16)),
                                    dict(planarconfig="separate", tile=(16, 16))])
def test_the_band_asked_for_is_read(tmp_path, layout):
    first = np.arange(20 * 30, dtype=np.uint16).reshape(20, 30) % 200
    second = (first + 7) % 200
    data = np.stack([first, second], axis=-1 if layout["planarconfig"] == "contig" else 0)
    tif = geotiff(tmp_path / "two.tif", data, corner=(5.0, 50.0), step=(0.1, 0.1),
                  keys=GEOGRAPHIC_WGS84, photometric="minisblack", **layout)
    for band, expected in ((1, first), (2, second)):
        out = tmp_path / f"band{band}.img"
        assert tiff2ida("-q", "--band", band, "-o", out, tif).returncode == 0
        with pentrel.open(out) as img:
            assert np.array_equal(img.physical(), expected)
    result = tiff2ida("--band", 3, "-o", tmp_path / "band3.img", tif)
    assert result.returncode == 1
    assert result.stderr == f"tiff2ida: {tif}: band 3 does not exist: the file has 2 bands\n"


# --- what a file cannot give -------------------------------------------------------------

def palette(path):
    tifffile.imwrite(path, np.zeros((8, 8), np.uint8), photometric="palette",
                     colormap=np.zeros((3, 256), np.uint16))
    return path


def jpeg(path):
    plain = path.with_name("plain.tif")
    tifffile.imwrite(plain, np.zeros((16, 16, 3), np.uint8), photometric="rgb")
    subprocess.run(["tiffcp", "-c", "jpeg", str(plain), str(path)], check=True)
    return path


def rotated(path):
    # Ten degrees: x = cos·column − sin·row + 100, y = −sin·column − cos·row + 50.
    c, s = np.cos(np.radians(10)), np.sin(np.radians(10))
    return geotiff(path, np.zeros((8, 8), np.float32), corner=None, step=None,
                   keys=GEOGRAPHIC_WGS84, matrix=[c, -s, 0, 100, -s, -c, 0, 50, 0, 0, 0, 0, 0, 0, 0, 1])


def no_grid(path):
    tifffile.imwrite(path, np.zeros((8, 8), np.float32))
    return path


@pytest.mark.parametrize("make, text", [
    (palette, "a palette image (colour indexes, not values) cannot be imported"),
    (jpeg, "JPEG-compressed pixels (changed by the compression) cannot be imported"),
    (rotated, "a rotated or sheared grid cannot be imported (its transformation turns the rows)"),
    (no_grid, "no grid: the file has neither a tie point with a pixel scale nor a transformation"),
])
def test_what_cannot_be_imported_is_refused_naming_the_file(tmp_path, make, text):
    tif = make(tmp_path / "bad.tif")
    out = tmp_path / "out.img"
    out.write_bytes(b"kept")
    result = tiff2ida("-o", out, tif)
    assert result.returncode == 1
    assert result.stderr == f"tiff2ida: {tif}: {text}\n"
    assert out.read_bytes() == b"kept"
    with pytest.raises(pentrel.Error) as error:
        pentrel.from_geotiff(tif, out)
    assert error.value.text == text
    assert str(error.value) == f"{tif}: {text}"


# --- command line ----------------------------------------------------------------------

@pytest.mark.parametrize("args, what", [
    ([], "INPUT is required"),
    (["in.tif"], "-o OUT.img or --output-dir DIR is required"),
    (["-o", "a.img", "a.tif", "b.tif"], "-o names the output of one INPUT; use --output-dir"),
    (["--slope", "0.1", "-o", "a.img", "a.tif"], "--slope and --intercept go together"),
    (["--fit", "--like", "t.img", "-o", "a.img", "a.tif"], "--fit excludes --like"),
    (["--resampling", "cubic", "-o", "a.img", "a.tif"], "--resampling: cubic not in {nearest,bilinear,average,mode}"),
    (["--band", "0", "-o", "a.img", "a.tif"], "--band: Value 0 not in range 1 to 65535"),
    (["--fitt", "-o", "a.img", "a.tif"], "unknown option --fitt; did you mean --fit?"),
])
def test_usage_errors_say_what_is_wrong_and_write_nothing(tmp_path, args, what):
    result = subprocess.run([str(BIN / "tiff2ida"), *args], capture_output=True, text=True,
                            cwd=tmp_path, timeout=60)
    assert result.returncode == 2
    first, second = result.stderr.splitlines()[:2]
    assert first.startswith("tiff2ida: ") and what in first, first
    assert second.startswith(USAGE), second
    assert list(tmp_path.iterdir()) == []


def test_help_version_and_many_files_with_a_failure(tmp_path, rain_tif):
    help = tiff2ida("--help")
    assert help.returncode == 0 and help.stdout.startswith(USAGE)
    assert tiff2ida("--version").stdout.startswith("tiff2ida ")
    missing = tmp_path / "missing.tif"
    result = tiff2ida("--output-dir", tmp_path / "out", missing, rain_tif)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        f"tiff2ida: {missing}: File not found",
        "tiff2ida: 1 of 2 files written, 1 failed; no valid pixel became missing"]
    assert (tmp_path / "out" / "rain.img").exists()


# --- round trips through ida2tiff ------------------------------------------------------

GRIDS = {
    2: dict(CenterLat=30, CenterLon=20, RefColumn=30, RefRow=20, CellWidth=0.01, CellHeight=0.01),
    3: dict(CenterLat=50, CenterLon=-10, RefColumn=0, RefRow=0, CellWidth=0.25, CellHeight=0.25),
    4: dict(CenterLat=50, CenterLon=10, RefColumn=30, RefRow=20, CellWidth=25, CellHeight=25,
            Parallel1=40, Parallel2=60),
    5: dict(CenterLat=0, CenterLon=-75, RefColumn=30, RefRow=20, CellWidth=0.1, CellHeight=0.1),
    6: dict(CenterLat=52.3, CenterLon=10.1, RefColumn=30.5, RefRow=20, CellWidth=1000,
            CellHeight=1000),
    8: dict(CenterLat=23, CenterLon=-96, RefColumn=30, RefRow=20, CellWidth=50000,
            CellHeight=50000, Parallel1=29.5, Parallel2=45.5),
    9: dict(CenterLat=0, CenterLon=0, RefColumn=55, RefRow=15, CellWidth=300000, CellHeight=300000),
}
TYPES = (0, 1, 6, 10, 11, 12, 13, 14, 100, 101, 106, 110, 111, 112, 113, 114, 200)


def some_bytes(image_type, rows=40, columns=60):
    """Bytes of the type's valid range, and its missing value here and there.
    Type 200 with Decimals 0, which a reader takes as the number its scaling
    derives (2 here): the round trip keeps the 0 the file holds."""
    with_type = dict(Slope=0.004, Intercept=-0.2, Decimals=0) if image_type == 200 else {}
    probe = Path(os.environ.get("TMPDIR", "/tmp")) / f"probe-{os.getpid()}-{image_type}.img"
    pentrel.write(probe, np.zeros((1, 1), np.uint8), ImageType=image_type, **with_type)
    with pentrel.open(probe) as img:
        low, high, missing = (img.header[f] for f in ("MinValue", "MaxValue", "MissingValue"))
    probe.unlink()
    r, c = np.mgrid[0:rows, 0:columns]
    raw = (low + (r * 7 + c * 3) % (high - low + 1)).astype(np.uint8)
    raw[::9, ::11] = missing
    return raw, with_type


@pytest.mark.parametrize("code, image_type, values", [(code, 10, "raw") for code in GRIDS] +
                         [(6, t, "raw") for t in TYPES] + [(4, 200, "physical"), (9, 12, "physical")])
def test_an_image_comes_back_through_ida2tiff_byte_for_byte(tmp_path, code, image_type, values):
    raw, with_type = some_bytes(image_type)
    original = tmp_path / "original.img"
    pentrel.write(original, raw, ImageType=image_type, Projection=code, Title="Dekad 1, März 2024",
                  **GRIDS[code], **with_type)
    tif, back = tmp_path / "exported.tif", tmp_path / "back.img"
    assert run("ida2tiff", "-q", "--values", values, "-o", tif, original).returncode == 0
    result = tiff2ida("--json", "--keep-title", "-o", back, tif)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["header_from_file"] is True
    assert back.read_bytes() == original.read_bytes()


def test_without_the_written_header_the_grid_comes_from_the_keys(tmp_path):
    # A file of ida2tiff whose metadata is gone: the keys and the grid alone
    # give the same positions (PROJ through pyproj says where they are).
    original = tmp_path / "original.img"
    raw, _ = some_bytes(10)
    pentrel.write(original, raw, ImageType=10, Projection=8, **GRIDS[8])
    tif = tmp_path / "exported.tif"
    assert run("ida2tiff", "-q", "-o", tif, original).returncode == 0
    with tifffile.TiffFile(tif) as f:
        page = f.pages[0]
        tags = [(t.code, t.dtype, t.count, t.value, True) for t in page.tags.values()
                if t.code in (33550, 33922, 34735, 34736, 34737)]
        data = page.asarray()
    stripped = tmp_path / "stripped.tif"
    tifffile.imwrite(stripped, data, extratags=tags)
    back = tmp_path / "back.img"
    assert tiff2ida("-q", "-o", back, stripped).returncode == 0
    crs = pyproj.CRS("+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 "
                     "+ellps=clrk66 +units=m +no_defs")
    to_lonlat = pyproj.Transformer.from_crs(crs, "EPSG:4326", always_xy=True)
    scale, tie = tags[0][3], tags[1][3]
    x, y = centres((tie[3], tie[4]), (scale[0], scale[1]), 60, 40)
    lon, lat = to_lonlat.transform(x, y)
    with pentrel.open(back) as img:
        h = img.header
        assert (h["Projection"], h["CenterLat"], h["CenterLon"], h["Parallel1"], h["Parallel2"]) == \
               (8, 23, -96, 29.5, 45.5)
        got_lon, got_lat = img.lonlat(*np.meshgrid(np.arange(60), np.arange(40)))
        # Without its scale, offset and nodata the band is its bytes, fitted.
        assert np.max(np.abs(img.physical() - data)) <= h["Slope"] / 2 + 1e-9
    assert np.max(np.abs(got_lon - lon)) < 1e-6 and np.max(np.abs(got_lat - lat)) < 1e-6


# --- systems a projection code describes, written by other software -----------------

SPHERE = [(2048, 0, 1, 32767), (2050, 0, 1, 32767), (2056, 0, 1, 32767), (2057, 34736, 1, 0),
          (2058, 34736, 1, 1)]
PROJECTED = [(1024, 0, 1, 1), (1025, 0, 1, 1), (3072, 0, 1, 32767), (3074, 0, 1, 32767),
             (3076, 0, 1, 9001)]

FOREIGN = {
    # Lambert azimuthal on the sphere of radius 6370997 m, its figure given by its axes.
    6: (PROJECTED + SPHERE + [(3075, 0, 1, 10), (3088, 34736, 1, 2), (3089, 34736, 1, 3)],
        (6370997.0, 6370997.0, 10.0, 52.0),
        "+proj=laea +lat_0=52 +lon_0=10 +x_0=0 +y_0=0 +R=6370997 +units=m +no_defs"),
    # Lambert conformal on Clarke 1866 (GCS 4008), false origin 0.
    4: (PROJECTED + [(2048, 0, 1, 4008), (3075, 0, 1, 8), (3078, 34736, 1, 0), (3079, 34736, 1, 1),
                     (3085, 34736, 1, 2), (3084, 34736, 1, 3)],
        (40.0, 60.0, 50.0, 10.0),
        "+proj=lcc +lat_1=40 +lat_2=60 +lat_0=50 +lon_0=10 +x_0=0 +y_0=0 +ellps=clrk66 +units=m +no_defs"),
}


@pytest.mark.parametrize("code", FOREIGN)
def test_a_system_a_code_describes_keeps_the_files_grid(tmp_path, code):
    keys, doubles, definition = FOREIGN[code]
    corner, step = (-31000.0, 22000.0), (1000.0, 1000.0)
    data = np.arange(30 * 50, dtype=np.float32).reshape(30, 50) % 250
    tif = geotiff(tmp_path / "foreign.tif", data, corner=corner, step=step, keys=keys, doubles=doubles)
    out = tmp_path / "foreign.img"
    result = tiff2ida("--json", "-o", out, tif)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["resampled"] is False
    to_lonlat = pyproj.Transformer.from_crs(pyproj.CRS(definition), "EPSG:4326", always_xy=True)
    lon, lat = to_lonlat.transform(*centres(corner, step, 50, 30))
    with pentrel.open(out) as img:
        assert img.header["Projection"] == code
        assert np.array_equal(img.physical(), data)
        got_lon, got_lat = img.lonlat(*np.meshgrid(np.arange(50), np.arange(30)))
    assert np.max(np.abs(got_lon - lon)) < 1e-7 and np.max(np.abs(got_lat - lat)) < 1e-7


# --- resampling ---------------------------------------------------------------------------

UTM33 = [(1024, 0, 1, 1), (1025, 0, 1, 1), (3072, 0, 1, 32633)]


@pytest.fixture
def utm_tif(tmp_path):
    # 60 x 50 pixels of 2 km round 15 E, 48 N; integer values, so that a
    # fitted step of 1 holds them exactly.
    values = (np.arange(50 * 60).reshape(50, 60) % 200).astype(np.float32)
    values[5:8, 5:9] = -1
    corner, step = (440000.0, 5380000.0), (2000.0, 2000.0)
    tif = geotiff(tmp_path / "utm.tif", values, corner=corner, step=step, keys=UTM33, nodata="-1")
    return tif, values, corner, step


def source_positions(img, corner, step, **window):
    """Where the output's pixel centres fall among the source's pixels
    (fractional column and row from the source's outer corner)."""
    h = img.header
    lon, lat = img.lonlat(*np.meshgrid(np.arange(h["Columns"]), np.arange(h["Rows"])))
    x, y = pyproj.Transformer.from_crs("EPSG:4326", "EPSG:32633", always_xy=True).transform(lon, lat)
    return (x - corner[0]) / step[0], (corner[1] - y) / step[1]


def test_a_utm_grid_is_resampled_onto_a_latitude_longitude_grid_nearest_exactly(tmp_path, utm_tif):
    tif, values, corner, step = utm_tif
    out = tmp_path / "utm.img"
    result = tiff2ida("--json", "-o", out, tif)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout)["resampled"] is True
    with pentrel.open(out) as img:
        h = img.header
        assert h["Projection"] == 3
        # The file's resolution: 2 km is about 0.018 degree of latitude.
        assert h["CellHeight"] == pytest.approx(2000 / 111200, rel=0.01)
        got = img.physical()
        fc, fr = source_positions(img, corner, step)
    inside = (fc >= 0) & (fc < 60) & (fr >= 0) & (fr < 50)
    column = np.clip(np.floor(fc).astype(int), 0, 59)
    row = np.clip(np.floor(fr).astype(int), 0, 49)
    expected = np.where(inside, values[row, column], np.nan)
    expected[expected == -1] = np.nan
    # A centre within a hair of a pixel edge may go either way.
    sure = (np.abs(fc - np.round(fc)) > 1e-6) & (np.abs(fr - np.round(fr)) > 1e-6)
    assert inside.mean() > 0.7
    assert np.array_equal(np.isnan(got[sure]), np.isnan(expected[sure]))
    assert np.array_equal(got[sure & inside & ~np.isnan(expected)],
                          expected[sure & inside & ~np.isnan(expected)])


@pytest.mark.parametrize("method", ["nearest", "mode"])
def test_a_fit_of_resampled_bytes_is_that_of_their_values(tmp_path, utm_tif, method):
    # An 8-bit band with a scale, an offset and a nodata byte, and the same
    # physical values as floats: the output onto a template that holds only
    # part of them (a fit to the values it shows, not the band's range) is
    # the same, byte for byte; under nearest the source's value at each centre.
    _, _, corner, step = utm_tif
    r, c = np.mgrid[0:50, 0:60]
    stored = (r * 3 + c).astype(np.uint8)  # 0 .. 206; 72 .. 140 under the template
    stored[20:22, 40:44] = 255
    physical = np.where(stored == 255, -9999, 0.5 * stored - 10).astype(np.float32)
    scaled = ('<GDALMetadata><Item name="SCALE" sample="0" role="scale">0.5</Item>'
              '<Item name="OFFSET" sample="0" role="offset">-10</Item></GDALMetadata>')
    byte_tif = geotiff(tmp_path / "bytes.tif", stored, corner=corner, step=step, keys=UTM33,
                       nodata="255", metadata=scaled, tile=(16, 16))
    float_tif = geotiff(tmp_path / "floats.tif", physical, corner=corner, step=step, keys=UTM33,
                        nodata="-9999")
    template = tmp_path / "grid.img"
    pentrel.write(template, np.zeros((20, 30), np.uint8), ImageType=10, Projection=6,
                  CenterLat=48.2, CenterLon=15.4, RefColumn=15, RefRow=10, CellWidth=1500,
                  CellHeight=1500)
    outs = []
    for tif in (byte_tif, float_tif):
        outs.append(tmp_path / (tif.stem + ".img"))
        result = tiff2ida("--fit", "--grid", template, "--resampling", method, "-o", outs[-1], tif)
        assert result.returncode == 0, result.stderr
    assert outs[0].read_bytes() == outs[1].read_bytes()
    with pentrel.open(outs[0]) as img:
        got, slope = img.physical(), img.header["Slope"]
        fc, fr = source_positions(img, corner, step)
    assert np.isnan(got).any() and np.nanmax(got) - np.nanmin(got) <= 0.5 * 68
    if method == "nearest":
        picked = stored[np.floor(fr).astype(int), np.floor(fc).astype(int)]
        expected = np.where(picked == 255, np.nan, 0.5 * picked - 10)
        sure = (np.abs(fc - np.round(fc)) > 1e-6) & (np.abs(fr - np.round(fr)) > 1e-6)
        assert np.array_equal(np.isnan(got[sure]), np.isnan(expected[sure]))
        assert np.nanmax(np.abs(got[sure] - expected[sure])) <= slope / 2 + 1e-5  # float32


def test_bilinear_onto_a_templates_grid(tmp_path, utm_tif):
    tif, values, corner, step = utm_tif
    template = tmp_path / "grid.img"
    pentrel.write(template, np.zeros((30, 40), np.uint8), ImageType=10, Projection=6,
                  CenterLat=48.3, CenterLon=15.5, RefColumn=20, RefRow=15, CellWidth=1500,
                  CellHeight=1500)
    out = tmp_path / "onto.img"
    result = tiff2ida("--grid", template, "--resampling", "bilinear", "-o", out, tif)
    assert result.returncode == 0, result.stderr
    with pentrel.open(out) as img:
        assert {f: img.header[f] for f in ("Projection", "Rows", "Columns", "RefColumn", "CellWidth")} \
               == dict(Projection=6, Rows=30, Columns=40, RefColumn=20, CellWidth=1500)
        step_out = img.header["Slope"]
        got = img.physical()
        fc, fr = source_positions(img, corner, step)
    # From pixel centres: weights of the four around.
    x, y = fc - 0.5, fr - 0.5
    c0, r0 = np.floor(x).astype(int), np.floor(y).astype(int)
    inner = (c0 >= 0) & (c0 < 59) & (r0 >= 0) & (r0 < 49)
    c0, r0 = np.clip(c0, 0, 58), np.clip(r0, 0, 48)
    v = np.where(values == -1, np.nan, values).astype(float)
    a, b = x - c0, y - r0
    expected = ((1 - a) * (1 - b) * v[r0, c0] + a * (1 - b) * v[r0, c0 + 1] +
                (1 - a) * b * v[r0 + 1, c0] + a * b * v[r0 + 1, c0 + 1])
    check = inner & ~np.isnan(expected)
    assert check.sum() > 600
    assert np.nanmax(np.abs(got[check] - expected[check])) <= step_out / 2 + 1e-6
