"""levelkit: level files as objects, their streams as NumPy views."""

import os
from typing import Iterable, Optional, TypedDict, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Buffer = Union[bytes, bytearray, memoryview]

__version__: str

EVENT_NAMES: tuple[str, ...]
"""The 256 names of the event catalogue; the index is the event type."""

class Error(Exception):
    """Raised on every failure; str(e) holds the lines the levelkit command prints for it."""

    kind: str
    """The kind of failure: "cannot-open", "short-file", "stream-corrupt", ..."""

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
    def load(path: _Path) -> Level:
        """Reads and decodes the level file at path."""
    @staticmethod
    def from_bytes(data: _Buffer) -> Level:
        """Decodes a whole level file held in a bytes-like object."""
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
    def to_bytes(self) -> bytes:
        """The whole level file; only streams whose decoded bytes changed are compressed again."""
    def save(self, path: Optional[_Path] = None) -> None:
        """Encodes as to_bytes() does and safely replaces the file (by default the one loaded)."""

def split(path: _Path) -> None:
    """Decodes each stream of the level at path into "<path>.data0" to "<path>.data3"."""

def fuse(path: _Path) -> None:
    """Compresses each "<path>.dataN" that exists into stream N and rewrites the level."""
