"""img.crs and img.to_geotiff: the coordinate system idainfo --crs shows, and
the file ida2tiff writes, read back with tifffile."""
import json
import warnings

import numpy as np
import pytest
import tifffile

import pentrel
from conftest import program, run


def write(path, projection=6, **fields):
    raw = (np.arange(30 * 40) % 256).astype(np.uint8).reshape(30, 40)
    grid = dict(CenterLat=52, CenterLon=10, RefColumn=20, RefRow=15, CellWidth=1000,
                CellHeight=1000)
    pentrel.write(path, raw, ImageType=10, Projection=projection, **{**grid, **fields})
    return str(path), raw


def test_crs_is_what_idainfo_shows(tmp_path):
    path, _ = write(tmp_path / "a.img")
    shown = json.loads(run(program("idainfo"), "--json", "--crs", path).stdout)["crs"]
    with pentrel.open(path) as img:
        crs = img.crs
    assert crs == pentrel.Crs(shown["proj"], shown["wkt"])
    assert crs.proj == "+proj=laea +lat_0=52 +lon_0=10 +x_0=0 +y_0=0 +R=6370997 +units=m +no_defs"
    proj, wkt = crs
    assert wkt.startswith('PROJCRS["IDA Lambert azimuthal equal-area"')


def test_crs_of_images_without_a_map_and_refused_parameters(tmp_path):
    plain, _ = write(tmp_path / "plain.img", projection=0)
    assert pentrel.open(plain).crs is None
    cone, _ = write(tmp_path / "cone.img", projection=4, Parallel1=30, Parallel2=-30)
    with pytest.raises(pentrel.Error) as refused:
        pentrel.open(cone).crs
    assert refused.value.text.startswith("PROJ cannot set up +proj=lcc")
    assert str(refused.value) == f"{cone}: {refused.value.text}"


@pytest.mark.parametrize("values", ["raw", "physical"])
def test_to_geotiff_writes_what_ida2tiff_writes(tmp_path, values):
    path, raw = write(tmp_path / "a.img")
    out = tmp_path / "a.tif"
    with pentrel.open(path) as img:
        img.to_geotiff(out, values=values, compress="none")
        expected = (np.where(raw <= 253, raw, 254) if values == "raw"
                    else img.physical())
    by_tool = tmp_path / "tool.tif"
    run(program("ida2tiff"), "-q", "--values", values, "--compress", "none", "-o", by_tool, path)
    np.testing.assert_array_equal(tifffile.imread(out), expected)
    # The same file but for nothing.
    assert out.read_bytes() == by_tool.read_bytes()


def test_to_geotiff_cog_notes_and_errors(tmp_path):
    path, _ = write(tmp_path / "a.img")
    with pentrel.open(path) as img:
        img.to_geotiff(tmp_path / "c.tif", cog=True)
        with pytest.raises(pentrel.FileError) as error:
            img.to_geotiff(tmp_path / "no" / "c.tif")
        assert (error.value.text, error.value.filename) == (
            f"Invalid filename (no folder {tmp_path / 'no'})", str(tmp_path / "no" / "c.tif"))
        with pytest.raises(ValueError, match="values must be 'raw' or 'physical'"):
            img.to_geotiff(tmp_path / "x.tif", values="scaled")
    with tifffile.TiffFile(tmp_path / "c.tif") as tif:
        assert len(tif.pages) == 1  # 30 x 40 fits one tile: no overview
        assert tif.is_geotiff
    with pytest.raises(pentrel.Error, match="^Cannot perform this action on a closed image$"):
        img.to_geotiff(tmp_path / "d.tif")
    plain, _ = write(tmp_path / "plain.img", projection=0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pentrel.open(plain).to_geotiff(tmp_path / "plain.tif")
    assert [str(w.message) for w in caught if w.category is pentrel.Notice] == [
        "projection code without a map: written without a coordinate system"]
