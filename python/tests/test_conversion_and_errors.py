"""rescale against the program's batch mode, and the errors of every entry
point with their texts."""
import errno
import os
import pickle
import shutil
import subprocess
import sys
import tempfile
import warnings

import numpy
import pytest

import pentrel
from conftest import damaged_images, mkida, program, run

SCALINGS = [("0.005", "-0.3"), ("0.01", "-1"), (0.5, -3), (0.004, 0.1), ("2E-3", " -0.25 ")]


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("in")
    return {
        "type 6": mkida(folder / "t6.img", rows=60, columns=70),
        "type 200": mkida(folder / "t200.img", type=200, slope=0.01, intercept=-1, rows=40, columns=50),
        "type 10 random": mkida(folder / "t10.img", type=10, pattern="random", rows=33, columns=17),
    }


@pytest.mark.parametrize("name", ["type 6", "type 200", "type 10 random"])
@pytest.mark.parametrize("slope, intercept", SCALINGS)
def test_rescale_writes_the_programs_bytes(tmp_path, inputs, name, slope, intercept):
    source = inputs[name]
    theirs, ours = tmp_path / "program.img", tmp_path / "module.img"
    run(program("pentrel"), source, theirs, str(slope), str(intercept))
    pentrel.rescale(source, ours, slope, intercept)
    assert ours.read_bytes() == theirs.read_bytes()


def test_keep_title_keeps_the_inputs_title_bytes_and_nothing_else(tmp_path):
    # Bytes of Windows-1252 beyond ASCII, and trailing blanks, kept as they are.
    title = "Dekade 2, Juli 2024 \u2013 NDVI \u00e9t\u00e9".encode("cp1252").ljust(80)
    source = tmp_path / "in.img"
    pentrel.write(source, numpy.arange(12, dtype=numpy.uint8).reshape(3, 4), ImageType=200,
                  Slope=0.01, Intercept=-1, Title=title)
    credit = tmp_path / "credit.img"
    pentrel.rescale(source, credit, 0.005, -0.3)
    kept = [tmp_path / "rescale.img", tmp_path / "many.img"]
    pentrel.rescale(source, kept[0], 0.005, -0.3, keep_title=True)
    pentrel.rescale_many([(source, kept[1], 0.005, -0.3)], keep_title=True)[0].get()
    default = credit.read_bytes()
    assert default[38:118] != title
    for path in kept:
        data = path.read_bytes()
        assert data[38:118] == title
        assert data[:38] + data[118:] == default[:38] + default[118:]


@pytest.mark.parametrize("slope, intercept", [("0.005", "-0.3"), ("0.01", "-1")])
def test_rescale_tells_what_the_program_tells(tmp_path, inputs, slope, intercept):
    said = run(program("pentrel"), inputs["type 6"], tmp_path / "o.img", slope, intercept).stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pentrel.rescale(inputs["type 6"], tmp_path / "o.img", slope, intercept)
    assert all(w.category is pentrel.Notice for w in caught)
    assert [str(w.message) for w in caught] == [line.removeprefix("pentrel: ") for line in said.splitlines()]


def test_rescale_returns_what_it_cost(tmp_path):
    # Type 200 with 1 and 0 holds 0 .. 199; 1 and 100 give the range
    # 100 .. 353, so the 100 pixels 0 .. 99 lie below it.
    source, lost, kept = tmp_path / "in.img", tmp_path / "lost.img", tmp_path / "kept.img"
    pentrel.write(source, numpy.arange(200, dtype=numpy.uint8).reshape(1, 200), ImageType=200,
                  Slope=1, Intercept=0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = pentrel.rescale(source, lost, 1, 100)
    note = f"{lost}: 100 of 200 valid pixels (50.0 %) became missing (100 below the new range)"
    assert result == pentrel.RescaleResult(str(lost), 200, 200, 100, 0, note)
    assert result.became_missing == 100
    assert [str(w.message) for w in caught] == [note]
    assert pickle.loads(pickle.dumps(result)) == result
    # The same scaling can lose no valid pixel, so nothing is counted.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert pentrel.rescale(source, kept, 1, 0) == pentrel.RescaleResult(str(kept), 200, None,
                                                                              0, 0, None)
    assert caught == []


