"""Writing, opening and reading images: header fields, raw bytes, physical
values and positions."""
import os
import math
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import pentrel
from conftest import TYPE_RANGES, idainfo_json, mkida, real48, real48_value

GEO = dict(CenterLat=52.25, CenterLon=-10.1, RefColumn=1.5, RefRow=0.5, CellWidth=0.01,
           CellHeight=0.02, Parallel1=35.0, Parallel2=65.0)


def test_write_then_open_gives_the_fields_and_pixels(tmp_path):
    path = tmp_path / "a.img"
    raw = numpy.arange(3 * 4, dtype=numpy.uint8).reshape(3, 4) * 20
    pentrel.write(path, raw, ImageType=10, Projection=3, Title="Lake survey", **GEO)

    data = path.read_bytes()
    assert len(data) == 512 + 12
    assert data[22] == 10 and data[23] == 3
    assert data[30:34] == bytes([3, 0, 4, 0])
    assert data[38:118] == b"Lake survey".ljust(80)
    offsets = dict(CenterLat=120, CenterLon=126, RefColumn=132, RefRow=138, CellWidth=144,
                   CellHeight=150, Parallel1=156, Parallel2=162)
    for name, at in offsets.items():
        assert data[at:at + 6] == real48(GEO[name]), name
    # Type 10's own scaling: 0..253, missing 254, slope 1, intercept 0, 0 decimals.
    assert data[168:171] == bytes([0, 253, 254])
    assert data[171:183] == real48(1.0) + real48(0.0)
    assert data[183] == 0
    assert data[512:] == raw.tobytes()

    with pentrel.open(path) as img:
        assert img.valid
        h = img.header
        assert (h["ImageType"], h["Projection"], h["Rows"], h["Columns"]) == (10, 3, 3, 4)
        assert h["Title"] == "Lake survey"
        for name in offsets:
            assert h[name] == real48_value(GEO[name]), name
        assert (h["MinValue"], h["MaxValue"], h["MissingValue"]) == (0, 253, 254)
        assert img.shape == (3, 4)
        numpy.testing.assert_array_equal(img.raw(), raw)
        # Latitude/longitude grid: CenterLat + (RefRow - row) * CellHeight.
        assert img.extent.lat_range == pytest.approx((52.25 - 1.5 * 0.02, 52.25 + 0.5 * 0.02))
        assert img.extent.lon_range == pytest.approx((-10.1 - 1.5 * 0.01, -10.1 + 1.5 * 0.01))
        with pytest.raises(TypeError):
            img.header["Rows"] = 5


def test_type_200_keeps_its_scaling(tmp_path):
    path = tmp_path / "t200.img"
    raw = numpy.array([[0, 1, 253, 254, 255]], dtype=numpy.uint8)
    pentrel.write(path, raw, ImageType=200, Slope=0.004, Intercept=-0.2)
    with pentrel.open(path) as img:
        slope, intercept = real48_value(0.004), real48_value(-0.2)
        assert img.header["Slope"] == slope and img.header["Intercept"] == intercept
        assert img.header["Decimals"] == 2  # derived: 253 x 0.004 = 1.012 lies in (0.5, 5]
        values = img.physical(numpy.float64)
        numpy.testing.assert_allclose(values[0, :3], [-0.2, -0.196, -0.2 + 253 * 0.004], rtol=1e-12)
        assert numpy.isnan(values[0, 3:]).all()


def test_header_of_other_types_holds_their_own_scaling(tmp_path):
    path = tmp_path / "t6.img"
    pentrel.write(path, numpy.zeros((1, 1), numpy.uint8), ImageType=6, Slope=0.01, Intercept=-1, Decimals=2)
    with pentrel.open(path) as img:
        assert img.header["Slope"] == 0.0100000000000051159076974727213382720947265625
        assert img.header["Intercept"] == -1.0


@pytest.mark.parametrize("image_type", sorted(TYPE_RANGES))
def test_physical_values_are_those_of_read_row(tmp_path, image_type):
    path = tmp_path / f"type{image_type}.img"
    ramp = numpy.arange(512, dtype=numpy.uint16).reshape(2, 256).astype(numpy.uint8)
    scaling = dict(Slope=-0.75, Intercept=12.5) if image_type == 200 else {}
    pentrel.write(path, ramp, ImageType=image_type, **scaling)
    low, high, _ = TYPE_RANGES[image_type]
    valid = (numpy.arange(256) >= low) & (numpy.arange(256) <= high)
    with pentrel.open(path) as img:
        wide = img.physical(numpy.float64)
        narrow = img.physical()
        assert wide.dtype == numpy.float64 and narrow.dtype == numpy.float32
        for row in range(2):
            component = img._read_row(row)
            numpy.testing.assert_array_equal(wide[row][valid], component[valid])
            assert (component[~valid] == -1.0).all()
            assert numpy.isnan(wide[row][~valid]).all()
        numpy.testing.assert_array_equal(narrow, wide.astype(numpy.float32))


