"""The package where the system gets in the way: an input on a read-only
file system, a file there that would be replaced, a device error under an
input, and a tight descriptor limit under many threads. Each runs in a
Python of its own, started with what it needs (a mount namespace, the fault
library, a limit)."""
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import pentrel
from conftest import mkida

UNSHARE = shutil.which("unshare")


def python_run(script, *args, env=None, prefix=()):
    """Runs `script` in a new interpreter (after the command `prefix`) and
    gives what it printed as JSON."""
    command = [*prefix, sys.executable, "-c", textwrap.dedent(script), *map(str, args)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=240,
                            env={**os.environ, **(env or {})})
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def mounted(setup):
    """The command that runs the rest in a mount namespace of its own after
    the shell commands `setup`; skips where the system allows none."""
    if UNSHARE is None or subprocess.run([UNSHARE, "-rm", "true"]).returncode != 0:
        pytest.skip("no mount namespace of its own for a test (unshare -rm)")
    return [UNSHARE, "-rm", "sh", "-c", setup + ' && exec "$0" "$@"']


ERROR_OF = """
import json, sys, pentrel
def error_of(call, *args):
    try:
        call(*args)
    except OSError as e:
        return [type(e).__name__, e.errno, e.strerror, e.filename]
    return None
"""


@pytest.mark.filterwarnings("ignore::pentrel.Notice")
def test_an_input_on_a_read_only_file_system_converts_and_replacing_there_says_so(tmp_path):
    data, view = tmp_path / "data", tmp_path / "ro"
    data.mkdir()
    view.mkdir()
    mkida(data / "in.img", rows=20, columns=30, seed=5)
    mkida(data / "old.img", rows=2, columns=2)
    expected = tmp_path / "expected.img"
    script = ERROR_OF + """
ro, out = sys.argv[1:]
print(json.dumps({
    "converted": error_of(pentrel.rescale, ro + "/in.img", out, 0.02, 0),
    "replaced": error_of(pentrel.rescale, ro + "/in.img", ro + "/old.img", 0.02, 0),
}))
"""
    pentrel.rescale(data / "in.img", expected, 0.02, 0)
    setup = f"mount --bind '{data}' '{view}' && mount -o remount,bind,ro '{view}'"
    said = python_run(script, view, tmp_path / "out.img", prefix=mounted(setup))
    assert said["converted"] is None
    assert (tmp_path / "out.img").read_bytes() == expected.read_bytes()
    assert said["replaced"] == ["FileError", 30, "Read-only file system", f"{view}/old.img"]


def test_a_device_error_under_the_input_names_the_input(tmp_path):
    shim = os.environ.get("PENTREL_FAULT_SHIM")
    if not shim:
        pytest.skip("the fault library is not built (a sanitizer build)")
    source = mkida(tmp_path / "in.img", rows=20, columns=30)
    script = ERROR_OF + """
source, out, tif = sys.argv[1:]
def to_geotiff(source, tif):
    with pentrel.open(source) as image:
        image.to_geotiff(tif)
print(json.dumps([error_of(pentrel.rescale, source, out, 2, 0), error_of(to_geotiff, source, tif)]))
"""
    said = python_run(script, source, tmp_path / "out.img", tmp_path / "out.tif",
                      env={"LD_PRELOAD": shim, "PENTREL_SHIM_FAIL_READ": "5",
                           "PENTREL_SHIM_FAIL_READ_FILE": source})
    assert said == [["FileError", 5, "Input/output error", source]] * 2


@pytest.mark.filterwarnings("ignore::pentrel.Notice")
@pytest.mark.parametrize("many", ["rescale_many", "to_geotiff_many"])
def test_many_threads_under_a_tight_descriptor_limit_fail_no_file(tmp_path, many):
    # Files large enough that the 64 jobs overlap.
    files = 300
    first = mkida(tmp_path / "f0.img", rows=300, columns=300)
    for i in range(1, files):
        shutil.copyfile(first, tmp_path / f"f{i}.img")
    script = """
import json, resource, sys
from concurrent.futures import ThreadPoolExecutor
import pentrel
folder, many, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
if many == "rescale_many":
    jobs = [(f"{folder}/f{i}.img", f"{folder}/o{i}.img", 2, 0) for i in range(files)]
else:
    jobs = [(f"{folder}/f{i}.img", f"{folder}/o{i}.tif") for i in range(files)]
with ThreadPoolExecutor(64) as pool:
    results = getattr(pentrel, many)(jobs, pool)
print(json.dumps([str(r.error) for r in results if not r.ok]))
"""
    assert python_run(script, tmp_path, many, files) == []
    assert len(list(tmp_path.glob("o*"))) == files
