"""levelkit: level files as objects, their streams as NumPy views."""

import enum
import os
import sys
from types import TracebackType
from typing import Iterable, Optional, TypedDict, Union

import numpy as np
import numpy.typing as npt

if sys.version_info >= (3, 12):
    from collections.abc import Buffer as _Buffer
else:
    from _typeshed import ReadableBuffer as _Buffer

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str

EVENT_NAMES: tuple[str, ...]
"""The 256 names of the event catalogue; the index is the event type."""

class ErrorKind(enum.StrEnum):
    """The kinds of failure, as e.kind gives them; each is its stable name, a str."""

    CANNOT_OPEN = "cannot-open"
    SHORT_FILE = "short-file"
    READ_FAILED = "read-failed"
    STREAM_CORRUPT = "stream-corrupt"
    STREAM_OVERRUN = "stream-overrun"
    COMPRESS_FAILED = "compress-failed"
    EMPTY_INPUT = "empty-input"
    INFO_TOO_SHORT = "info-too-short"
    EVENT_MAP_TOO_SHORT = "event-map-too-short"
    WRITE_FAILED = "write-failed"
    OUT_OF_MEMORY = "out-of-memory"
    MISUSE = "misuse"
    BAD_SWAP_LIST = "bad-swap-list"
    TOO_LARGE = "too-large"
    BUSY = "busy"
    BAD_TEXT = "bad-text"

class Error(Exception):
    """The base of every exception levelkit raises; str(e) is the library's message."""

    kind: ErrorKind
    """The kind of failure."""
    stream: Optional[int]
    """The stream concerned (0 to 3), or None."""
    message: str

class FileError(Error, OSError):
    """A file could not be opened, read or written: also an OSError with errno, strerror and
    filename, and the subclass of OSError that the errno selects (FileNotFoundError, ...)."""

class FormatError(Error, ValueError):
    """The data is not what it should be: a damaged level, an empty stream file, a bad swap list,
    a level that records more decoded bytes than max_decoded allows."""

class BusyError(Error):
    """Another writer held the level's lock for the whole timeout."""

class UsageError(Error, ValueError):
    """A call the library cannot honour: a tile number or compression level out of range, a save
    without a path of a level that was not loaded from a file."""

class _Stats(TypedDict):
    events: dict[int, int]
    """Event type to its number of cells; types not used are left out."""
    trigger: list[int]
    text: list[int]
    warp: list[int]

class Animation:
    """An animation record in use."""

    @property
    def frames(self) -> npt.NDArray[np.uint16]:
        """The frames in use, a writable view: each a tile number with its flag bits."""

class Level:
    """A level with streams 0 to 2 decoded; stream 3 is carried as it is.

    Views keep their level alive; what is written through them is what to_bytes() and save()
    encode.
    """

    @staticmethod
    def load(
        path: _Path,
        *,
        lock: bool = False,
        timeout: Optional[float] = None,
        max_decoded: Optional[int] = None,
    ) -> Level:
        """Reads and decodes the level file at path. With lock=True the level's lock is taken
        first (waiting at most timeout seconds when given, then BusyError) and held until save()
        or close(). A level whose streams record more than
        max_decoded decoded bytes is refused (FormatError, kind too-large) before decoding."""
    @staticmethod
    def from_bytes(data: _Buffer, *, max_decoded: Optional[int] = None) -> Level:
        """Decodes a whole level file held in any buffer (bytes, bytearray, memoryview, mmap)."""
    @property
    def path(self) -> Optional[str]:
        """The path the level was loaded from, as os.fsdecode gives it, or None."""
    @property
    def version(self) -> int:
        """The header version; 0x203 selects the large layout."""
    @property
    def layout(self) -> str:
        """"small" or "large", as the version selects."""
    @property
    def events(self) -> npt.NDArray[np.uint32]:
        """The event map: a writable view of shape (height, width), one event word per cell."""
    @property
    def dictionary(self) -> npt.NDArray[np.uint16]:
        """The tile dictionary: a writable view of shape (entries, 4)."""
    @property
    def animations(self) -> list[Animation]:
        """The animation records in use, in order."""
    def stats(self) -> _Stats:
        """Counts the events, as the statistics report gives them."""
    def swap_tiles(self, pairs: Iterable[tuple[int, int]]) -> None:
        """Rewrites tile numbers by (from, to) pairs: first match wins, no chaining, flags kept."""
    @staticmethod
    def from_text(text: str, *, name: Optional[str] = None) -> Level:
        """Builds the level that a text made by to_text() or 'levelkit-inspect --dump' describes;
        FormatError (kind bad-text) names name, the line and the column of a fault."""
    def to_text(self, *, version: int = 1) -> str:
        """The text form of the level, every field on a line; version 2 writes runs of zero lines
        in one line."""
    def to_bytes(self, *, compresslevel: int = 9) -> bytes:
        """The whole level file; only streams whose decoded bytes changed are compressed again, at
        compresslevel (0 to 9)."""
    def save(self, path: Optional[_Path] = None, *, compresslevel: int = 9) -> None:
        """Encodes as to_bytes() does and safely replaces the file (by default the one loaded);
        then lets the level's lock go."""
    def close(self) -> None:
        """Lets the level's lock go, if it holds it; the level stays usable."""
    def __enter__(self) -> Level: ...
    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        error: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