@pytest.mark.parametrize("image_type, raw, expected", [
    (6, 152, 0.52), (1, 100, 100 / 256 - 0.3203125), (11, 10, 43.0), (100, 0, -256.0),
    (114, 0, -0.768000000000029), (114, 250, 0.732), (12, 253, 1.018),
])
def test_physical_values_by_hand(tmp_path, image_type, raw, expected):
    path = tmp_path / "one.img"
    pentrel.write(path, numpy.full((1, 1), raw, numpy.uint8), ImageType=image_type)
    with pentrel.open(path) as img:
        assert img.physical(numpy.float64)[0, 0] == pytest.approx(expected, abs=1e-9)


PROJECTIONS = [2, 3, 4, 5, 6, 8, 9]


@pytest.mark.parametrize("projection", PROJECTIONS)
def test_lonlat_matches_idainfo(tmp_path, projection):
    path = mkida(tmp_path / "p.img", projection=projection, rows=30, columns=40)
    positions = [(0, 0), (39, 29), (19.5, 14.5), (7.25, 3.75), (-1, 5), (3, -0.5), (250, 400)]
    with pentrel.open(path) as img:
        lon, lat = img.lonlat([c for c, _ in positions], [r for _, r in positions])
    expected = idainfo_json(path, positions)["pixels"]
    for i, pixel in enumerate(expected):
        want_lon = math.nan if pixel["lon"] is None else pixel["lon"]
        want_lat = math.nan if pixel["lat"] is None else pixel["lat"]
        assert lon[i] == want_lon or (math.isnan(lon[i]) and math.isnan(want_lon)), positions[i]
        assert lat[i] == want_lat or (math.isnan(lat[i]) and math.isnan(want_lat)), positions[i]


def test_lonlat_marks_positions_without_a_place(tmp_path):
    # Goode homolosine, 1000 m cells: a row 6000 km south of the origin
    # crosses the gaps between the southern lobes.
    goode = mkida(tmp_path / "goode.img", projection=9, rows=30, columns=40)
    columns = numpy.arange(0, 30000, 500, dtype=float)
    rows = numpy.full_like(columns, 6014.5)
    with pentrel.open(goode) as img:
        lon_m, lat_m = img.lonlat(columns, rows, markers=True)
        lon, lat = img.lonlat(columns, rows)
        gap = (lon_m == -9999) & (lat_m == -9999)
        assert gap.any() and (~gap).any()
        assert numpy.isnan(lon[gap]).all() and numpy.isnan(lat[gap]).all()
        numpy.testing.assert_array_equal(lon[~gap], lon_m[~gap])
        # Negative positions: the component's (-1, -1), NaN by default.
        assert img.lonlat(-1, 3, markers=True) == (-1, -1)
        assert all(math.isnan(v) for v in img.lonlat(-1, 3))
        # Broadcasting: one row for many columns.
        lon_b, _ = img.lonlat(columns[:, None], numpy.array([0.0, 6014.5]))
        assert lon_b.shape == (len(columns), 2)
    expected = idainfo_json(goode, list(zip(columns[gap][:3], rows[gap][:3])))["pixels"]
    assert [(p["lon"], p["lat"], p["no_position"]) for p in expected] == \
        [(None, None, "between the lobes of the map")] * len(expected)

    # Lambert azimuthal equal-area beyond its reach (more than two earth
    # radii from the origin): no position, with or without markers.
    lamaz = mkida(tmp_path / "lamaz.img", projection=6, rows=30, columns=40)
    with pentrel.open(lamaz) as img:
        lon, lat = img.lonlat([20.0, 20.0 + 13000], [15.0, 15.0], markers=True)
    assert not math.isnan(lon[0]) and math.isnan(lon[1]) and math.isnan(lat[1])


# Our geostationary degrees are 1/0.0174532 of a radian: PROJ's angles,
# relative to the sub-satellite point, times this factor are ours.
GEOS_FACTOR = (math.pi / 180) / 0.0174532


