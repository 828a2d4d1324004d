"""Fitted scalings from Python: img.fit() and pentrel.fit() against
hand-worked scalings and against what idainfo --fit and pentrel --fit
choose for the same files; fit_many and to_geotiff_many on a thread pool."""
import json
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import tifffile

import pentrel
from conftest import mkida, program, real48, run


def type200(path, raw, slope, intercept):
    pentrel.write(path, np.asarray(raw, dtype=np.uint8).reshape(1, -1), ImageType=200,
                  Slope=slope, Intercept=intercept)
    return str(path)


@pytest.mark.parametrize("raw, slope, intercept, range, exact, expected", [
    # 0 .. 1: (1 - 0) / 253 = 0.00395 needs the round step 0.004 (0 + 253
    # x 0.004 = 1.012 holds 1), intercept 0.
    (range(0, 101), 0.01, 0, None, False, (0.004, 0.0)),
    # A typed range: -0.2 is a multiple of 0.004, -0.2 + 1.012 holds 0.8.
    ([0, 1], 1, 0, (-0.2, 0.8), False, (0.004, -0.2)),
    # The finest step of 0 .. 253 is 1, which puts 253 on raw 253 exactly.
    ([0, 1], 1, 0, (0, 253), True, (1.0, 0.0)),
    # 10 .. 30: 20 / 253 = 0.079 gives the round step 0.1 and intercept 10.
    ([80, 160], 0.25, -10, None, False, (0.1, 10.0)),
    # -0.18 .. 1: 1.18 / 253 = 0.00466 gives the round step 0.005; -0.18 is
    # a multiple of it, and -0.18 + 253 x 0.005 = 1.085 holds 1.
    ([0, 1], 1, 0, (-0.18, 1.0), False, (0.005, -0.18)),
])
def test_fit_gives_the_hand_worked_scaling(tmp_path, raw, slope, intercept, range, exact, expected):
    path = type200(tmp_path / "a.img", raw, slope, intercept)
    with pentrel.open(path) as img:
        got = img.fit(range, exact)
    # The shortest decimals the header's reals hold as the fitted scaling:
    # 0.005, not the 0.005000000000002558 that the real itself is.
    assert got == expected
    assert pentrel.fit([path], range, exact) == got


def held(scaling):
    # A slope and intercept as the header's reals hold them: Python gives
    # the shortest decimals, the programs' JSON the reals' own values.
    return tuple(real48(v) for v in scaling)


@pytest.fixture(scope="module")
def series(tmp_path_factory):
    # Three images of different types and scalings: their valid ranges
    # differ, so the common scaling is none of theirs.
    folder = tmp_path_factory.mktemp("series")
    return [mkida(folder / f"s{i}.img", rows=20, columns=30, seed=i + 3, type=t)
            for i, t in enumerate((6, 10, 14))]


@pytest.mark.parametrize("options, range, exact", [
    ([], None, False),
    (["--fit-exact"], None, True),
    (["--fit-range", "-0.2", "0.8"], (-0.2, 0.8), False),
])
def test_python_and_the_programs_choose_the_same_scaling(tmp_path, series, options, range, exact):
    shown = [json.loads(line) for line in run(
        program("idainfo"), "--json", "--fit", *options, *series).stdout.splitlines()]
    assert len(shown) == len(series)
    for path, report in zip(series, shown):
        with pentrel.open(path) as img:
            assert held(img.fit(range=range, exact=exact)) == held((report["fit"]["slope"], report["fit"]["intercept"]))
    common = pentrel.fit(series, range=range, exact=exact)
    assert {held((r["common_fit"]["slope"], r["common_fit"]["intercept"])) for r in shown} == {held(common)}
    planned = [json.loads(line) for line in run(
        program("pentrel"), "--fit", "--dry-run", "--json", *options, "--output-dir", tmp_path,
        *series).stdout.splitlines()]
    assert len(planned) == len(series)
    assert {held((p["fit"]["slope"], p["fit"]["intercept"])) for p in planned} == {held(common)}
    if range is None:
        # The series' scaling holds every file's, and differs from at least one.
        assert len({pentrel.fit([p], exact=exact) for p in series} | {common}) > 1


