"""Windowed reads: raw(), physical() and lonlat() of a block, against the
file's bytes read by numpy, the limits of the image, and several threads on
one image."""
from concurrent.futures import ThreadPoolExecutor

import os

import numpy
import pytest

import pentrel
from conftest import mkida

ROWS, COLUMNS = 37, 53


@pytest.fixture(scope="module")
def image(tmp_path_factory):
    return mkida(tmp_path_factory.mktemp("w") / "r.img", type=10, pattern="random",
                 rows=ROWS, columns=COLUMNS, projection=6)


def file_bytes(path):
    # The pixels as the file holds them, row after row after the header.
    return numpy.fromfile(path, dtype=numpy.uint8, offset=512).reshape(ROWS, COLUMNS)


WINDOWS = [
    (pentrel.Window(3, 5, 10, 20), numpy.s_[3:13, 5:25]),
    ((0, 0, ROWS, COLUMNS), numpy.s_[:, :]),
    (numpy.s_[4:9], numpy.s_[4:9, :]),                     # whole rows: one run
    (numpy.s_[::3, 1::7], None),                           # steps
    (numpy.s_[-5:, :-2], None),                            # from the end
    (numpy.s_[::-2, 40:10:-3], None),                      # backwards
    (numpy.s_[7, 2:9], None),                              # an integer drops its axis
    (numpy.s_[:, -1], None),
    (numpy.s_[30:99, 50:99], None),                        # clipped as numpy clips
    (numpy.s_[20:10, :], None),                            # empty
]


@pytest.mark.parametrize("window, index", WINDOWS)
def test_a_window_gives_what_indexing_the_whole_image_gives(image, window, index):
    index = window if index is None else index
    expected = file_bytes(image)[index]
    with pentrel.open(image) as img:
        raw = img.raw(window=window)
        numpy.testing.assert_array_equal(raw, expected)
        assert raw.dtype == numpy.uint8 and raw.shape == expected.shape
        for dtype in (numpy.float32, numpy.float64):
            physical = img.physical(dtype, window=window)
            assert physical.dtype == dtype
            numpy.testing.assert_array_equal(physical, img.physical(dtype)[index])


@pytest.mark.parametrize("window, index", [WINDOWS[0], WINDOWS[3], WINDOWS[5], WINDOWS[6]])
def test_lonlat_of_a_window_is_that_of_its_pixels(image, window, index):
    index = window if index is None else index
    with pentrel.open(image) as img:
        rows, columns = numpy.mgrid[0:ROWS, 0:COLUMNS]
        for markers in (False, True):
            lon, lat = img.lonlat(window=window, markers=markers)
            one_by_one = img.lonlat(columns[index], rows[index], markers=markers)
            numpy.testing.assert_array_equal(lon, one_by_one[0])
            numpy.testing.assert_array_equal(lat, one_by_one[1])


@pytest.mark.parametrize("projection", [2, 3, 4, 5, 6, 8, 9])
def test_lonlat_of_a_large_window_is_that_of_its_pixels(tmp_path, projection):
    # 520 x 512 pixels: a block the core splits between two threads where
    # the process has two processors, in every projection.
    path = mkida(tmp_path / "large.img", rows=520, columns=512, projection=projection)
    rows, columns = numpy.mgrid[0:520, 0:512]
    with pentrel.open(path) as img:
        for markers in (False, True):
            lon, lat = img.lonlat(window=numpy.s_[:, :], markers=markers)
            one_by_one = img.lonlat(columns, rows, markers=markers)
            numpy.testing.assert_array_equal(lon, one_by_one[0])
            numpy.testing.assert_array_equal(lat, one_by_one[1])
        assert numpy.isfinite(lat).any()


@pytest.mark.parametrize("window, error, text", [
    (pentrel.Window(30, 0, 8, 5), IndexError,
     "window of 8 x 5 pixels at row 30, column 0 does not lie within the image's 37 x 53 pixels"),
    ((0, -1, 2, 2), IndexError, "does not lie within the image's 37 x 53 pixels"),
    (numpy.s_[37, :], IndexError, "row 37 is outside the image's 37 rows"),
    (numpy.s_[:, -54], IndexError, "column -54 is outside the image's 53 columns"),
    (numpy.s_[::0, :], ValueError, "slice step cannot be zero"),
    (numpy.s_[1:2, "a"], TypeError, "a window's columns are a slice or an integer, not str"),
    (numpy.s_[1, 2, 3], IndexError, "an image has 2 axes; the window indexes 3"),
])
def test_a_window_outside_the_image_is_refused(image, window, error, text):
    with pentrel.open(image) as img:
        for read in (img.raw, img.physical, lambda window: img.lonlat(window=window)):
            with pytest.raises(error, match=text.replace("(", r"\(")):
                read(window=window)


def test_windows_of_a_closed_invalid_or_short_image(tmp_path, image):
    img = pentrel.open(image)
    img.close()
    with pytest.raises(pentrel.Error) as closed:
        img.raw(window=numpy.s_[0:2, 0:2])
    assert closed.value.text == "Cannot perform this action on a closed image"

    bad = tmp_path / "bad.img"
    bad.write_bytes(bytes(22) + bytes([7]) + bytes(489))  # image type 7 is not catalogued
    with pytest.raises(pentrel.InvalidImageError) as invalid:
        pentrel.open(bad)  # refused before any window is read
    assert invalid.value.text == "No valid image attached (image type 7 is not in the catalogue)"

    # Cut short after it was opened (a file cut short before is damaged and
    # refused): row 10 holds 4 pixels.
    short = tmp_path / "short.img"
    short.write_bytes(open(image, "rb").read())
    with pentrel.open(short) as img:
        os.truncate(short, 512 + 10 * COLUMNS + 4)
        numpy.testing.assert_array_equal(img.raw(window=numpy.s_[10, 0:4]), file_bytes(image)[10, 0:4])
        for window in (numpy.s_[9:11, :], numpy.s_[10, 0:5], numpy.s_[12:, ::5]):
            with pytest.raises(pentrel.FileError) as caught:
                img.physical(window=window)
            assert caught.value.text == "Read beyond end of file"


def test_several_threads_read_windows_of_one_image(image):
    expected = file_bytes(image)
    windows = [numpy.s_[r:r + 5, c:c + 9] for r in range(0, ROWS - 5, 4) for c in range(0, COLUMNS - 9, 6)]
    with pentrel.open(image) as img, ThreadPoolExecutor(4) as pool:
        def read(window):
            return all(numpy.array_equal(img.raw(window=window), expected[window]) for _ in range(20))
        assert all(pool.map(read, windows * 4))