def test_rescale_reports_progress(tmp_path, inputs):
    seen = []
    pentrel.rescale(inputs["type 6"], tmp_path / "o.img", 0.005, -0.3, progress=seen.append)
    # Each new (row x 100) div rows of the 60 rows, then the total.
    assert seen == sorted(set(row * 100 // 60 for row in range(60))) + [100]


def program_error(*args):
    result = run(program("pentrel"), *args, check=False)
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    assert lines and lines[-1].startswith("pentrel: ")
    return lines[-1][len("pentrel: "):]


def says_the_same(said, text, *paths):
    """The program's line holds the library's text, after the name of the
    file it concerns where the text does not name a file itself."""
    return said == text or any(said == f"{path}: {text}" for path in paths)


@pytest.mark.parametrize("slope, intercept, error, argument", [
    ("0.005", "-O.3", pentrel.NumberError, "INTERCEPT"),
    ("abc", "0", ValueError, "SLOPE"),
    ("0", "1", pentrel.MathError, "SLOPE"),          # slope 0
    ("1e-40", "0", ArithmeticError, "SLOPE"),       # a slope the header's reals hold as 0
    ("1e400", "0", pentrel.MathError, "SLOPE"),      # beyond the double range
])
def test_rescale_number_errors_carry_the_programs_text(tmp_path, inputs, slope, intercept, error,
                                                       argument):
    said = program_error(inputs["type 6"], tmp_path / "p.img", slope, intercept)
    with pytest.raises(error) as caught:
        pentrel.rescale(inputs["type 6"], tmp_path / "m.img", slope, intercept)
    assert isinstance(caught.value, pentrel.Error)
    # The program adds the argument the text is about, and why where it knows.
    text = caught.value.text
    assert said == f"{text} ({argument})" or said.startswith(f"{text} ({argument}: "), said


def test_rescale_file_errors_carry_the_programs_text(tmp_path, inputs):
    invalid = tmp_path / "invalid.img"
    invalid.write_bytes(b"not an image")
    short = tmp_path / "short.img"
    short.write_bytes(open(inputs["type 6"], "rb").read()[:600])
    cases = [
        (tmp_path / "missing.img", tmp_path / "o.img", FileNotFoundError),
        (invalid, tmp_path / "o.img", pentrel.Error),
        # Damaged, as idainfo --check says: refused before it is read.
        (short, tmp_path / "o.img", pentrel.InvalidImageError),
        (tmp_path, tmp_path / "o.img", IsADirectoryError),
        (inputs["type 6"], tmp_path / "no" / "o.img", pentrel.FileError),
        (inputs["type 6"], inputs["type 6"], pentrel.Error),
    ]
    for source, target, error in cases:
        said = program_error(source, target, "1", "0")
        with pytest.raises(error) as caught:
            pentrel.rescale(source, target, 1, 0)
        assert says_the_same(said, caught.value.text, source, target), (said, caught.value.text)
        if isinstance(caught.value, (pentrel.FileError, pentrel.InvalidImageError)):
            # The file the program's line names, once.
            assert str(caught.value) == said and caught.value.filename in (str(source), str(target))
        if isinstance(caught.value, IsADirectoryError):
            assert caught.value.errno == errno.EISDIR
    with pytest.raises(pentrel.Error, match="No valid image attached"):
        pentrel.rescale(invalid, tmp_path / "untouched.img", 1, 0)
    assert not (tmp_path / "untouched.img").exists()
    with pytest.raises(TypeError):
        pentrel.rescale(inputs["type 6"], tmp_path / "o.img", None, 0)


def test_damaged_images_are_refused_as_idainfo_check_says(tmp_path):
    for path, reason in damaged_images(tmp_path):
        checked = run(program("idainfo"), "--check", path, check=False)
        assert f"{path}: {reason}\n" in checked.stdout
        attempts = [lambda: pentrel.open(path),
                    lambda: pentrel.rescale(path, tmp_path / "out.img", 2, 0)]
        for attempt in attempts:
            with pytest.raises(pentrel.InvalidImageError) as caught:
                attempt()
            assert (caught.value.text, caught.value.filename) == (reason, str(path))
            assert str(caught.value) == f"{path}: {reason}"
    assert not (tmp_path / "out.img").exists()


def test_open_errors(tmp_path, inputs):
    missing = tmp_path / "missing.img"
    with pytest.raises(FileNotFoundError) as caught:
        pentrel.open(missing)
    error = caught.value
    assert isinstance(error, pentrel.MissingFileError) and isinstance(error, pentrel.Error)
    assert (error.text, error.code, error.filename) == ("File not found", 2, str(missing))
    assert str(error) == f"{missing}: File not found"

    # Not an image: refused at once, with the path and the reason.
    cases = []
    for name, image_type, projection, reason in [
            ("invalid.img", 7, 3, "image type 7 is not in the catalogue"),
            ("projection1.img", 10, 1, "projection 1 is not in the catalogue"),
            ("projection10.img", 10, 10, "projection 10 is not in the catalogue")]:
        block = bytearray(512)
        block[22], block[23], block[30], block[32] = image_type, projection, 2, 2
        (tmp_path / name).write_bytes(bytes(block) + bytes(4))
        cases.append((tmp_path / name, reason))
    text = tmp_path / "notes.txt"
    text.write_text("just some text\n")
    cases.append((text, "shorter than a header (15 of 512 bytes)"))
    for path, reason in cases:
        with pytest.raises(pentrel.InvalidImageError) as caught:
            pentrel.open(path)
        said = f"No valid image attached ({reason})"
        assert (caught.value.text, caught.value.filename) == (said, str(path))
        assert str(caught.value) == f"{path}: {said}"

    with pytest.raises(IsADirectoryError) as caught:
        pentrel.open(tmp_path)
    assert isinstance(caught.value, pentrel.FileError)
    assert (caught.value.text, caught.value.filename) == ("Is a directory", str(tmp_path))
    assert caught.value.errno == errno.EISDIR

    # Cut short after it was opened: its pixels cannot be read.
    short = tmp_path / "short.img"
    shutil.copyfile(inputs["type 6"], short)
    with pentrel.open(short) as img:
        assert img.valid
        os.truncate(short, 600)
        for read in (img.raw, img.physical):
            with pytest.raises(pentrel.FileError) as caught:
                read()
            assert caught.value.text == "Read beyond end of file" and caught.value.filename == str(short)

    img = pentrel.open(inputs["type 6"])
    with pytest.raises(ValueError):
        img.physical(numpy.int32)
    img.close()
    for read in (img.raw, img.physical, lambda: img.lonlat(0, 0), img.stats,
                 lambda: img.plan(1, 0)):
        with pytest.raises(ValueError) as caught:
            read()
        assert isinstance(caught.value, pentrel.ClosedImageError)
        assert caught.value.text == "Cannot perform this action on a closed image"
    assert img.header["Rows"] == 60  # the header stays readable


UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def test_unreadable_file_is_a_permission_error(inputs):
    # A folder any user can enter, holding a file nobody may read.
    folder = tempfile.mkdtemp(prefix="pentrel-access-")
    try:
        os.chmod(folder, 0o755)
        locked = os.path.join(folder, "locked.img")
        shutil.copy(inputs["type 6"], locked)
        os.chmod(locked, 0)
        check = ("import pentrel, sys\n"
                 "try:\n pentrel.open(sys.argv[1])\n"
                 "except PermissionError as e:\n"
                 " assert isinstance(e, pentrel.AccessDeniedError), type(e)\n"
                 " print(e.text, e.code)\n")
        command = [sys.executable, "-c", check, locked]
        environment = None
        if os.geteuid() == 0:
            # Root reads any file: the check runs as an unprivileged user,
            # with a copy of the package, since the build may lie in a
            # folder that user cannot enter.
            if shutil.which("setpriv") is None:
                pytest.fail("running as root without setpriv: cannot check refused access")
            command = UNPRIVILEGED + command
            package = os.path.join(folder, "package")
            shutil.copytree(os.path.dirname(pentrel.__file__), os.path.join(package, "pentrel"))
            subprocess.run(["chmod", "-R", "a+rX", package], check=True)
            environment = dict(os.environ, PYTHONPATH=package)
        result = subprocess.run(command, capture_output=True, text=True, timeout=60, env=environment,
                                cwd=folder)
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == "File access denied 5"
    finally:
        shutil.rmtree(folder)


@pytest.mark.parametrize("raw, fields, error", [
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=7), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, Projection=1), ValueError),
    (numpy.zeros((0, 5), numpy.uint8), dict(ImageType=10), ValueError),
    (numpy.zeros((1, 32768), numpy.uint8), dict(ImageType=10), ValueError),
    (numpy.zeros((2, 2, 2), numpy.uint8), dict(ImageType=10), ValueError),
    (numpy.zeros((2, 2), numpy.float32), dict(ImageType=10), TypeError),
    (numpy.zeros((2, 2), numpy.int8), dict(ImageType=10), TypeError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, Title="x" * 81), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, Title="20 \u2103"), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, CenterLat=1e39), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, CellWidth=float("nan")), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=6, Slope=0.005), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=200, Slope=0.5), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=200, Slope=1e-40, Intercept=0), ValueError),
    (numpy.zeros((2, 2), numpy.uint8), dict(ImageType=10, Rows=2), TypeError),
])
def test_write_refuses_what_the_format_cannot_hold(tmp_path, raw, fields, error):
    path = tmp_path / "w.img"
    with pytest.raises(error):
        pentrel.write(path, raw, **fields)
    assert os.listdir(tmp_path) == []