def test_geostationary_pixels_in_space_have_no_position(tmp_path):
    pyproj = pytest.importorskip("pyproj", reason="pyproj (Debian's python3-pyproj) is not installed")
    # 0.2 degree viewing angles from -12 to 12 east-west and -10 to 10
    # north-south: the disk's limb (8.70 and 8.67 degrees) lies inside the
    # image, the corners and the ends of the middle row see space, and the
    # top rows' lines of sight pass the pole.
    rows, columns = 101, 121
    path = tmp_path / "geos.img"
    pentrel.write(path, numpy.zeros((rows, columns), numpy.uint8), ImageType=10, Projection=5,
                  CenterLat=0, CenterLon=-75, RefColumn=60, RefRow=50, CellWidth=0.2,
                  CellHeight=0.2)
    # PROJ's view: map metres are the viewing angle in radians of 0.0174532
    # per degree times the height above the surface; infinity off the disk.
    crs = pyproj.CRS("+proj=geos +h=35785845 +a=6378155 +b=6356751.8 +lon_0=-75")
    to_geo = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)
    c, r = numpy.meshgrid(numpy.arange(columns), numpy.arange(rows))
    metres = 0.0174532 * 35785845 * 0.2
    plon, plat = to_geo.transform((c - 60) * metres, (50 - r) * metres)
    space = ~numpy.isfinite(plon)
    assert 0.2 < space.mean() < 0.6
    plon = (plon + 75) * GEOS_FACTOR - 75
    plat = plat * GEOS_FACTOR
    with pentrel.open(path) as img:
        lon, lat = img.lonlat(window=(slice(None), slice(None)))
        extent = img.extent
    # No position exactly where PROJ has none; PROJ's position elsewhere
    # (to 2e-3 degree: the short constants tell most at the limb).
    numpy.testing.assert_array_equal(numpy.isnan(lon), space)
    numpy.testing.assert_array_equal(numpy.isnan(lat), space)
    numpy.testing.assert_allclose(lon[~space], plon[~space], atol=2e-3)
    numpy.testing.assert_allclose(lat[~space], plat[~space], atol=2e-3)
    # The xarray engine's positions: the same, no block failing.
    xarray = pytest.importorskip("xarray")
    with xarray.open_dataset(path, engine="pentrel", lonlat=True) as ds:
        numpy.testing.assert_array_equal(ds.lon.values, lon)
        numpy.testing.assert_array_equal(ds.lat.values, lat)
    # idainfo: "no position" and null for a pixel in space.
    report = idainfo_json(path, [(0, 0), (60, 50)])
    assert report["pixels"][0]["lon"] is None and report["pixels"][0]["lat"] is None
    assert report["pixels"][0]["no_position"] == "beyond the projection's reach"
    assert report["pixels"][1]["lon"] == pytest.approx(-75) and report["pixels"][1]["lat"] == 0
    # The extent covers the pixels with positions: the box of PROJ's
    # positions of the first and the last such pixel of every row.
    ends = [(row, numpy.flatnonzero(~space[row])[[0, -1]]) for row in range(rows)
            if (~space[row]).any()]
    lons = [plon[row, e] for row, e in ends]
    lats = [plat[row, e] for row, e in ends]
    assert extent is not None and report["extent_error"] is None
    assert extent.lon_range == pytest.approx((numpy.min(lons), numpy.max(lons)), abs=2e-3)
    assert extent.lat_range == pytest.approx((numpy.min(lats), numpy.max(lats)), abs=2e-3)
    # Pixel size: the middle row's ends with a position, along the equator,
    # (lon east - lon west) x 40000 / 360 km over the columns between them.
    west, east = numpy.flatnonzero(~space[50])[[0, -1]]
    assert extent.pixel_size_km == pytest.approx(
        (plon[50, east] - plon[50, west]) * 40000 / 360 / (east - west), rel=1e-4)


def test_no_projection_has_no_extent_and_no_position(tmp_path, capfd):
    path = mkida(tmp_path / "plain.img", projection=0, rows=3, columns=4)
    with pentrel.open(path) as img:
        assert img.extent is None and img.extent_error is None
        assert all(math.isnan(v) for v in img.lonlat(1, 1))
        assert img.lonlat(1, 1, markers=True) == (0, 0)
    # Beyond the reach of projection 6: NaN, and nothing on the terminal.
    lamaz = mkida(tmp_path / "lamaz.img", projection=6, rows=30, columns=40)
    capfd.readouterr()
    with pentrel.open(lamaz) as img:
        assert math.isnan(img.lonlat(20.0 + 13000, 15.0)[0])
    assert capfd.readouterr() == ("", "")
    assert idainfo_json(path, [(1, 1)])["pixels"][0]["no_position"] == "no projection"