class LevelLock:
    """A level's lock, as locked() takes it: the lock the levelkit command and fuse() take."""

    def release(self) -> None:
        """Lets the lock go; again does nothing."""
    def __enter__(self) -> LevelLock: ...
    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        error: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

def locked(path: _Path, timeout: Optional[float] = None) -> LevelLock:
    """Takes the lock of the level at path, waiting while another writer holds it (at most timeout
    seconds when given, then BusyError), and returns it held; `with levelkit.locked(path): ...` holds it for the block."""

class ProblemKind(enum.StrEnum):
    """The kinds of problem that check() finds; each is its stable name, a str."""

    HEADER_SHORT = "header-short"
    TRUNCATED = "truncated"
    TRAILING_BYTES = "trailing-bytes"
    CHECKSUM_MISMATCH = "checksum-mismatch"
    DECLARED_SIZE_MISMATCH = "declared-size-mismatch"
    STREAM_CORRUPT = "stream-corrupt"
    STREAM_OVERRUN = "stream-overrun"
    STREAM_SHORT = "stream-short"
    INFO_TOO_SHORT = "info-too-short"
    EVENT_MAP_TOO_SHORT = "event-map-too-short"
    DICTIONARY_TAIL = "dictionary-tail"
    TOO_LARGE = "too-large"
    OUT_OF_MEMORY = "out-of-memory"

class Problem:
    """A problem that check() found in a level; str() gives the library's sentence for it."""

    @property
    def kind(self) -> ProblemKind: ...
    @property
    def stream(self) -> Optional[int]:
        """The stream concerned (0 to 3), or None."""
    @property
    def offset(self) -> Optional[int]:
        """Where in the file the part concerned begins, or None."""
    @property
    def expected(self) -> Optional[int]:
        """The size or value the format needs (for a mismatch, the computed one), or None."""
    @property
    def actual(self) -> Optional[int]:
        """The size or value found, or None."""
    @property
    def message(self) -> str: ...

class StreamFacts:
    """What check() learnt of one stream."""

    @property
    def offset(self) -> int: ...
    @property
    def present(self) -> bool: ...
    @property
    def decoded_size(self) -> Optional[int]: ...

class Report:
    """What check() found: the level's facts, None where the damage hides them, and its problems."""

    @property
    def sound(self) -> bool:
        """True when there is no problem."""
    @property
    def problems(self) -> list[Problem]:
        """Every problem, in file order."""
    @property
    def file_size(self) -> int: ...
    @property
    def version(self) -> Optional[int]: ...
    @property
    def layout(self) -> Optional[str]: ...
    @property
    def checksum(self) -> Optional[int]: ...
    @property
    def computed_checksum(self) -> Optional[int]: ...
    @property
    def declared_size(self) -> Optional[int]: ...
    @property
    def computed_declared_size(self) -> Optional[int]: ...
    @property
    def streams(self) -> list[StreamFacts]: ...
    @property
    def animations(self) -> Optional[int]: ...
    @property
    def width(self) -> Optional[int]: ...
    @property
    def height(self) -> Optional[int]: ...
    @property
    def dictionary_entries(self) -> Optional[int]: ...

def check(
    level: Union[str, os.PathLike[str], os.PathLike[bytes], _Buffer],
    *,
    max_decoded: Optional[int] = None,
) -> Report:
    """Checks a level (a path, or a buffer holding the file) against every rule of the format and
    reports every problem; raises only when the file cannot be read."""

def install_signal_cleanup() -> None:
    """Opt-in: SIGTERM and SIGHUP remove the temporary files of saves in progress first."""

def split(path: _Path) -> None:
    """Decodes each stream of the level at path into "<path>.data0" to "<path>.data3"."""

def fuse(path: _Path) -> None:
    """Compresses each "<path>.dataN" that exists into stream N and rewrites the level."""
