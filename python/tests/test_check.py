"""levelkit.check: the library's report of a level, every problem with its facts, and the
decoded-size limit that check, load and from_bytes share."""

import struct
import zlib

import pytest

import levelkit
from conftest import file_streams, make_level


def test_a_sound_level_reports_its_facts(tmp_path):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    data = path.read_bytes()
    streams = file_streams(data)
    for given in (path, str(path), data, bytearray(data), memoryview(data)):
        report = levelkit.check(given)
        assert report.sound and report.problems == []
        assert (report.version, report.layout, report.width, report.height) == (0x203, "large", 16, 8)
        assert report.file_size == len(data) == report.declared_size == report.computed_declared_size
        assert report.checksum == report.computed_checksum == zlib.crc32(b"".join(streams))
        assert report.animations == 2 and report.dictionary_entries == 3
        assert [s.decoded_size for s in report.streams] == [len(zlib.decompress(s)) for s in streams]
        assert all(s.present for s in report.streams) and report.streams[0].offset == 262


def stored(field_offset, value):
    def damage(data):
        return data[:field_offset] + struct.pack("<I", value) + data[field_offset + 4 :]
    return damage


# How the sound sample level is damaged; the problems as
# (kind, stream, offset, expected, actual), with the file's length for n and the CRC for crc.
DAMAGES = {
    "trailing bytes": (lambda data: data + b"tail", lambda n, crc: [
        ("trailing-bytes", None, n, n, n + 4)]),
    "checksum": (stored(226, 0x12345678), lambda n, crc: [
        ("checksum-mismatch", None, 226, crc, 0x12345678)]),
    "declared size and trailing bytes": (
        lambda data: stored(222, len(data) + 1)(data) + b"x", lambda n, crc: [
            ("declared-size-mismatch", None, 222, n, n + 1), ("trailing-bytes", None, n, n, n + 1)]),
    "cut short": (lambda data: data[:-5], lambda n, crc: [("truncated", None, n - 5, n, n - 5)]),
    "header only": (lambda data: data[:100], lambda n, crc: [("header-short", None, 100, 262, 100)]),
}


@pytest.mark.parametrize("damage", DAMAGES)
def test_every_problem_is_reported_with_its_facts(tmp_path, damage):
    apply, expected = DAMAGES[damage]
    data = make_level(tmp_path / "a.lvl", "sample", "small").read_bytes()
    damaged = apply(data)
    (tmp_path / "b.lvl").write_bytes(damaged)
    for report in (levelkit.check(damaged), levelkit.check(tmp_path / "b.lvl")):
        found = [(p.kind, p.stream, p.offset, p.expected, p.actual) for p in report.problems]
        assert sorted(found, key=str) == sorted(
            expected(len(data), zlib.crc32(b"".join(file_streams(data)))), key=str)
        assert not report.sound
        for problem in report.problems:
            assert isinstance(problem.kind, levelkit.ProblemKind)
            assert str(problem) == problem.message and problem.message


@pytest.mark.parametrize("kind, stream", [("stream-corrupt", 1), ("stream-overrun", 1),
                                          ("info-too-short", 0), ("event-map-too-short", 1)])
def test_damaged_streams_are_named(tmp_path, kind, stream):
    path = make_level(tmp_path / "a.lvl", "damaged", kind)
    report = levelkit.check(path)
    assert kind in [p.kind for p in report.problems]
    assert [p.stream for p in report.problems if p.kind == kind] == [stream]


def test_max_decoded_refuses_before_decoding(tmp_path):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    data = path.read_bytes()
    needed = sum(s.decoded_size for s in levelkit.check(data).streams)
    assert levelkit.check(data, max_decoded=needed).sound
    report = levelkit.check(data, max_decoded=needed - 1)
    assert [p.kind for p in report.problems] == ["too-large"]
    assert all(s.decoded_size is None for s in report.streams)
    for load in (lambda limit: levelkit.Level.load(path, max_decoded=limit),
                 lambda limit: levelkit.Level.from_bytes(data, max_decoded=limit)):
        assert load(needed).to_bytes() == data
        with pytest.raises(levelkit.FormatError) as raised:
            load(10)
        assert raised.value.kind is levelkit.ErrorKind.TOO_LARGE


def test_a_file_that_cannot_be_read_raises(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        levelkit.check(tmp_path / "missing.lvl")
    assert raised.value.filename == str(tmp_path / "missing.lvl")
    with pytest.raises(TypeError):
        levelkit.check(42)