def test_titles_are_windows_1252(tmp_path):
    raw = numpy.zeros((1, 1), numpy.uint8)
    path = tmp_path / "t.img"
    # From the code chart: é 0xE9, € 0x80, “ ” 0x93 0x94.
    pentrel.write(path, raw, ImageType=10, Title="Temp\u00e9rature \u20ac \u201cok\u201d")
    assert path.read_bytes()[38:56] == b"Temp\xe9rature \x80 \x93ok\x94"
    with pentrel.open(path) as img:
        assert img.header["Title"] == "Temp\u00e9rature \u20ac \u201cok\u201d"
    # Bytes pass as they are; an unassigned byte reads as its control character.
    pentrel.write(path, raw, ImageType=10, Title=b"\xc3\xa9\x81")
    with pentrel.open(path) as img:
        assert img.header["Title"] == "\u00c3\u00a9\x81"
    with pytest.raises(ValueError, match=r"^'\u2103' \(U\+2103\) cannot be held in a title: the "
                       r"header holds Windows-1252 characters$"):
        pentrel.write(path, raw, ImageType=10, Title="20 \u2103")


def test_write_replaces_an_existing_file_only_when_complete(tmp_path):
    path = tmp_path / "w.img"
    path.write_bytes(b"old")
    nowhere = tmp_path / "missing" / "w.img"
    with pytest.raises(pentrel.FileError) as caught:
        pentrel.write(nowhere, numpy.zeros((1, 1), numpy.uint8), ImageType=0)
    # The path once: in .filename and at the start of the message.
    text = f"Invalid filename (no folder {tmp_path / 'missing'})"
    assert (caught.value.text, caught.value.filename) == (text, str(nowhere))
    assert str(caught.value) == f"{nowhere}: {text}"
    with pytest.raises(ValueError):
        pentrel.write(path, numpy.zeros((1, 1), numpy.uint8), ImageType=3)
    assert path.read_bytes() == b"old"
    pentrel.write(path, numpy.full((2, 3), 9, numpy.uint8), ImageType=0)
    assert path.stat().st_size == 512 + 6 and sorted(os.listdir(tmp_path)) == ["w.img"]


