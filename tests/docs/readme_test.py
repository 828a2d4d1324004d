"""The README's commands, run as it shows them.

Every fenced block of the README says how it is run, in a comment line
before it: "<!-- readme-test: everyday -->" blocks run one after another in a
temporary folder that holds what the README says a user has (ndvi.img and a
folder archive/ of one series, made with mkida), with the built programs on
PATH and the built Python package on PYTHONPATH; "<!-- readme-test:
source-tree -->" blocks run in the source folder with a temporary folder as
HOME. A shell block runs under bash with errexit and pipefail, so each of its
commands must succeed.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ["PENTREL_SOURCE"])
BUILD = Path(os.environ["PENTREL_BUILD"])
BIN = BUILD / "bin"

BLOCK = re.compile(r"^```(\w*)\n(.*?)^```\s*$", re.S | re.M)
MARKER = re.compile(r"<!-- readme-test: ([\w-]+) -->\s*$")


def readme_blocks():
    """(kind, language, code) for each fenced block, in the README's order."""
    text = (SOURCE / "README.md").read_text()
    blocks = []
    for match in BLOCK.finditer(text):
        before = text[:match.start()].rstrip("\n").rsplit("\n", 1)[-1]
        marker = MARKER.search(before)
        blocks.append((marker.group(1) if marker else None, match.group(1), match.group(2)))
    return blocks


def run_block(language, code, cwd, env):
    if language == "sh":
        command = ["bash", "-e", "-o", "pipefail", "-c", code]
    elif language == "python":
        command = [sys.executable, "-c", code]
    else:
        pytest.fail(f"a {language or 'plain'} block cannot be run")
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, (
        f"exit status {result.returncode} of\n{code}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return result


def test_every_block_says_how_it_runs():
    blocks = readme_blocks()
    assert blocks, "the README shows no commands"
    for kind, language, code in blocks:
        assert kind in ("everyday", "source-tree"), f"no readme-test marker before:\n{code}"
        assert language in ("sh", "python"), f"a {language or 'plain'} block:\n{code}"


def test_everyday_commands(tmp_path):
    blocks = [(language, code) for kind, language, code in readme_blocks() if kind == "everyday"]
    assert any(language == "sh" for language, _ in blocks)
    # What the README says the user has: an image and an archive of one
    # series (dekads of one month; the third with a wider range of values).
    mkida = str(BIN / "mkida")
    subprocess.run([mkida, str(tmp_path / "ndvi.img")], check=True, capture_output=True)
    (tmp_path / "archive").mkdir()
    for dekad, intercept in ((1, "-0.2"), (2, "-0.2"), (3, "-0.5")):
        subprocess.run([mkida, "--type", "200", "--slope", "0.004", "--intercept", intercept,
                        "--seed", str(dekad), str(tmp_path / "archive" / f"ndvi_202407{dekad}.img")],
                       check=True, capture_output=True)
    env = dict(os.environ, PATH=f"{BIN}{os.pathsep}{os.environ['PATH']}")
    for language, code in blocks:
        run_block(language, code, tmp_path, env)
    # What the commands wrote is there.
    assert (tmp_path / "ndvi-new.img").stat().st_size == 512 + 300 * 400
    assert sorted(p.name for p in (tmp_path / "fitted").iterdir()) == [
        "ndvi_2024071.img", "ndvi_2024072.img", "ndvi_2024073.img"]
    assert (tmp_path / "ndvi.tif").read_bytes()[:4] in (b"II*\0", b"MM\0*")
    # The series recipes: titles kept byte for byte (bytes 38..117 of the
    # header), results written on the archive's grid as type 200.
    for name in ("ndvi_2024071.img", "ndvi_2024073.img"):
        title = (tmp_path / "archive" / name).read_bytes()[38:118]
        assert (tmp_path / "titled" / name).read_bytes()[38:118] == title
    grid = (tmp_path / "archive" / "ndvi_2024071.img").read_bytes()[:512]
    for name in ("ndvi_mean.img", "ndvi_anomaly.img"):
        header = (tmp_path / name).read_bytes()[:512]
        assert header[22] == 200, name
        # Projection, rows and columns, and the georeferencing reals, as
        # the template's.
        assert header[23] == grid[23] and header[30:34] == grid[30:34], name
        assert header[120:168] == grid[120:168], name


def test_installation(tmp_path):
    blocks = [(language, code) for kind, language, code in readme_blocks() if kind == "source-tree"]
    assert blocks
    env = {name: value for name, value in os.environ.items()
           if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(HOME=str(tmp_path), BUILD=str(BUILD), JOBS="2")
    for language, code in blocks:
        run_block(language, code, SOURCE, env)
    # The README's words: the programs in ~/.local/bin, the package in
    # ~/.local/lib/python3.11/dist-packages.
    local = tmp_path / ".local"
    for program in ("pentrel", "idainfo", "mkida", "ida2tiff", "tiff2ida"):
        subprocess.run([str(local / "bin" / program), "--version"], check=True, capture_output=True)
    packages = local / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "dist-packages"
    result = subprocess.run([sys.executable, "-c", "import pentrel; print(pentrel.__file__)"],
                            env=dict(env, PYTHONPATH=str(packages)), capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(str(packages))
