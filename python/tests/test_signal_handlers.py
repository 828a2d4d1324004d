"""The package leaves the process's signal handling alone: reading and
converting images, an input cut short during a conversion included, install
no handler (SIGBUS above all, which a library's handler would take from the
program and from faulthandler)."""
import os
import signal

import pytest

import pentrel
from conftest import mkida


def caught_signals():
    """The signals that have a handler in this process, as the kernel sees
    them (the SigCgt mask of /proc/self/status, bit n - 1 for signal n)."""
    with open("/proc/self/status") as status:
        mask = next(int(line.split()[1], 16) for line in status if line.startswith("SigCgt:"))
    return {n for n in range(1, 65) if mask >> (n - 1) & 1}


def test_reading_and_converting_install_no_signal_handler(tmp_path):
    before = caught_signals()
    assert signal.SIGBUS not in before
    # 1000 rows of 1000 bytes: more than one read of rows, so that the input
    # is cut short between two reads.
    source = mkida(tmp_path / "in.img", rows=1000, columns=1000)
    img = pentrel.open(source)
    assert img.raw().shape == (1000, 1000)
    img.close()
    pentrel.rescale(source, tmp_path / "whole.img", 0.005, -0.3)
    assert caught_signals() == before

    def cut(percent):
        if percent == 10:
            os.truncate(source, 512 + 900 * 1000 + 10)

    with pytest.raises(pentrel.Error, match="Read beyond end of file"):
        pentrel.rescale(source, tmp_path / "cut.img", 0.005, -0.3, progress=cut)
    assert sorted(os.listdir(tmp_path)) == ["in.img", "whole.img"]
    assert caught_signals() == before
