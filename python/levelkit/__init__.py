"""levelkit: level files as objects.

The event map, the tile dictionary and the animation frames of a level are NumPy views of the
decoded streams, so that a script reads and writes them in place; to_bytes() and save() encode
again only the streams whose bytes changed.
"""

from ._levelkit import EVENT_NAMES, Animation, Error, Level, __version__, fuse, split

__all__ = ["EVENT_NAMES", "Animation", "Error", "Level", "__version__", "fuse", "split"]
