"""Series of images in xarray: open_series with its dates and its one grid,
and results written back on the series' grid with write_like and
DataArray.pentrel.to_ida."""
import datetime
import warnings
from pathlib import Path

import numpy
import pytest

import pentrel
from conftest import mkida

xarray = pytest.importorskip("xarray", reason="xarray (Debian's python3-xarray) is not installed")
pytest.importorskip("dask", reason="open_series reads through Dask (Debian's python3-dask), not installed")

# Header bytes that place an image: the projection code, rows and columns,
# and the eight georeferencing reals.
GRID_BYTES = (slice(23, 24), slice(30, 34), slice(120, 168))


def grid_bytes(path):
    data = Path(path).read_bytes()
    return [data[at] for at in GRID_BYTES]


@pytest.fixture(scope="module")
def dekads(tmp_path_factory):
    # Four 10-day images of a summer, named as such archives name them, with
    # different patterns of missing pixels and values.
    folder = tmp_path_factory.mktemp("dekads")
    names = ["ndvi_2024071.img", "ndvi_2024072.img", "ndvi_2024073.img", "ndvi_2024081.img"]
    return [mkida(folder / name, type=200, slope=0.004, intercept=-0.2, rows=24, columns=30,
                  seed=i + 1, pattern="random", missing_fraction=0.1)
            for i, name in enumerate(names)]


@pytest.mark.parametrize("pattern, name, date", [
    # The period's first day: dekad 2 of July starts on the 11th, dekad 3 on the 21st.
    ("ndvi_%Y%m{dekad}.img", "ndvi_2024072.img", datetime.date(2024, 7, 11)),
    ("ndvi_%Y%m{dekad}.img", "/archive/ndvi_2024073.img", datetime.date(2024, 7, 21)),
    # Dekad 20 of the year: the 7th month's second (3 x 6 + 2).
    ("ndvi_%Y{dekad36}.img", "ndvi_202420.img", datetime.date(2024, 7, 11)),
    ("ndvi_%Y{dekad36}.img", "ndvi_202436.img", datetime.date(2024, 12, 21)),
    # Day 60 of a leap year is 29 February.
    ("rain_%Y%j.img", "rain_2024060.img", datetime.date(2024, 2, 29)),
    ("%Y-%m-%d_100%%.img", "2023-12-31_100%.img", datetime.date(2023, 12, 31)),
])
def test_a_file_name_pattern_gives_the_first_day_of_the_period(pattern, name, date):
    assert pentrel._series.date_of_name(name, pattern) == date


@pytest.mark.parametrize("pattern, name, reason", [
    ("ndvi_%Y%m{dekad}.img", "ndvi_2024074.img", "dekad 4 is not 1, 2 or 3"),
    ("ndvi_%Y{dekad36}.img", "ndvi_202437.img", "dekad 37 of the year is not within 01..36"),
    ("rain_%Y%j.img", "rain_2023366.img", "day 366 is not a day of 2023"),
    ("ndvi_%Y%m{dekad}.img", "evi_2024072.img", "the name does not match the pattern"),
])
def test_a_name_outside_the_pattern_is_refused_naming_the_file(pattern, name, reason):
    with pytest.raises(ValueError, match=f"^{name}: {reason}"):
        pentrel._series.date_of_name(name, pattern)


def test_open_series_stacks_the_images_along_their_dates(dekads):
    expected = numpy.array(["2024-07-01", "2024-07-11", "2024-07-21", "2024-08-01"], dtype="datetime64[ns]")
    folder = Path(dekads[0]).parent
    for time in ("ndvi_%Y%m{dekad}.img", list(expected),
                 lambda path: datetime.date(int(path[-11:-7]), int(path[-7:-5]), 1 + 10 * (int(path[-5]) - 1))):
        with pentrel.open_series(str(folder / "ndvi_*.img"), time=time) as ds:
            numpy.testing.assert_array_equal(ds.time.values, expected)
            assert ds.value.dims == ("time", "y", "x") and list(ds.path.values) == dekads
            for i, path in enumerate(dekads):
                with pentrel.open(path) as img:
                    numpy.testing.assert_array_equal(ds.value[i].values, img.physical())
                    assert ds.title.values[i] == img.header["Title"]
    with pentrel.open_series(dekads[::-1]) as ds:
        assert "time" not in ds.coords and list(ds.path.values) == dekads[::-1]


def test_files_on_another_grid_are_refused_naming_the_file_and_field(tmp_path, dekads):
    with pentrel.open(dekads[0]) as img:
        header, raw = dict(img.header), img.raw()
    fields = {k: header[k] for k in ("Projection", "CenterLat", "CenterLon", "RefColumn", "RefRow",
                                     "CellWidth", "CellHeight", "Parallel1", "Parallel2")}
    odd = {
        "Projection": mkida(tmp_path / "albers.img", type=200, projection=8, rows=24, columns=30),
        "Rows": mkida(tmp_path / "short.img", type=200, rows=20, columns=30),
        "CellWidth": tmp_path / "coarse.img",
        "CenterLat": tmp_path / "moved.img",
    }
    for field, path in (("CellWidth", odd["CellWidth"]), ("CenterLat", odd["CenterLat"])):
        pentrel.write(path, raw, ImageType=200, Slope=0.004, Intercept=-0.2,
                      **{**fields, field: fields[field] + 1})
    for field, path in odd.items():
        with pytest.raises(pentrel.GridMismatchError) as caught:
            pentrel.open_series([dekads[0], path, dekads[1]])
        assert caught.value.filename == str(path) and list(caught.value.fields)[0] == field
        assert str(caught.value).startswith(f"{path}: not on the grid of {dekads[0]}: {field} ")
    with pytest.warns(pentrel.Notice, match=r"albers.img: not on the grid of .*: Projection 8 \(not 6\), .*; left out"):
        with pentrel.open_series([dekads[0], odd["Projection"], dekads[1]], drop_mismatched=True) as ds:
            assert list(ds.path.values) == dekads[:2]


