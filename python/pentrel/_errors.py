"""The exceptions of the package: the core's errors as Python classes, each
also the built-in class that matches it (OSError, ValueError,
ArithmeticError), and the Notice warning."""

from __future__ import annotations

import errno as _errno
import os as _os

from ._pentrel import _errno_of_system_code, _io_codes


class Error(Exception):
    """An error of the Pentrel core; .text is the system's own text, and
    .filename the file concerned where the error names one (str() then
    shows "FILE: text")."""

    def __init__(self, text: str, filename: str | None = None) -> None:
        super().__init__(text)
        self.text = text
        if filename is not None:
            self.filename = filename

    def __str__(self) -> str:
        # Kept in the instance's own fields: on the OSError classes
        # .filename is OSError's, which those classes show themselves.
        filename = self.__dict__.get("filename")
        return f"{filename}: {self.text}" if filename else super().__str__()

    def __reduce__(self):
        # Rebuilt field by field, not through __init__, so that every class
        # comes back whole from another process: the OSError fields (errno,
        # strerror, filename) live outside __dict__ and would otherwise be
        # lost or land in the wrong arguments.
        fields = (self.errno, self.strerror, self.filename) if isinstance(self, OSError) else None
        return (_restore_error, (type(self), self.args, fields, dict(self.__dict__)))


class FileError(Error, OSError):
    """A file could not be read or written.

    .text is the system's text (such as "File not found"), .code the
    system's input/output error code, .errno the matching errno value where
    there is one, .filename the file when it is known.
    """

    def __init__(self, text: str, code: int = 0, filename: str | None = None) -> None:
        OSError.__init__(self, errno_of_code(code), text, filename)
        self.text = text
        self.code = code

    def __str__(self) -> str:
        return f"{self.filename}: {self.text}" if self.filename else self.text


class MissingFileError(FileError, FileNotFoundError):
    """The file does not exist ("File not found")."""


class FolderError(FileError, IsADirectoryError):
    """A folder where a file was expected; the system's text is its access
    error ("File access denied")."""


class AccessDeniedError(FileError, PermissionError):
    """The file may not be read or written ("File access denied")."""


class InvalidImageError(Error):
    """A file that is not a valid image ("No valid image attached"): too
    short for a header, or a header whose type or projection the catalogues
    refuse; or a damaged one, refused with the reason idainfo --check gives
    ("damaged: rows 0; columns 0"). .filename is the file."""

    def __init__(self, text: str, filename: str | None = None) -> None:
        super().__init__(text)
        self.filename = filename

    def __str__(self) -> str:
        return f"{self.filename}: {self.text}" if self.filename else self.text


class ClosedImageError(Error, ValueError):
    """An operation on a closed image ("Cannot perform this action on a
    closed image"); a ValueError, as for Python's own closed files."""


class NumberError(Error, ValueError):
    """A text that is not a number ("'x' is not a valid floating point value")."""


class MathError(Error, ArithmeticError):
    """A floating-point fault: division by zero, overflow, invalid operation."""


def _restore_error(cls, args, os_fields, state):
    error = cls.__new__(cls, *args)
    if os_fields is None:
        Exception.__init__(error, *args)
    else:
        OSError.__init__(error, *os_fields)
    error.__dict__.update(state)
    return error


class Notice(UserWarning):
    """A message the core showed during an operation that completed."""


# The errno values of the core's own input/output codes; a system error
# that has none of them carries its errno value in its code.
_ERRNO_OF_CODE = {_io_codes["file_not_found"]: _errno.ENOENT,
                  _io_codes["too_many_open_files"]: _errno.EMFILE,
                  _io_codes["access_denied"]: _errno.EACCES,
                  _io_codes["disk_full"]: _errno.ENOSPC}

_FILE_ERROR_CLASS = {_io_codes["file_not_found"]: MissingFileError,
                     _io_codes["access_denied"]: AccessDeniedError}


def errno_of_code(code: int) -> int | None:
    """The errno value of an input/output code of the core, or None."""
    return _errno_of_system_code(code) or _ERRNO_OF_CODE.get(code)


def core_error(kind: str, text: str, code: int, filename: str | None) -> Error:
    """The exception of a core error; the compiled module calls it with the
    error's kind ("file", "image", "number", "math" or "error")."""
    if kind == "file":
        if (code == _io_codes["access_denied"] or errno_of_code(code) == _errno.EISDIR) \
                and filename is not None and _os.path.isdir(filename):
            return FolderError(text, code, filename)
        return _FILE_ERROR_CLASS.get(code, FileError)(text, code, filename)
    if kind == "image":
        return InvalidImageError(text, filename)
    if kind == "number":
        return NumberError(text)
    if kind == "math":
        return MathError(text)
    return Error(text, filename)


def named(error: Error, path: str) -> Error:
    """The error of one of several files, naming that file."""
    if isinstance(error, OSError):
        if error.filename is None:
            error.filename = path
    elif "filename" not in error.__dict__:
        error.filename = path
    return error
