"""rescale_many on executors, and results and errors that survive being sent
between processes."""
import errno
import pickle
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import pytest

import pentrel
from conftest import mkida

ERROR_FIELDS = ("text", "code", "errno", "strerror", "filename", "args")


def fields(error):
    return type(error), str(error), {name: getattr(error, name, None) for name in ERROR_FIELDS}


@pytest.mark.parametrize("error, kinds", [
    (pentrel.MissingFileError("File not found", 2, "/data/a.img"), (FileNotFoundError, OSError)),
    (pentrel.AccessDeniedError("File access denied", 5, "/data/b.img"), (PermissionError, OSError)),
    (pentrel.FileError("Disk full", 101, None), (OSError,)),
    (pentrel.FileError("Read beyond end of file", 100, "c.img"), (OSError,)),
    (pentrel.NumberError("'-O.3' is not a valid floating point value"), (ValueError,)),
    (pentrel.MathError("Floating point division by zero"), (ArithmeticError,)),
    (pentrel.Error("Ouput file and input file should be different"), ()),
])
def test_every_error_survives_pickling_with_its_fields(error, kinds):
    back = pickle.loads(pickle.dumps(error))
    assert fields(back) == fields(error)
    assert all(isinstance(back, kind) for kind in kinds + (pentrel.Error,))


def test_a_missing_file_comes_back_with_its_errno():
    back = pickle.loads(pickle.dumps(pentrel.MissingFileError("File not found", 2, "a.img")))
    assert (back.errno, back.strerror, back.filename, back.code) == (errno.ENOENT, "File not found", "a.img", 2)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("many")
    return [mkida(folder / f"in{i}.img", rows=30 + i, columns=20, seed=i + 1) for i in range(4)]


def local_outcome(job):
    # What rescale() itself does with the job in this process: its value or
    # error, and the notes it warns with.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            value = pentrel.rescale(*job)
        except pentrel.Error as error:
            return None, fields(error), []
    return value, None, [str(w.message) for w in caught]


EXECUTORS = {
    "default": lambda: None,
    "threads": lambda: ThreadPoolExecutor(2),
    "processes": lambda: ProcessPoolExecutor(2),
}


@pytest.mark.parametrize("executor", EXECUTORS)
def test_rescale_many_runs_every_job_and_returns_failures_in_order(tmp_path, inputs, executor):
    out = tmp_path / "out"
    out.mkdir()
    jobs = [
        (inputs[0], out / "a.img", 0.005, -0.3),            # beyond type 6's own scaling: type 200
        (tmp_path / "missing.img", out / "b.img", 0.5, 0),  # a file that is not there
        (inputs[1], out / "c.img", "0,5", "0"),             # not a number
        (inputs[2], inputs[2], 0.5, 0),                     # one file twice
        (inputs[3], out / "d.img", 0.004, 0),
    ]
    pool = EXECUTORS[executor]()
    try:
        results = pentrel.rescale_many(iter(jobs), executor=pool)
    finally:
        if pool is not None:
            pool.shutdown()
    written = {job[1]: job[1].read_bytes() for job, r in zip(jobs, results) if r.ok}

    assert [r.job for r in results] == [tuple(job) for job in jobs]
    assert [r.ok for r in results] == [True, False, False, False, True]
    for job, result in zip(jobs, results):
        # The same job again, here: the same value or error with every
        # field, the same notes, the same output bytes.
        value, error, notes = local_outcome(job)
        assert result.value == value
        assert (None if result.ok else fields(result.error)) == error
        assert list(result.notes) == notes
        if result.ok:
            assert written[job[1]] == job[1].read_bytes()
    assert results[0].notes and "written as type 200" in results[0].notes[0]
    assert results[1].error.text == "File not found" and results[1].error.errno == errno.ENOENT
    with pytest.raises(pentrel.NumberError, match="'0,5' is not a valid floating point value"):
        results[2].get()
    assert results[3].error.text == "Ouput file and input file should be different"
    assert pentrel.rescale_many([]) == []


def test_a_malformed_job_is_a_failed_result(inputs, tmp_path):
    with ThreadPoolExecutor(1) as pool:
        results = pentrel.rescale_many([(inputs[0],), (inputs[0], tmp_path / "o.img", 0.5, 0)], pool)
    assert isinstance(results[0].error, TypeError) and results[0].value is None
    assert results[1].ok
