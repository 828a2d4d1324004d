"""The xarray engine "pentrel": the Dataset of an image, its lazy reads, the
CF packing of the raw bytes, the CF grid mapping and axes, lon/lat by block
on request, many files with Dask."""
import resource
import warnings

import numpy
import pytest

import pentrel
from conftest import damaged_images, mkida

xarray = pytest.importorskip("xarray", reason="xarray (Debian's python3-xarray) is not installed")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("x")
    return {
        "type 6": mkida(folder / "t6.img", rows=40, columns=30, missing_fraction=0.1, projection=6),
        "type 10 random": mkida(folder / "t10.img", type=10, pattern="random", rows=25, columns=31),
        "type 200": mkida(folder / "t200.img", type=200, slope=0.004, intercept=-0.1, rows=20,
                          columns=22, pattern="random", projection=3),
    }


def test_the_engine_is_found_by_name_and_gives_the_image(images):
    path = images["type 6"]
    with xarray.open_dataset(path, engine="pentrel") as plain:
        # x, y and spatial_ref, as other raster engines give; lon/lat on request.
        assert set(plain.coords) == {"x", "y", "spatial_ref"}
    with xarray.open_dataset(path, engine="pentrel", lonlat=True) as ds, pentrel.open(path) as img:
        assert set(ds.coords) == {"x", "y", "spatial_ref", "lon", "lat"}
        assert ds.value.dims == ("y", "x") and ds.value.dtype == numpy.float32
        numpy.testing.assert_array_equal(ds.value.values, img.physical())
        assert dict(ds.attrs) == dict(img.header)
        h = img.header
        # Pixel centres on the projection's plane, by hand: (column - RefColumn) x CellWidth,
        # (RefRow - row) x CellHeight.
        numpy.testing.assert_allclose(ds.x.values, [(c - h["RefColumn"]) * h["CellWidth"] for c in range(30)])
        numpy.testing.assert_allclose(ds.y.values, [(h["RefRow"] - r) * h["CellHeight"] for r in range(40)])
        assert ds.x.attrs["units"] == "m"  # Lambert azimuthal equal-area: metres
        numpy.testing.assert_array_equal(ds.lon[3:6, 7:9].values, img.lonlat(*numpy.meshgrid(range(7, 9), range(3, 6)))[0])
        rows, columns = numpy.mgrid[0:40, 0:30]
        numpy.testing.assert_array_equal(ds.lat.values, img.lonlat(columns, rows)[1])


def test_only_the_block_asked_for_is_read(images, monkeypatch):
    asked = []
    physical = pentrel.Image.physical

    def recording(self, dtype="float32", window=None):
        asked.append(window)
        return physical(self, dtype, window=window)

    monkeypatch.setattr(pentrel.Image, "physical", recording)
    with xarray.open_dataset(images["type 6"], engine="pentrel") as ds:
        assert asked == []
        block = ds.value[10:12, 3:5].values
        assert len(asked) == 1
        rows, columns = asked[0]
        assert (rows.start, rows.stop, columns.start, columns.stop) == (10, 12, 3, 5)
        with pentrel.open(images["type 6"]) as img:
            numpy.testing.assert_array_equal(block, img.physical()[10:12, 3:5])


@pytest.mark.parametrize("name", ["type 6", "type 10 random", "type 200"])
def test_raw_bytes_with_cf_attributes_decode_to_the_physical_values(images, name):
    path = images[name]
    with xarray.open_dataset(path, engine="pentrel", mask_and_scale=False) as raw, \
            pentrel.open(path) as img:
        assert raw.value.dtype == numpy.uint8
        numpy.testing.assert_array_equal(raw.value.values, img.raw())
        h = img.header
        a = raw.value.attrs
        assert (a["scale_factor"], a["add_offset"]) == (h["Slope"], h["Intercept"])
        assert list(a["valid_range"]) == [h["MinValue"], h["MaxValue"]]
        assert a["_FillValue"] == h["MissingValue"]
        with warnings.catch_warnings():
            # Several bytes stand for a missing pixel, which xarray mentions.
            warnings.filterwarnings("ignore", "variable 'value' has multiple fill values")
            decoded = xarray.decode_cf(raw).value.values
        physical = img.physical()
        numpy.testing.assert_array_equal(numpy.isnan(decoded), numpy.isnan(physical))
        numpy.testing.assert_allclose(decoded, physical, rtol=1e-6, atol=1e-7)


