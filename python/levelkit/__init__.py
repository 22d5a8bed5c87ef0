"""levelkit: level files as objects.

The event map, the tile dictionary and the animation frames of a level are NumPy views of the
decoded streams, so that a script reads and writes them in place; to_bytes() and save() encode
again only the streams whose bytes changed.
"""

import os as _os

try:
    import numpy as _numpy  # noqa: F401  (the extension hands out NumPy arrays)
except ImportError as _missing:
    raise ImportError(
        "levelkit needs NumPy: install python3-numpy (Debian) or numpy (pip)"
    ) from _missing

from ._levelkit import (
    EVENT_NAMES,
    Animation,
    ErrorKind,
    Level,
    LevelLock,
    Problem,
    ProblemKind,
    Report,
    StreamFacts,
    __version__,
    _bind_errors,
    check,
    fuse,
    install_signal_cleanup,
    locked,
    split,
)


class Error(Exception):
    """The base of every exception levelkit raises.

    str(e) is the library's message, e.kind the kind of failure (an ErrorKind) and e.stream the
    stream concerned (0 to 3) or None.
    """

    kind: ErrorKind
    stream: "int | None"
    message: str

    def __str__(self) -> str:
        return self.message


class FileError(Error, OSError):
    """A file could not be opened, read or written.

    It is also an OSError with errno, strerror and filename; where Python has a subclass of
    OSError for the errno, the exception is one too (FileNotFoundError, PermissionError, ...).
    """


class FormatError(Error, ValueError):
    """The data is not what it should be: a damaged level, an empty stream file, a bad swap list."""


class UsageError(Error, ValueError):
    """A call the library cannot honour: a tile number or compression level out of range, a save
    without a path of a level that was not loaded from a file."""


class BusyError(Error):
    """Another writer held the level's lock for the whole timeout."""


# One subclass of FileError for each subclass of OSError that an errno selects, made when first
# needed, so that `except FileNotFoundError` catches a missing level.
_file_errors: "dict[type, type]" = {}


def _file_error_class(errno: int) -> type:
    builtin = type(OSError(errno, "")) if errno else OSError
    if builtin is OSError:
        return FileError
    cls = _file_errors.get(builtin)
    if cls is None:
        cls = type(builtin.__name__, (FileError, builtin), {"__module__": __name__,
                                                            "__doc__": FileError.__doc__})
        cls = _file_errors.setdefault(builtin, cls)
    return cls


_FAMILIES = {"format": FormatError, "usage": UsageError, "busy": BusyError, "other": Error}


def _make_error(kind, family, message, errno, filename, stream):
    if family == "file":
        error = _file_error_class(errno)(
            errno or None, _os.strerror(errno) if errno else None, filename
        )
    else:
        error = _FAMILIES[family](message)
    error.kind = kind
    error.stream = stream
    error.message = message
    return error


_bind_errors(_make_error)

__all__ = [
    "EVENT_NAMES",
    "Animation",
    "BusyError",
    "Error",
    "ErrorKind",
    "FileError",
    "FormatError",
    "Level",
    "LevelLock",
    "Problem",
    "ProblemKind",
    "Report",
    "StreamFacts",
    "UsageError",
    "__version__",
    "check",
    "fuse",
    "install_signal_cleanup",
    "locked",
    "split",
]