def test_fit_errors_name_the_file(tmp_path, series):
    text = tmp_path / "notes.txt"
    text.write_text("not an image\n")
    with pytest.raises(pentrel.Error) as error:
        pentrel.fit([series[0], text])
    reason = "No valid image attached (shorter than a header (13 of 512 bytes))"
    assert (error.value.text, error.value.filename) == (reason, str(text))
    assert str(error.value) == f"{text}: {reason}"
    with pytest.raises(pentrel.MissingFileError) as error:
        pentrel.fit([series[0], tmp_path / "gone.img"])
    assert (error.value.text, error.value.filename) == ("File not found", str(tmp_path / "gone.img"))
    # Only missing pixels (type 10: 254 and 255), and no range to fall back on.
    pentrel.write(tmp_path / "empty.img", np.full((2, 2), 254, np.uint8), ImageType=10)
    for call in (lambda: pentrel.open(tmp_path / "empty.img").fit(), lambda: pentrel.fit([])):
        with pytest.raises(pentrel.Error, match="^no valid pixel to fit$"):
            call()
    assert pentrel.fit([tmp_path / "empty.img", series[0]]) == pentrel.fit([series[0]])
    for bad in [(1, 1), (2, 1), (0, float("nan")), (1,), "ab"]:
        with pytest.raises(ValueError, match="^range must be"):
            pentrel.fit([series[0]], range=bad)
    with pytest.raises(pentrel.MathError, match="^Floating point overflow$"):
        pentrel.fit([series[0]], range=(-1e300, 1e300))


def test_fit_many_gives_each_file_its_own_scaling_and_keeps_failures(tmp_path, series):
    jobs = [series[0], (tmp_path / "gone.img",), (series[1], (-0.2, 0.8)), (series[2], None, True)]
    with ThreadPoolExecutor(2) as pool:
        results = pentrel.fit_many(jobs, pool)
    assert [r.ok for r in results] == [True, False, True, True]
    assert results[0].value == pentrel.fit([series[0]])
    assert results[1].error.text == "File not found"
    assert results[1].error.filename == str(tmp_path / "gone.img")
    assert results[2].value == pytest.approx((0.004, -0.2), rel=1e-11)
    assert results[3].value == pentrel.fit([series[2]], exact=True)
    assert [r.job for r in results] == [(series[0],)] + [tuple(j) for j in jobs[1:]]


def test_to_geotiff_many_writes_what_to_geotiff_writes_and_keeps_failures(tmp_path):
    grid = dict(CenterLat=52, CenterLon=10, RefColumn=20, RefRow=15, CellWidth=1000, CellHeight=1000)
    raw = (np.arange(30 * 40) % 256).astype(np.uint8).reshape(30, 40)
    mapped, plain = tmp_path / "a.img", tmp_path / "plain.img"
    pentrel.write(mapped, raw, ImageType=10, Projection=6, **grid)
    pentrel.write(plain, raw, ImageType=10, Projection=0)
    jobs = [
        (mapped, tmp_path / "a.tif"),
        (tmp_path / "gone.img", tmp_path / "b.tif"),
        (mapped, tmp_path / "c.tif", {"values": "physical", "compress": "none"}),
        (plain, tmp_path / "d.tif"),
        (mapped, tmp_path / "e.tif", {"values": "scaled"}),
    ]
    with ThreadPoolExecutor(2) as pool:
        results = pentrel.to_geotiff_many(jobs, pool)
    assert [r.ok for r in results] == [True, False, True, True, False]
    assert results[1].error.text == "File not found"
    assert isinstance(results[4].error, ValueError)
    assert not (tmp_path / "b.tif").exists() and not (tmp_path / "e.tif").exists()
    assert results[3].notes == ("projection code without a map: written without a coordinate system",)
    assert results[0].notes == results[2].notes == ()
    with pentrel.open(mapped) as img:
        img.to_geotiff(tmp_path / "one.tif", values="physical", compress="none")
        np.testing.assert_array_equal(tifffile.imread(tmp_path / "c.tif"), img.physical())
    assert (tmp_path / "c.tif").read_bytes() == (tmp_path / "one.tif").read_bytes()
    np.testing.assert_array_equal(tifffile.imread(tmp_path / "a.tif"), np.where(raw <= 253, raw, 254))