def test_positions_of_the_largest_image_are_computed_by_block(tmp_path):
    # A 32767 x 32767 image whose pixels are a hole in the file: lon and lat
    # of it in memory would take 16 GiB.
    path = tmp_path / "largest.img"
    pentrel.write(path, numpy.zeros((1, 1), numpy.uint8), ImageType=10, Projection=3,
                  CenterLat=50, CenterLon=5, RefColumn=16383, RefRow=16383, CellWidth=0.001,
                  CellHeight=0.001)
    with open(path, "r+b") as f:
        f.seek(30)
        f.write((32767).to_bytes(2, "little") * 2)  # Rows, Columns
        f.truncate(512 + 32767 * 32767)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with xarray.open_dataset(path, engine="pentrel", lonlat=True) as ds:
        assert ds.lon.shape == (32767, 32767)
        corner = ds.lon[-2:, -2:].values, ds.lat[-2:, -2:].values
        middle = ds.value[16383, 16380:16386].values
    grown_mib = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
    # Latitude/longitude grid: CenterLon + (column - RefColumn) x CellWidth, by hand.
    numpy.testing.assert_allclose(corner[0], [[5 + 16382 * 0.001, 5 + 16383 * 0.001]] * 2)
    numpy.testing.assert_allclose(corner[1], [[50 - 16382 * 0.001] * 2, [50 - 16383 * 0.001] * 2])
    numpy.testing.assert_array_equal(middle, numpy.zeros(6, numpy.float32))
    assert grown_mib < 200


def test_the_engine_opens_only_images(tmp_path, images):
    entry = pentrel.xarray_backend.PentrelBackendEntrypoint()
    assert entry.guess_can_open(images["type 6"])
    (tmp_path / "short.img").write_bytes(open(images["type 6"], "rb").read()[:-1])
    (tmp_path / "t6.nc").write_bytes(open(images["type 6"], "rb").read())
    for other in ("short.img", "t6.nc", "missing.img"):
        assert not entry.guess_can_open(tmp_path / other)
    with pytest.raises(pentrel.MissingFileError) as missing:
        xarray.open_dataset(tmp_path / "missing.img", engine="pentrel")
    assert missing.value.text == "File not found"
    (tmp_path / "bad.img").write_bytes(bytes(22) + bytes([7]) + bytes(489))
    with pytest.raises(pentrel.Error, match="No valid image attached"):
        xarray.open_dataset(tmp_path / "bad.img", engine="pentrel")
    # A damaged image, with the reason idainfo --check gives.
    for path, reason in damaged_images(tmp_path):
        with pytest.raises(pentrel.InvalidImageError) as damaged:
            xarray.open_dataset(path, engine="pentrel")
        assert (damaged.value.text, damaged.value.filename) == (reason, str(path))


def test_open_mfdataset_stacks_the_images_in_time(tmp_path):
    dask = pytest.importorskip("dask", reason="Dask (Debian's python3-dask) is not installed")
    paths = [mkida(tmp_path / f"d{i}.img", type=200, slope=0.01, intercept=-1, rows=50, columns=40,
                   pattern="random", seed=i + 1) for i in range(4)]
    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time",
                               chunks={"y": 20}, coords="minimal", compat="override") as ds:
        assert isinstance(ds.value.data, dask.array.Array)
        assert ds.value.shape == (4, 50, 40) and ds.value.data.chunks[1] == (20, 20, 10)
        mean = float(ds.value.mean().compute())
    stack = numpy.stack([numpy.fromfile(p, numpy.uint8, offset=512).reshape(50, 40) for p in paths])
    valid = stack <= 253  # type 200: 0..253 valid
    assert mean == pytest.approx(numpy.mean(stack[valid] * 0.01 - 1), rel=1e-5)