def test_a_mean_and_an_anomaly_go_back_on_the_series_grid(tmp_path, dekads):
    with pentrel.open_series(dekads, time="ndvi_%Y%m{dekad}.img") as ds:
        mean = ds.value.mean("time")
        anomaly = ds.value[-1] - mean
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # a fitted scaling loses nothing
            written = mean.pentrel.to_ida(tmp_path / "mean.img", title="NDVI mean July")
        # The anomaly with a scaling given that cannot hold its negative values.
        with pytest.warns(pentrel.Notice, match="became missing"):
            lost = anomaly.pentrel.to_ida(tmp_path / "anomaly.img", slope=0.002, intercept=0)
        physical = ds.value.values.astype(numpy.float64)
        title = ds.title.values[0]
        written_values = [mean.values.astype(numpy.float64), anomaly.values.astype(numpy.float64)]
    # The values written are the mean of the files' own values (NaN where
    # all are missing), as float32 holds it.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        numpy.testing.assert_allclose(written_values[0], numpy.nanmean(physical, axis=0), atol=1e-6)
    for path, result, expected in ((tmp_path / "mean.img", written, written_values[0]),
                                   (tmp_path / "anomaly.img", lost, written_values[1])):
        assert grid_bytes(path) == grid_bytes(dekads[0])
        with pentrel.open(path) as img, pentrel.open(dekads[0]) as template:
            assert img.header["ImageType"] == 200 and img.crs == template.crs
            back = img.physical(numpy.float64)
        assert (result.slope, result.intercept) == pytest.approx((img.header["Slope"], img.header["Intercept"]),
                                                                 rel=1e-11, abs=1e-12)
        held = ~numpy.isnan(back)
        assert numpy.all(numpy.abs(back[held] - expected[held]) <= result.slope / 2 + 1e-12)
        # Missing where the value is, or where it lies beyond 0 .. 253 steps
        # (before rounding, as a conversion checks).
        steps = (expected - result.intercept) / result.slope
        beyond = (steps < 0) | (steps > 253)
        numpy.testing.assert_array_equal(~held, numpy.isnan(expected) | beyond)
        assert (result.valid, result.below, result.above) == (
            numpy.count_nonzero(~numpy.isnan(expected)), numpy.count_nonzero(steps < 0),
            numpy.count_nonzero(steps > 253))
    assert written.lost == 0 and lost.lost > 0
    assert Path(tmp_path / "mean.img").read_bytes()[38:118] == b"NDVI mean July".ljust(80)
    assert title != "NDVI mean July"


def test_write_like_takes_its_grid_and_scaling_from_the_template(tmp_path, dekads):
    values = numpy.full((24, 30), numpy.nan)
    values[0, :5] = [-0.2, 0.0, 0.3, 0.7, 5.0]
    # The template's own scaling (0.004, -0.2): 5.0 lies above -0.2 + 253 x 0.004.
    with pytest.warns(pentrel.Notice, match=r"out.img: 1 of 5 valid pixels \(20.0 %\) became missing \(1 above"):
        result = pentrel.write_like(tmp_path / "out.img", values, dekads[1], fit=False)
    data = Path(tmp_path / "out.img").read_bytes()
    # (v + 0.2) / 0.004: 0, 50, 125, 225; 254 missing.
    assert list(data[512:517]) == [0, 50, 125, 225, 254] and set(data[517:]) == {254}
    assert (result.below, result.above) == (0, 1)
    with pentrel.open(dekads[1]) as template:
        pentrel.write_like(tmp_path / "fit.img", values, template)
    with pentrel.open(tmp_path / "fit.img") as img:
        # -0.2 .. 5: 5.2 / 253 = 0.0206 gives the round step 0.025, intercept -0.2.
        assert (img.header["Slope"], img.header["Intercept"]) == pytest.approx((0.025, -0.2), rel=1e-11)
    for bad, error in ((values[:-1], "do not lie on the template's grid of 24 x 30"),
                       (numpy.full((24, 30), numpy.inf), "infinities")):
        with pytest.raises(ValueError, match=error):
            pentrel.write_like(tmp_path / "bad.img", bad, dekads[1])
    with pytest.raises(pentrel.Error, match="^no valid pixel to fit$"):
        pentrel.write_like(tmp_path / "bad.img", numpy.full((24, 30), numpy.nan), dekads[1])
    assert not (tmp_path / "bad.img").exists()
    with xarray.open_dataset(dekads[2], engine="pentrel") as ds:
        # The engine's own array: its source image is the template.
        ds.value.pentrel.to_ida(tmp_path / "same.img")
        with pytest.raises(ValueError, match="carries no grid"):
            xarray.DataArray(values, dims=("y", "x")).pentrel.to_ida(tmp_path / "bad.img")
    assert grid_bytes(tmp_path / "same.img") == grid_bytes(dekads[2])