def test_mkida_image_reads_as_idainfo_shows_it(tmp_path):
    path = mkida(tmp_path / "n.img", rows=50, columns=60)
    info = idainfo_json(path)
    with pentrel.open(path) as img:
        assert dict(img.header) == info["header"]
        extent = info["extent"]
        assert img.extent == (extent["PixelSizeKm"], (extent["MinLon"], extent["MaxLon"]),
                              (extent["MinLat"], extent["MaxLat"]))
        raw = img.raw()
        values = img.physical()
    assert raw.shape == (50, 60)
    assert numpy.isnan(values).sum() == (raw < 2).sum()  # type 6: 0 and 1 are missing


def test_readme_example_runs(tmp_path):
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    start = readme.index("# ndvi_mean.py")
    script = tmp_path / "ndvi_mean.py"
    script.write_text(readme[start:readme.index("```", start)])
    image = mkida(tmp_path / "ndvi.img", type=200, slope=0.01, intercept=-1, rows=30, columns=40)
    out = subprocess.run([sys.executable, str(script), image], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    # The mean by hand: raw values 0..253 are valid, raw x 0.01 - 1.
    raw = numpy.frombuffer(Path(image).read_bytes()[512:], numpy.uint8)
    valid = raw[raw <= 253].astype(float)
    assert f"mean NDVI {numpy.mean(valid * 0.01 - 1):.4f} over {valid.size} of 1200 pixels" in out
    # The grid's middle lies on the origin, 52 N 10 E.
    assert "centre at 10.0000 E, 52.0000 N" in out


def test_type_stub_describes_the_package():
    import ast
    import inspect
    stub = ast.parse((Path(pentrel.__file__).parent / "__init__.pyi").read_text())
    names = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert set(pentrel.__all__) - {"__version__"} <= names
    image = next(node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "Image")
    stubbed = {node.name for node in image.body if isinstance(node, ast.FunctionDef)}
    public = {name for name, _ in inspect.getmembers(pentrel.Image) if not name.startswith("_")}
    assert public <= stubbed
    for name in ("open", "rescale", "write"):
        stub_function = next(node for node in stub.body if isinstance(node, ast.FunctionDef) and node.name == name)
        stub_parameters = [a.arg for a in stub_function.args.args + stub_function.args.kwonlyargs]
        assert stub_parameters == list(inspect.signature(getattr(pentrel, name)).parameters), name


def test_physical_of_a_large_image_is_read_row_value_for_value(tmp_path):
    # Over 16 Mi pixels: read and mapped by several threads, block by block.
    raw = numpy.random.default_rng(7).integers(0, 256, size=(4100, 4100), dtype=numpy.uint8)
    pentrel.write(tmp_path / "large.img", raw, ImageType=113)
    pentrel.write(tmp_path / "ramp.img", numpy.arange(256, dtype=numpy.uint8)[None, :], ImageType=113)
    with pentrel.open(tmp_path / "ramp.img") as ramp:
        table = ramp._read_row(0)
    table[:2] = table[254:] = numpy.nan  # type 113: valid 2..253
    with pentrel.open(tmp_path / "large.img") as img:
        numpy.testing.assert_array_equal(img.physical(numpy.float64), table[raw])
        numpy.testing.assert_array_equal(img.raw(), raw)


def test_the_package_loads_without_numpy(tmp_path):
    # An interpreter without numpy can still import the package, ask its
    # version and convert with plain numbers (a bool is no number here);
    # numpy is needed only once arrays are asked for.
    code = ("import sys, warnings; sys.modules['numpy'] = None; import pentrel; "
            "print(pentrel.__version__); warnings.simplefilter('ignore'); "
            "print(pentrel.rescale(sys.argv[1], sys.argv[2], 0.5, 1).output_type)\n"
            "try: pentrel.rescale(sys.argv[1], sys.argv[2], True, 1)\n"
            "except TypeError as e: print(e)")
    source = tmp_path / "in.img"
    pentrel.write(source, numpy.arange(12, dtype=numpy.uint8).reshape(3, 4), ImageType=6)
    run = subprocess.run([sys.executable, "-c", code, str(source), str(tmp_path / "o.img")],
                         capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        pentrel.__version__, "200", "slope and intercept must be numbers or number texts, not bool"]
