"""Windows of an image: which rows and columns a read takes."""

from __future__ import annotations

import operator
from typing import NamedTuple, SupportsIndex, Tuple, Union


class Window(NamedTuple):
    """A block of an image: `rows` rows from row `row` on and `columns`
    columns from column `column` on (positions count from 0 at the top
    left). It must lie within the image."""

    row: int
    column: int
    rows: int
    columns: int


# What raw(), physical() and lonlat() take as a window: a Window or four
# integers, numpy-style indices of one or two axes, or None for the whole image.
_Index = Union[slice, SupportsIndex]
WindowLike = Union[Window, Tuple[int, int, int, int], _Index, Tuple[_Index], Tuple[_Index, _Index], None]


class Block(NamedTuple):
    # What the compiled module reads: the rows first_row, first_row +
    # row_step, ... (rows of them) and the same of the columns; then the
    # axes to reverse and the axes to drop, as numpy indexing would.
    first_row: int
    rows: int
    row_step: int
    first_column: int
    columns: int
    column_step: int
    flip: tuple[int, ...]
    drop: tuple[int, ...]


def _axis(index, size: int, name: str):
    """(first, count, step, reversed, dropped) of one axis of a numpy-style
    index: a slice (clipped to the image, as numpy does) or an integer
    (negative counts from the end; outside the image is an IndexError)."""
    if isinstance(index, slice):
        start, stop, step = index.indices(size)  # a step of 0 raises ValueError
        count = len(range(start, stop, step))
        if step > 0 or count == 0:
            return start, count, abs(step), False, False
        return start + (count - 1) * step, count, -step, True, False
    try:
        position = operator.index(index)
    except TypeError:
        raise TypeError(f"a window's {name} are a slice or an integer, "
                        f"not {type(index).__name__}") from None
    if not -size <= position < size:
        raise IndexError(f"{name[:-1]} {position} is outside the image's {size} {name}")
    return position % size, 1, 1, False, True


def block_of(window, shape: tuple[int, int]) -> Block:
    """The Block of `window` in an image of `shape` (rows, columns):

    None: the whole image;
    Window(row, column, rows, columns), or any four integers: that block,
    which must lie within the image;
    numpy-style indices: a slice or an integer for the rows, optionally
    followed by one for the columns, such as numpy.s_[100:612, 200:712]
    (slices with steps, negative positions, integers that drop an axis).
    """
    rows, columns = shape
    if window is None:
        return Block(0, rows, 1, 0, columns, 1, (), ())
    if not isinstance(window, tuple):
        window = (window,)
    if len(window) == 4 and not any(isinstance(v, slice) for v in window):
        row, column, count_rows, count_columns = (operator.index(v) for v in window)
        if (row < 0 or column < 0 or count_rows < 0 or count_columns < 0
                or row + count_rows > rows or column + count_columns > columns):
            raise IndexError(
                f"window of {count_rows} x {count_columns} pixels at row {row}, column {column} "
                f"does not lie within the image's {rows} x {columns} pixels")
        return Block(row, count_rows, 1, column, count_columns, 1, (), ())
    if len(window) > 2:
        raise IndexError(f"an image has 2 axes; the window indexes {len(window)}")
    if len(window) == 1:
        window = (window[0], slice(None))
    r = _axis(window[0], rows, "rows")
    c = _axis(window[1], columns, "columns")
    flip = tuple(axis for axis, a in enumerate((r, c)) if a[3])
    drop = tuple(axis for axis, a in enumerate((r, c)) if a[4])
    return Block(r[0], r[1], r[2], c[0], c[1], c[2], flip, drop)


def shaped(array, block: Block):
    """The array read for `block` turned the way numpy indexing gives it."""
    if block.flip:
        array = array[tuple(slice(None, None, -1) if axis in block.flip else slice(None)
                            for axis in range(2))]
    if block.drop:
        array = array[tuple(0 if axis in block.drop else slice(None) for axis in range(2))]
    return array
