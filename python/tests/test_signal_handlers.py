"""The package leaves the process's signal handling alone: reading and
converting images, an input cut short during a conversion included, install
no handler (SIGBUS above all, which a library's handler would take from the
program and from faulthandler)."""
import ctypes
import os
import signal
import warnings

import pytest

import pentrel
from conftest import mkida


def handlers():
    """Each signal's handler in this process as the C library sees it (the
    address in sa_handler, the first member of struct sigaction in glibc),
    which shows a handler that replaced faulthandler's as well."""
    libc = ctypes.CDLL(None, use_errno=True)
    found = {}
    for number in (signal.SIGBUS, signal.SIGSEGV, signal.SIGFPE, signal.SIGILL, signal.SIGINT):
        action = ctypes.create_string_buffer(512)
        assert libc.sigaction(int(number), None, action) == 0, os.strerror(ctypes.get_errno())
        found[number.name] = ctypes.c_void_p.from_buffer(action).value
    return found


def test_reading_and_converting_install_no_signal_handler(tmp_path):
    # The outputs are written as type 200, which a notice says.
    warnings.simplefilter("ignore", pentrel.Notice)
    before = handlers()
    # 1000 rows of 1000 bytes: more than one read of rows, so that the input
    # is cut short between two reads.
    source = mkida(tmp_path / "in.img", rows=1000, columns=1000)
    img = pentrel.open(source)
    assert img.raw().shape == (1000, 1000)
    img.close()
    pentrel.rescale(source, tmp_path / "whole.img", 0.005, -0.3)
    assert handlers() == before

    def cut(percent):
        if percent == 10:
            os.truncate(source, 512 + 900 * 1000 + 10)

    with pytest.raises(pentrel.Error, match="Read beyond end of file"):
        pentrel.rescale(source, tmp_path / "cut.img", 0.005, -0.3, progress=cut)
    assert sorted(os.listdir(tmp_path)) == ["in.img", "whole.img"]
    assert handlers() == before