def test_the_readme_archive_mean_runs(tmp_path):
    import subprocess
    import sys
    from pathlib import Path

    pytest.importorskip("dask", reason="Dask (Debian's python3-dask) is not installed")
    readme = (Path(__file__).resolve().parents[2] / "README.md").read_text()
    start = readme.index("```python", readme.index("An archive's mean over a time series")) + len("```python")
    code = readme[start:readme.index("```", start)].strip()
    assert len(code.splitlines()) == 5
    (tmp_path / "archive").mkdir()
    paths = [mkida(tmp_path / "archive" / f"ndvi_{i}.img", type=200, slope=0.01, intercept=-1,
                   rows=30, columns=40, pattern="random", seed=i + 1) for i in range(3)]
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                         timeout=120, check=True).stdout
    raw = numpy.concatenate([numpy.fromfile(p, numpy.uint8, offset=512) for p in paths])
    assert float(out) == pytest.approx(numpy.mean(raw[raw <= 253] * 0.01 - 1), rel=1e-5)


def image_with_a_system(tmp_path, projection, rows, columns):
    """pyproj, and an image of `projection` with its coordinate system; skips
    where pyproj is missing or the build gives images no system."""
    pyproj = pytest.importorskip("pyproj", reason="pyproj (Debian's python3-pyproj) is not installed")
    path = mkida(tmp_path / "p.img", projection=projection, rows=rows, columns=columns)
    with pentrel.open(path) as img:
        crs = getattr(img, "crs", None)
    if crs is None:
        pytest.skip("this build gives images no coordinate system")
    return pyproj, path, crs


# Degrees: the Lambert conic's latitude iteration stops at a change below
# 1e-5 rad (about 2e-6 degree left); the geostationary view's own inverse
# differs from PROJ's by up to 5e-5 degree on small grids.
TOLERANCE = {4: 2e-6, 5: 5e-5}


@pytest.mark.parametrize("projection", [2, 3, 4, 5, 6, 8, 9])
def test_x_y_in_the_coordinate_system_give_the_pixels_positions(tmp_path, projection):
    # PROJ itself, from spatial_ref's system back to longitude and latitude
    # on its own datum, puts each pixel centre where the image's projection does.
    pyproj, path, _ = image_with_a_system(tmp_path, projection, rows=21, columns=17)
    with xarray.open_dataset(path, engine="pentrel", lonlat=True) as ds:
        crs = pyproj.CRS.from_wkt(ds.spatial_ref.attrs["crs_wkt"])
        assert ds.value.attrs["grid_mapping"] == "spatial_ref"
        to_lonlat = pyproj.Transformer.from_crs(crs, crs.geodetic_crs, always_xy=True)
        x, y = numpy.meshgrid(ds.x.values, ds.y.values)
        lon, lat = to_lonlat.transform(x, y)
        valid = numpy.isfinite(ds.lon.values)
        assert valid.any()
        tolerance = TOLERANCE.get(projection, 1e-6)
        numpy.testing.assert_allclose(lon[valid], ds.lon.values[valid], rtol=0, atol=tolerance)
        numpy.testing.assert_allclose(lat[valid], ds.lat.values[valid], rtol=0, atol=tolerance)


def test_the_usual_open_mfdataset_call_computes_no_positions(tmp_path, monkeypatch):
    # xarray's default coords="different" compares every coordinate of the
    # files: positions are no coordinate unless asked for, so none is computed.
    pytest.importorskip("dask", reason="Dask (Debian's python3-dask) is not installed")
    paths = [mkida(tmp_path / f"u{i}.img", rows=30, columns=20, pattern="random", seed=i + 1)
             for i in range(3)]

    def refuse(*args, **kwargs):
        raise AssertionError("positions were computed")

    monkeypatch.setattr(pentrel.Image, "lonlat", refuse)
    with xarray.open_mfdataset(paths, engine="pentrel", combine="nested", concat_dim="time") as ds:
        assert set(ds.coords) == {"x", "y", "spatial_ref"}
        values = ds.value.values
    expected = []
    for path in paths:
        with pentrel.open(path) as img:
            expected.append(img.physical())
    numpy.testing.assert_array_equal(values, numpy.stack(expected))