def test_write_goes_through_a_link_and_keeps_the_permission_bits(tmp_path):
    # As cp does: the link stays a link, the file it names gets the image,
    # and a replaced file keeps its mode.
    target = tmp_path / "data.img"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.img"
    link.symlink_to(target.name)
    pentrel.write(link, numpy.full((2, 3), 9, numpy.uint8), ImageType=0)
    assert link.is_symlink()
    assert target.stat().st_size == 512 + 6
    assert target.stat().st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["data.img", "link.img"]


def test_only_regular_files_are_images(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path in ("/dev/zero", fifo):
        with pytest.raises(pentrel.FileError) as caught:
            pentrel.open(path)
        assert (caught.value.text, caught.value.filename) == ("not a regular file", str(path))


def test_names_that_are_not_utf8(tmp_path, inputs):
    # File names are bytes: bytes paths and str paths with surrogate escapes
    # (os.fsdecode) name the same file, and texts that name it never raise
    # UnicodeDecodeError.
    folder = os.fsencode(tmp_path)
    source = folder + b"/in\xff.img"
    shutil.copyfile(inputs["type 6"], source)
    with pentrel.open(source) as img, pentrel.open(os.fsdecode(source)) as same:
        assert img.header == same.header and img.valid
    output = os.fsdecode(folder + b"/out\xfe.img")
    assert output.endswith("out\udcfe.img")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pentrel.rescale(source, output, 0.5, 1)
    shown = [str(w.message) for w in caught]
    # Every note names the output by its undecodable name.
    assert f"{output} written as type 200: type 6 keeps a fixed scaling" in shown
    assert all(text.startswith(f"{output}") for text in shown), shown
    assert os.path.getsize(folder + b"/out\xfe.img") == os.path.getsize(source)
    pentrel.write(folder + b"/new\xfd.img", numpy.zeros((1, 2), numpy.uint8), ImageType=0)
    assert os.path.getsize(folder + b"/new\xfd.img") == 514
    with pytest.raises(FileNotFoundError) as missing:
        pentrel.open(folder + b"/gone\xff.img")
    assert missing.value.filename == os.fsdecode(folder + b"/gone\xff.img")
