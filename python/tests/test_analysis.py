"""stats() and plan(): hand-checked on a small image, and equal to what
idainfo --stats --plan --json reports."""
import json
import math

import numpy
import pytest

import pentrel
from conftest import mkida, program, run


@pytest.fixture
def small(tmp_path):
    # Type 200, slope 1, intercept 0: physical = raw; 254 is missing.
    path = tmp_path / "small.img"
    pentrel.write(path, numpy.array([[0, 1, 2, 3, 254]], numpy.uint8), ImageType=200, Slope=1, Intercept=0)
    return path


def test_stats_by_hand(small):
    with pentrel.open(small) as img:
        s = img.stats()
    assert (s["valid"], s["missing"]) == (4, 1)
    assert (s["min"], s["max"], s["mean"]) == (0.0, 3.0, 1.5)
    assert s["stddev"] == pytest.approx(math.sqrt(1.25))
    assert s["histogram"].dtype == numpy.uint64 and s["histogram"].sum() == 5
    assert list(numpy.flatnonzero(s["histogram"])) == [0, 1, 2, 3, 254]


@pytest.mark.parametrize("slope, intercept, counts, max_change, range_", [
    # Step 2: raw 1 (1.0) and 3 (3.0) land half-way and round to even raw 0
    # and 2 (0.0 and 4.0): a change of 1 each.
    (2, 0, dict(kept=2, rounded=2, below=0, above=0, already_missing=1), 1.0, (0.0, 506.0)),
    # Range 1 .. 254: raw 0 (0.0) falls below.
    (1, 1, dict(kept=3, rounded=0, below=1, above=0, already_missing=1), 0.0, (1.0, 254.0)),
    # Step 0.01 from 0: 0 .. 2.53, raw 3 (3.0) above.
    ("0.01", "0", dict(kept=3, rounded=0, below=0, above=1, already_missing=1), None, None),
])
def test_plan_by_hand(small, slope, intercept, counts, max_change, range_):
    with pentrel.open(small) as img:
        plan = img.plan(slope, intercept)
    assert {k: plan[k] for k in counts} == counts
    assert plan["output_type"] == 200 and not plan["type_changes"]
    assert plan["output_histogram"].sum() == 5
    if max_change is not None:
        assert plan["max_rounding_change"] == max_change
    if range_ is not None:
        assert plan["range"] == range_ and plan["step"] == float(slope)


def test_plan_errors_are_the_conversions(small):
    with pentrel.open(small) as img:
        with pytest.raises(pentrel.NumberError) as caught:
            img.plan("0.005", "-O.3")
        assert caught.value.text == "'-O.3' is not a valid floating point value"
        with pytest.raises(pentrel.MathError) as caught:
            img.plan(0, 1)
        assert caught.value.text == "Floating point division by zero"
        with pytest.raises(pentrel.MathError) as caught:
            img.plan(1e39, 0)
        assert caught.value.text == "Floating point overflow"
        # A slope near the top of the header's range: held, with its texts.
        # Values 0 .. 3 all land on raw 0, within 1e-9 of a step: kept; 253
        # steps of 1.6e38 reach 4.048e40.
        plan = img.plan(1.6e38, 0)
        assert (plan["kept"], plan["rounded"]) == (4, 0)
        assert plan["summary"].startswith("New range 0 .. 4.048E40, step 1.6E38: 0 of 4 valid pixels")
        img.close()
        with pytest.raises(pentrel.Error, match="closed image"):
            img.stats()


def test_stats_and_plan_equal_idainfo(tmp_path):
    path = mkida(tmp_path / "n.img", rows=80, columns=90)
    result = run(program("idainfo"), "--json", "--stats", "--plan", "0.001", "0", path)
    report = json.loads(result.stdout)
    with pentrel.open(path) as img:
        stats = img.stats()
        plan = img.plan(0.001, 0)
    expected = report["stats"]
    assert stats["histogram"].tolist() == expected.pop("histogram")
    assert {k: stats[k] for k in expected} == expected
    expected = report["plan"]
    expected["range"] = tuple(expected["range"])
    assert {k: plan[k] for k in expected} == expected
    assert plan["type_changes"]  # type 6 cannot hold slope 0.001