def test_a_code_without_a_map_gives_x_and_y_on_the_images_own_plane(tmp_path):
    path = mkida(tmp_path / "p0.img", projection=0, rows=4, columns=3)
    with xarray.open_dataset(path, engine="pentrel") as ds, pentrel.open(path) as img:
        h = img.header
        assert set(ds.coords) == {"x", "y"} and "grid_mapping" not in ds.value.attrs
        numpy.testing.assert_allclose(ds.x.values, [(c - h["RefColumn"]) * h["CellWidth"] for c in range(3)])
        numpy.testing.assert_allclose(ds.y.values, [(h["RefRow"] - r) * h["CellHeight"] for r in range(4)])
        assert "units" not in ds.x.attrs and "units" not in ds.y.attrs


# CF's grid_mapping_name for each projection code, from the CF conventions'
# appendix on grid mappings; None where CF names no such projection.
CF_NAMES = {2: None, 3: "latitude_longitude", 4: "lambert_conformal_conic", 5: "geostationary",
            6: "lambert_azimuthal_equal_area", 8: "albers_conical_equal_area", 9: None}
# Units of x and y: degrees of longitude and latitude on the latitude/longitude
# grid, metres on every projected map (codes 2, 4 and 5 converted to them).
UNITS = {3: ("degrees_east", "degrees_north")}


@pytest.mark.parametrize("projection", sorted(CF_NAMES))
def test_grid_mapping_and_axes_are_the_ones_pyproj_gives(tmp_path, projection):
    pyproj, path, crs = image_with_a_system(tmp_path, projection, rows=9, columns=7)
    with xarray.open_dataset(path, engine="pentrel") as ds:
        mapping = dict(ds.spatial_ref.attrs)
        axes = ds.x.attrs, ds.y.attrs
        x, y = numpy.meshgrid(ds.x.values, ds.y.values)
    mapping.pop("crs_wkt")
    system = pyproj.CRS(crs.proj)
    # The axes' standard names as pyproj reads the system's axes, in its units.
    for ours, theirs, units in zip(axes, system.cs_to_cf(), UNITS.get(projection, ("m", "m"))):
        assert (ours["standard_name"], ours["units"]) == (theirs["standard_name"], units)
    assert mapping.get("grid_mapping_name") == CF_NAMES[projection]
    if CF_NAMES[projection] is None:
        assert mapping == {}
        return

    def agree(attrs):
        for key, value in mapping.items():
            if key == "earth_radius":  # a sphere: both axes that radius
                assert attrs["semi_major_axis"] == attrs["semi_minor_axis"] == pytest.approx(value)
            elif isinstance(value, str):
                assert attrs[key] == value, key
            else:
                assert numpy.allclose(attrs[key], value, rtol=1e-9, atol=0), key

    # pyproj's own CF attributes of the system, where its version names the
    # method (not the spherical Lambert azimuthal equal-area of 3.4).
    theirs = system.to_cf()
    if "grid_mapping_name" in theirs:
        agree(theirs)
    # The system pyproj builds from our attributes is the image's: the same
    # names and parameters back, and the same positions of the pixel centres.
    rebuilt = pyproj.CRS.from_cf(mapping)
    agree(rebuilt.to_cf())
    if not system.is_geographic:
        positions = [pyproj.Transformer.from_crs(c, c.geodetic_crs, always_xy=True).transform(x, y)
                     for c in (system, rebuilt)]
        numpy.testing.assert_allclose(positions[0], positions[1], rtol=0, atol=1e-9)
