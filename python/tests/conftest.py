"""Helpers of the pentrel package tests: the programs of the build tree, and
an encoder of header bytes written from the file format's description, to
check what the package writes against."""
import json
import math
import os
import subprocess
from fractions import Fraction
from pathlib import Path

import pytest

BIN = Path(os.environ.get("PENTREL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))

# The type catalogue with each type's valid range and missing value.
TYPE_RANGES = {
    0: (0, 255, 0), 1: (2, 255, 0), 6: (2, 255, 0), 10: (0, 253, 254), 11: (0, 253, 254),
    12: (0, 253, 254), 13: (2, 253, 254), 14: (0, 250, 254), 100: (0, 255, 0), 101: (2, 255, 0),
    106: (2, 255, 0), 110: (0, 253, 254), 111: (0, 253, 254), 112: (0, 253, 254),
    113: (2, 253, 254), 114: (0, 250, 254), 200: (0, 253, 254),
}


def program(name):
    path = BIN / name
    if not path.exists():
        pytest.fail(f"{path} is missing: build the programs first")
    return str(path)


def run(*args, check=True):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} exited {result.returncode}: {result.stderr}")
    return result


def mkida(path, **options):
    args = [program("mkida"), path]
    for key, value in options.items():
        args += ["--" + key.replace("_", "-"), value]
    run(*args)
    return str(path)


def idainfo_json(path, positions=()):
    args = [program("idainfo"), "--json", path]
    for column, row in positions:
        args += [repr(float(column)), repr(float(row))]
    return json.loads(run(*args, check=False).stdout)


def real48(value):
    """The six bytes of `value` as the header's 6-byte real: exponent biased
    by 129, 39-bit fraction little-endian, sign in bit 7 of the last byte,
    the significand rounded to 40 bits, halfway away from zero."""
    if value == 0:
        return bytes(6)
    x = Fraction(abs(value))
    e = math.floor(math.log2(x))
    while x / Fraction(2) ** e >= 2:
        e += 1
    while x / Fraction(2) ** e < 1:
        e -= 1
    scaled = x / Fraction(2) ** e * 2**39  # 2^39 .. 2^40
    m = math.floor(scaled + Fraction(1, 2))
    if m == 2**40:
        m, e = 2**39, e + 1
    f = m - 2**39
    fraction = f.to_bytes(5, "little")
    last = fraction[4] | (0x80 if value < 0 else 0)
    return bytes([e + 129]) + fraction[:4] + bytes([last])


def real48_value(value):
    """The number that real48(value) stands for."""
    b = real48(value)
    if b[0] == 0:
        return 0.0
    f = int.from_bytes(b[1:5] + bytes([b[5] & 0x7F]), "little")
    v = Fraction(2) ** (b[0] - 129) * (1 + Fraction(f, 2**39))
    return float(-v if b[5] & 0x80 else v)


def damaged_images(folder):
    """Damaged images, each with the reason idainfo --check gives, worked
    out from its header."""
    def image(name, rows, columns, slope=1.0, center_lat=0.0, pixels=None):
        block = bytearray(512)
        block[22], block[23] = 200, 3
        block[30:32] = rows.to_bytes(2, "little", signed=True)
        block[32:34] = columns.to_bytes(2, "little", signed=True)
        block[120:126] = real48(center_lat)
        block[168], block[169], block[170] = 0, 253, 255
        block[171:177] = real48(slope)
        path = folder / name
        path.write_bytes(bytes(block) + bytes(max(rows, 0) * max(columns, 0) if pixels is None else pixels))
        return path
    return [
        (image("none.img", 0, 0), "damaged: rows 0; columns 0"),
        (image("norows.img", 0, 4), "damaged: rows 0"),
        (image("flat.img", 2, 2, slope=0.0), "damaged: slope 0 (type 200)"),
        (image("far.img", 2, 2, center_lat=1e30), "damaged: CenterLat 1E30 is beyond 90 degrees"),
        (image("short.img", 2, 2, pixels=3), "damaged: short by 1 bytes (515 of 516)"),
    ]
