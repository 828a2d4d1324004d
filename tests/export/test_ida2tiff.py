"""ida2tiff as a user runs it: usage errors, errors that name their file,
outputs replaced only by complete files, one file's failure not stopping
the others, and the JSON lines."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pentrel
import pytest

BIN = Path(os.environ["PENTREL_BIN"])
USAGE = "Usage: ida2tiff [OPTIONS] (-o OUT.tif | --output-dir DIR) INPUT..."


def ida2tiff(*args):
    return subprocess.run([str(BIN / "ida2tiff"), *map(str, args)], capture_output=True,
                          text=True, timeout=120)


def image(path, projection=6):
    pentrel.write(path, np.arange(12, dtype=np.uint8).reshape(3, 4), ImageType=10,
                  Projection=projection, CenterLat=52, CenterLon=10, RefColumn=1, RefRow=1,
                  CellWidth=1000, CellHeight=1000)
    return str(path)


@pytest.mark.parametrize("args, what", [
    ([], "INPUT is required"),
    (["in.img"], "-o OUT.tif or --output-dir DIR is required"),
    (["-o", "a.tif", "a.img", "b.img"], "-o names the output of one INPUT; use --output-dir"),
    (["-o", "a.tif", "--output-dir", "d", "a.img"], "--output excludes --output-dir"),
    (["--values", "scaled", "-o", "a.tif", "a.img"], "--values: scaled not in {raw,physical}"),
    (["-j", "0", "-o", "a.tif", "a.img"], "--jobs: Value 0 not in range 1 to 256"),
    (["--cogg", "-o", "a.tif", "a.img"], "unknown option --cogg; did you mean --cog?"),
])
def test_usage_errors_say_what_is_wrong_and_write_nothing(tmp_path, args, what):
    result = ida2tiff(*args)
    assert result.returncode == 2
    first, second = result.stderr.splitlines()[:2]
    assert first.startswith("ida2tiff: ") and what in first, first
    assert second.startswith(USAGE), second
    assert result.stdout == ""
    assert list(tmp_path.iterdir()) == []


def test_help_and_version():
    help = ida2tiff("--help")
    assert help.returncode == 0
    # Every option in words of its own, none of the parser's notes.
    for text in ("-o, --output OUT.tif", "--output-dir DIR", "--cog", "--values raw|physical",
                 "--compress deflate|lzw|none", "-j, --jobs N", "--json", "-q, --quiet",
                 "-h, --help", "--version", "Exit status: 0 every file written"):
        assert text in help.stdout, text
    for note in ("Excludes", "REQUIRED", "TEXT"):
        assert note not in help.stdout, note
    version = ida2tiff("--version")
    assert version.returncode == 0 and version.stdout.startswith("ida2tiff ")


def test_errors_name_their_file_and_the_others_are_written(tmp_path):
    good = image(tmp_path / "good.img")
    bad = tmp_path / "bad.img"
    bad.write_bytes(b"\xff" * 600)  # type 255: not a valid image
    short = tmp_path / "short.img"
    short.write_bytes(Path(good).read_bytes()[:520])  # the header and 8 of 12 pixels
    missing = tmp_path / "missing.img"
    out = tmp_path / "out"
    result = ida2tiff("--json", "--output-dir", out, missing, bad, short, good)
    assert result.returncode == 1
    errors = [f"ida2tiff: {missing}: File not found",
              f"ida2tiff: {bad}: No valid image attached",
              f"ida2tiff: {short}: Read beyond end of file"]
    assert result.stderr.splitlines() == errors + ["ida2tiff: 1 of 4 files written, 3 failed"]
    # -q: the error lines only, as in every program.
    quiet = ida2tiff("-q", "--output-dir", out, missing, bad, short, good)
    assert quiet.returncode == 1 and quiet.stderr.splitlines() == errors
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    assert [(x["input"], x["status"]) for x in lines] == [
        (str(missing), "failed"), (str(bad), "failed"), (str(short), "failed"),
        (good, "written")]
    assert lines[3] == {"input": good, "output": str(out / "good.tif"), "status": "written",
                        "error": None, "note": None, "georeferenced": True, "overviews": 0}
    assert sorted(p.name for p in out.iterdir()) == ["good.tif"]


def test_a_failed_export_leaves_the_output_as_it_was(tmp_path):
    bad = tmp_path / "bad.img"
    bad.write_bytes(b"\xff" * 600)
    out = tmp_path / "out.tif"
    out.write_bytes(b"kept")
    result = ida2tiff("-o", out, bad)
    assert result.returncode == 1
    assert out.read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.img", "out.tif"]


def test_outputs_that_clash_and_an_output_that_is_the_input(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    first = image(tmp_path / "a" / "x.img")
    second = image(tmp_path / "b" / "x.img")
    out = tmp_path / "out"
    result = ida2tiff("-q", "--output-dir", out, first, second)
    assert result.returncode == 1
    assert f"ida2tiff: {second}: {out / 'x.tif'} is also the output of {first}\n" in result.stderr
    assert (out / "x.tif").exists()
    same = ida2tiff("-o", first, first)
    assert same.returncode == 1
    assert same.stderr == f"ida2tiff: {first}: Ouput file and input file should be different\n"


def test_an_output_folder_that_cannot_be_made(tmp_path):
    good = image(tmp_path / "good.img")
    result = ida2tiff("--output-dir", tmp_path / "no" / "such", good)
    assert result.returncode == 1
    assert result.stderr == (f"ida2tiff: {tmp_path / 'no' / 'such' / 'good.tif'}: Invalid filename"
                             f" (no folder {tmp_path / 'no'})\n")


def test_the_output_folder_is_made_when_the_first_file_is_written(tmp_path):
    out = tmp_path / "out"
    nothing = ida2tiff("--output-dir", out, tmp_path / "missing.img")
    assert nothing.returncode == 1 and not out.exists()
    good = image(tmp_path / "good.img")
    assert ida2tiff("--output-dir", out, good).returncode == 0
    assert [p.name for p in out.iterdir()] == ["good.tif"]
