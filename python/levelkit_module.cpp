// levelkit for Python: a level as an object whose event map, tile dictionary and animation frames
// are NumPy views of the decoded streams the library holds, so that scripts read and write them in
// place and the same safe save writes them back.
//
// Every call that decodes, encodes, counts, swaps or saves runs without the GIL, under the level's
// own mutex; nothing Python is touched while the GIL is released.
//
// Everything Python that the calls use (NumPy and its dtypes, os.fsencode and os.fsdecode) is
// imported when the module is: an import during a call can hand the GIL to another thread, which
// then waits for a half-made static that the first thread owns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <levelkit/archive/level_archive.hpp>
#include <levelkit/base/error.hpp>
#include <levelkit/content/event_map.hpp>
#include <levelkit/content/event_stats.hpp>
#include <levelkit/content/level_info.hpp>
#include <levelkit/content/swap_list.hpp>
#include <levelkit/level/check.hpp>
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>
#include <levelkit/level/stream_files.hpp>
#include <levelkit/level/tile_swap.hpp>
#include <levelkit/platform/level_lock.hpp>
#include <levelkit/platform/safe_save.hpp>
#include <levelkit/text/level_text.hpp>
#include <levelkit/version.hpp>

namespace py = pybind11;

namespace {

using levelkit::Error;
using levelkit::ErrorKind;
using levelkit::LoadedLevel;
using levelkit::Result;
using levelkit::Status;

// What the calls use from Python, made once when the module is imported and kept for the life of
// the process (never destroyed, so that nothing runs after the interpreter has gone).
struct Imported {
    py::object fsencode = py::module_::import("os").attr("fsencode");
    py::object fsdecode = py::module_::import("os").attr("fsdecode");
    py::dtype eventWord{"<u4"};
    py::dtype tileRef{"<u2"};
    py::dtype hostTileRef{"=u2"};
    py::object pathLike = py::module_::import("os").attr("PathLike");
    py::object errorKind;    // levelkit.ErrorKind
    py::object problemKind;  // levelkit.ProblemKind
    py::object makeError;  // levelkit's own factory of its exception classes, bound by __init__.py
};
Imported* imported = nullptr;

// Paths and messages are bytes to the library; names that are not UTF-8 survive the round trip
// through Python as the file system encoding does it.
py::str textOf(const std::string& bytes) {
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
        bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
}

py::str nameOf(const std::string& path) {
    return imported->fsdecode(py::bytes(path));
}

// A path argument as the library takes it. A NUL would cut the name short, so it is refused as
// Python's own open() refuses it.
std::string pathOf(const py::object& path) {
    std::string name = py::bytes(imported->fsencode(path));
    if (name.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    return name;
}

// The exception class family of each kind: a file that could not be used is also an OSError, data
// that is not a sound level also a ValueError, a call the library cannot honour also a ValueError.
const char* familyOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::CannotOpen:
        case ErrorKind::ReadFailed:
        case ErrorKind::WriteFailed:
            return "file";
        case ErrorKind::ShortFile:
        case ErrorKind::StreamCorrupt:
        case ErrorKind::StreamOverrun:
        case ErrorKind::EmptyInput:
        case ErrorKind::InfoTooShort:
        case ErrorKind::EventMapTooShort:
        case ErrorKind::BadSwapList:
        case ErrorKind::TooLarge:
        case ErrorKind::BadText:
            return "format";
        case ErrorKind::Misuse:
            return "usage";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::CompressFailed:
        case ErrorKind::OutOfMemory:
            break;
    }
    return "other";
}

// Raises the levelkit exception for `error` with `message`; `path` is the file the call was given,
// for the filename of a file failure.
[[noreturn]] void raise(const Error& error, const std::string& message,
                        const std::optional<std::string>& path) {
    const py::object kind =
        imported->errorKind(py::str(std::string(levelkit::errorKindName(error.kind))));
    const py::object instance =
        imported->makeError(kind, familyOf(error.kind), textOf(message), error.systemError,
                            path ? py::object(nameOf(*path)) : py::none(),
                            error.stream >= 0 ? py::object(py::int_(error.stream)) : py::none());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
    throw py::error_already_set();
}

// The levelkit exception for `error`, with the library's sentence for it; a failure on the bytes
// of the file at `path` names that file.
[[noreturn]] void raise(const Error& error, const std::optional<std::string>& path = std::nullopt) {
    if (path && error.path.empty()) {
        Error named = error;
        named.path = *path;
        raise(named, named.message(), path);
    }
    raise(error, error.message(), path);
}

void check(const Status& status, const std::optional<std::string>& path = std::nullopt) {
    if (!status) {
        raise(status.error(), path);
    }
}

template <class T>
T take(Result<T>&& result, const std::optional<std::string>& path = std::nullopt) {
    if (!result) {
        raise(result.error(), path);
    }
    return std::move(result).value();
}

// A call the module itself cannot honour, said in its own words.
[[noreturn]] void raiseMisuse(const std::string& message) {
    raise(Error{.kind = ErrorKind::Misuse}, message, std::nullopt);
}

constexpr unsigned kAllStreams =
    levelkit::LoadInfo | levelkit::LoadEvents | levelkit::LoadDictionary;

// Decodes streams 0 to 2 and checks that the event map holds its width x height cells, so that the
// views made later never reach past a buffer.
Result<LoadedLevel> loadChecked(Result<levelkit::LevelArchive> archive,
                                const levelkit::LoadOptions& options) {
    if (!archive) {
        return std::move(archive).error();
    }
    Result<LoadedLevel> level = levelkit::loadLevel(std::move(*archive), kAllStreams, options);
    if (!level) {
        return level;
    }
    if (const Result<levelkit::EventMapView> map = levelkit::eventMapOf(*level); !map) {
        return map.error();
    }
    return level;
}

struct Level {
    LoadedLevel loaded;
    std::optional<std::string> path;  // where it was loaded from; none for Level.from_bytes
    // The level file's lock, from Level.load(lock=True) until save() or close().
    std::optional<levelkit::LevelLock> fileLock;
    std::mutex mutex;  // held by every call that runs without the GIL

    explicit Level(LoadedLevel level, std::optional<std::string> from,
                   std::optional<levelkit::LevelLock> held = std::nullopt)
        : loaded(std::move(level)), path(std::move(from)), fileLock(std::move(held)) {}

    // Runs `work` on this level without the GIL, under the level's mutex.
    template <class Work>
    auto withoutGil(Work&& work) {
        const py::gil_scoped_release release;
        const std::lock_guard lock(mutex);
        return work(loaded);
    }

    void unlock() {
        const py::gil_scoped_release release;
        const std::lock_guard lock(mutex);
        fileLock.reset();
    }

    const levelkit::LevelInfo& info() const { return *loaded.info; }
    const levelkit::Layout& layout() const { return levelkit::layoutFor(loaded.archive.version); }
};

// A Py_buffer of any object that has one, as one contiguous run of bytes, released on scope exit.
struct BufferBytes {
    Py_buffer view{};
    explicit BufferBytes(const py::object& data) {
        if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) {
            throw py::error_already_set();
        }
    }
    ~BufferBytes() { PyBuffer_Release(&view); }
    BufferBytes(const BufferBytes&) = delete;
    BufferBytes& operator=(const BufferBytes&) = delete;
    std::span<const std::uint8_t> span() const {
        return {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
    }
};

// max_decoded=None is no limit.
std::uint64_t decodedLimit(const std::optional<std::uint64_t>& maxDecoded) {
    return maxDecoded.value_or(levelkit::kUnlimitedDecodedBytes);
}

// The level's lock: waited for without end when `timeout` (seconds) is None, else for at most that
// long, then Busy.
Result<levelkit::LevelLock> lockLevel(const std::string& path, std::optional<double> timeout) {
    if (!timeout) {
        return levelkit::lockLevelFile(path);
    }
    const auto wait = std::chrono::duration<double>(std::max(*timeout, 0.0));
    return levelkit::tryLockLevelFile(path, std::chrono::ceil<std::chrono::milliseconds>(wait));
}

// With `lock`, the level's lock is taken before the file is read and held by the Level.
std::unique_ptr<Level> loadFile(const py::object& path, bool lock, std::optional<double> timeout,
                                const std::optional<std::uint64_t>& maxDecoded) {
    std::string name = pathOf(path);
    std::optional<levelkit::LevelLock> held;
    Result<LoadedLevel> level = [&]() -> Result<LoadedLevel> {
        const py::gil_scoped_release release;
        if (lock) {
            Result<levelkit::LevelLock> locked = lockLevel(name, timeout);
            if (!locked) {
                return std::move(locked).error();
            }
            held.emplace(std::move(*locked));
        }
        return loadChecked(levelkit::readLevelFile(name),
                           {.maxDecodedBytes = decodedLimit(maxDecoded)});
    }();
    LoadedLevel loaded = take(std::move(level), name);
    return std::make_unique<Level>(std::move(loaded), std::move(name), std::move(held));
}

// levelkit.locked(path): the level's lock, held until release() or the end of a with block.
struct HeldLock {
    std::optional<levelkit::LevelLock> lock;

    void release() {
        const py::gil_scoped_release unlocked;
        lock.reset();
    }
};

std::unique_ptr<HeldLock> lockFile(const py::object& path, std::optional<double> timeout) {
    const std::string name = pathOf(path);
    Result<levelkit::LevelLock> locked = [&] {
        const py::gil_scoped_release release;
        return lockLevel(name, timeout);
    }();
    return std::make_unique<HeldLock>(HeldLock{take(std::move(locked), name)});
}

std::unique_ptr<Level> decodeBytes(std::span<const std::uint8_t> bytes,
                                   std::optional<std::string> path,
                                   const std::optional<std::uint64_t>& maxDecoded = std::nullopt) {
    Result<LoadedLevel> level = [&] {
        const py::gil_scoped_release release;
        return loadChecked(levelkit::parseLevel(bytes, ""),
                           {.maxDecodedBytes = decodedLimit(maxDecoded)});
    }();
    return std::make_unique<Level>(take(std::move(level)), std::move(path));
}

std::unique_ptr<Level> fromBytes(const py::object& data,
                                 const std::optional<std::uint64_t>& maxDecoded) {
    const BufferBytes bytes(data);
    return decodeBytes(bytes.span(), std::nullopt, maxDecoded);
}

// An array over memory the level owns; `owner` (the Python Level) stays alive while the array does.
py::array viewOf(const py::object& owner, const py::dtype& dtype, std::vector<py::ssize_t> shape,
                 std::vector<py::ssize_t> strides, void* data) {
    return py::array(dtype, std::move(shape), std::move(strides), data, owner);
}

py::array eventsView(const py::object& self) {
    Level& level = self.cast<Level&>();
    const py::ssize_t width = level.info().layerWidth[levelkit::kEventLayer];
    const py::ssize_t height = level.info().layerHeight[levelkit::kEventLayer];
    constexpr py::ssize_t word = sizeof(levelkit::EventWord);
    return viewOf(self, imported->eventWord, {height, width}, {width * word, word},
                  level.loaded.events->data());
}

py::array dictionaryView(const py::object& self) {
    Level& level = self.cast<Level&>();
    const auto entries = static_cast<py::ssize_t>(levelkit::entryCount(level.loaded.dictionary));
    constexpr py::ssize_t ref = sizeof(levelkit::TileRef);
    return viewOf(self, imported->tileRef, {entries, py::ssize_t{levelkit::kTileRefsPerEntry}},
                  {py::ssize_t{levelkit::kDictionaryEntrySize}, ref},
                  level.loaded.dictionary.entries->data());
}

struct Animation {
    py::array frames;
};

// The records in use and, in each, the frames in use: animCount and frameCount come from the file
// unchecked, so both are capped at what the layout holds.
std::vector<Animation> animationsOf(const py::object& self) {
    Level& level = self.cast<Level&>();
    levelkit::LevelInfo& info = *level.loaded.info;
    const std::size_t records =
        std::min<std::size_t>(info.animCount, level.layout().animationCount);
    std::vector<Animation> animations;
    animations.reserve(records);
    for (std::size_t a = 0; a < records; ++a) {
        levelkit::AnimRecord& record = info.animations[a];
        const auto frames = static_cast<py::ssize_t>(
            std::min<std::size_t>(record.frameCount, levelkit::kMaxFrames));
        // The record holds host-order values; the library stores them little-endian on save.
        animations.push_back(
            {viewOf(self, imported->hostTileRef, {frames}, {py::ssize_t{sizeof(levelkit::TileRef)}},
                    record.frames.data())});
    }
    return animations;
}

py::dict statsOf(Level& level) {
    const levelkit::EventUsage usage = take(level.withoutGil([](const LoadedLevel& loaded) {
        const Result<levelkit::EventMapView> map = levelkit::eventMapOf(loaded);
        return map ? levelkit::countEvents(*map) : Result<levelkit::EventUsage>(map.error());
    }));
    py::dict events;
    for (std::size_t type = 0; type < usage.typeCount.size(); ++type) {
        if (usage.typeCount[type] != 0) {
            events[py::int_(type)] = usage.typeCount[type];
        }
    }
    const auto used = [](const auto& flags) {
        py::list ids;
        for (std::size_t id = 0; id < flags.size(); ++id) {
            if (flags[id]) {
                ids.append(id);
            }
        }
        return ids;
    };
    py::dict stats;
    stats["events"] = events;
    stats["trigger"] = used(usage.triggerUsed);
    stats["text"] = used(usage.textUsed);
    stats["warp"] = used(usage.warpUsed);
    return stats;
}

// Any iterable of (from, to) pairs: a list, zip(a, b), a generator.
void swapTiles(Level& level, const py::iterable& pairs) {
    levelkit::SwapList list;
    for (const py::handle pair : pairs) {
        std::pair<std::int64_t, std::int64_t> tiles;
        try {
            tiles = pair.cast<std::pair<std::int64_t, std::int64_t>>();
        } catch (const py::cast_error&) {
            throw py::type_error("swap_tiles takes (from, to) pairs of ints, not " +
                                 std::string(py::repr(pair)));
        }
        for (const std::int64_t tile : {tiles.first, tiles.second}) {
            if (tile < 0 || tile > levelkit::kSwapTileMask) {
                raiseMisuse("Tile number " + std::to_string(tile) + " is not between 0 and " +
                            std::to_string(levelkit::kSwapTileMask) + "!");
            }
        }
        list.entries.push_back(levelkit::makeSwapEntry(static_cast<std::uint32_t>(tiles.first),
                                                       static_cast<std::uint32_t>(tiles.second)));
    }
    check(level.withoutGil([&](LoadedLevel& loaded) { return levelkit::swapTiles(loaded, list); }));
}

// A level from its text form; a text that does not build raises FormatError (kind bad-text) with
// the reader's file:line:column message.
std::unique_ptr<Level> fromText(const std::string& text, const std::optional<std::string>& name) {
    Result<LoadedLevel, levelkit::TextError> level = [&] {
        const py::gil_scoped_release release;
        return levelkit::levelFromText(text, name.value_or(""));
    }();
    if (!level) {
        const levelkit::TextError& error = level.error();
        if (error.cause) {
            raise(*error.cause);
        }
        raise(Error{.kind = ErrorKind::BadText}, error.message(), std::nullopt);
    }
    return std::make_unique<Level>(std::move(*level), std::nullopt);
}

std::string toText(Level& level, unsigned version) {
    if (version < levelkit::kFirstTextVersion || version > levelkit::kLatestTextVersion) {
        raiseMisuse("There is no text form of version " + std::to_string(version) + "!");
    }
    return take(level.withoutGil(
        [&](LoadedLevel& loaded) { return levelkit::levelToText(loaded, {.version = version}); }));
}

levelkit::EncodeOptions encoding(int compressLevel) {
    return {.mode = levelkit::EncodeMode::WhenChanged, .compressionLevel = compressLevel};
}

py::bytes toBytes(Level& level, int compressLevel) {
    const std::vector<std::uint8_t> file = take(level.withoutGil([&](LoadedLevel& loaded) {
        return levelkit::levelToBytes(loaded, encoding(compressLevel));
    }));
    return {reinterpret_cast<const char*>(file.data()), file.size()};
}

void save(Level& level, const std::optional<py::object>& path, int compressLevel) {
    if (!path && !level.path) {
        raiseMisuse("This level was not loaded from a file: save it with a path!");
    }
    const std::string target = path ? pathOf(*path) : *level.path;
    check(level.withoutGil([&](LoadedLevel& loaded) {
        levelkit::Status saved = levelkit::saveLevelFile(loaded, target, encoding(compressLevel));
        if (saved) {
            level.fileLock.reset();  // the save is durable: another writer may go on
        }
        return saved;
    }),
          target);
}

// Copies and pickles go through the level's bytes, so that a copy owns all of its memory and
// shares no view with the original.
py::tuple stateOf(Level& level) {
    return py::make_tuple(toBytes(level, levelkit::kDefaultCompressionLevel),
                          level.path ? py::object(py::bytes(*level.path)) : py::none());
}

std::unique_ptr<Level> fromState(const py::tuple& state) {
    const BufferBytes bytes(state[0]);
    std::optional<std::string> path;
    if (!state[1].is_none()) {
        path = py::bytes(state[1]);
    }
    return decodeBytes(bytes.span(), std::move(path));
}

// Split or fuse; the first failure, if any, is raised.
void runMode(const py::object& path,
             levelkit::Result<levelkit::RawStreamReport> (*mode)(const std::string& levelPath)) {
    const std::string name = pathOf(path);
    const Result<levelkit::RawStreamReport> done = [&] {
        const py::gil_scoped_release release;
        return mode(name);
    }();
    if (!done) {
        raise(done.error());
    }
    if (const Error* failure = done->firstFailure()) {
        raise(*failure);
    }
}

// levelkit.check: the library's report of a level, its problems with their facts. A str or
// os.PathLike names a file; any other buffer holds the level itself.
struct Problem {
    py::object kind;  // levelkit.ProblemKind
    std::optional<int> stream;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> expected;
    std::optional<std::uint64_t> actual;
    std::string message;
};

struct StreamFacts {
    std::uint64_t offset = 0;
    bool present = false;
    std::optional<std::uint64_t> decodedSize;
};

struct Report {
    std::uint64_t fileSize = 0;
    std::optional<std::uint16_t> version;
    std::optional<std::uint32_t> checksum, computedChecksum, declaredSize, computedDeclaredSize;
    std::vector<StreamFacts> streams;
    std::optional<std::uint16_t> animations;
    std::optional<std::uint32_t> width, height;
    std::optional<std::size_t> dictionaryEntries;
    std::vector<Problem> problems;
};

Report checkOf(const py::object& target, const std::optional<std::uint64_t>& maxDecoded) {
    const levelkit::CheckOptions options{.maxDecodedBytes = decodedLimit(maxDecoded)};
    std::optional<std::string> path;
    Result<levelkit::LevelCheck> checked = [&] {
        if (py::isinstance<py::str>(target) || py::isinstance(target, imported->pathLike)) {
            path = pathOf(target);
            const py::gil_scoped_release release;
            return levelkit::checkLevelFile(*path, options);
        }
        const BufferBytes bytes(target);
        const py::gil_scoped_release release;
        return levelkit::checkLevel(bytes.span(), options);
    }();
    const levelkit::LevelCheck check = take(std::move(checked), path);
    Report report;
    report.fileSize = check.fileSize;
    report.computedChecksum = check.computedChecksum;
    report.computedDeclaredSize = check.computedDeclaredSize;
    report.animations = check.animations;
    report.dictionaryEntries = check.dictionaryEntries;
    if (check.archive) {
        report.version = check.archive->version;
        report.checksum = check.archive->checksum;
        report.declaredSize = check.archive->declaredSize;
    }
    for (const levelkit::StreamCheck& stream : check.streams) {
        report.streams.push_back({stream.offset, stream.present, stream.decodedSize});
    }
    if (check.eventMap) {
        report.width = check.eventMap->width;
        report.height = check.eventMap->height;
    }
    for (const levelkit::Problem& problem : check.problems) {
        report.problems.push_back(
            {imported->problemKind(std::string(levelkit::problemKindName(problem.kind))),
             problem.stream >= 0 ? std::optional<int>(problem.stream) : std::nullopt,
             problem.offset, problem.expected, problem.actual,
             levelkit::problemMessage(check, problem)});
    }
    return report;
}

// The name goes through os.fsdecode and repr(), so that any name (bytes that are not UTF-8,
// quotes, control characters) gives a repr that Python can print.
py::str describe(const Level& level) {
    const auto& info = level.info();
    return py::str("<levelkit.Level {}version {}, {} layout, {} x {} events>")
        .format(level.path ? py::str(py::repr(nameOf(*level.path))) + py::str(" ") : py::str(""),
                level.loaded.archive.version, levelkit::layoutName(level.loaded.archive.version),
                info.layerWidth[levelkit::kEventLayer], info.layerHeight[levelkit::kEventLayer]);
}

// A StrEnum of the names `nameOf` gives to the values of a library enum, from 0 up to the first
// "unknown": ErrorKind.CANNOT_OPEN is "cannot-open".
template <class Kind>
py::object nameEnum(const char* name, const char* doc, std::string_view (*nameOf)(Kind)) {
    py::list members;
    for (int kind = 0;; ++kind) {
        const std::string_view value = nameOf(static_cast<Kind>(kind));
        if (value == "unknown") {
            break;
        }
        std::string member(value);
        std::ranges::transform(member, member.begin(), [](char c) {
            return c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        });
        members.append(py::make_tuple(member, std::string(value)));
    }
    py::object kinds =
        py::module_::import("enum").attr("StrEnum")(name, members, py::arg("module") = "levelkit");
    kinds.attr("__doc__") = doc;
    return kinds;
}

}  // namespace

PYBIND11_MODULE(_levelkit, m) {
    m.doc() =
        "Level files as objects: the event map, tile dictionary and animation frames as "
        "NumPy views, the event statistics, the tile swap and the safe save.";
    m.attr("__version__") = LEVELKIT_VERSION_STRING;

    imported = new Imported;
    imported->errorKind = nameEnum(
        "ErrorKind", "The kinds of failure, as e.kind gives them; each is its stable name.",
        &levelkit::errorKindName);
    imported->problemKind =
        nameEnum("ProblemKind", "The kinds of problem that check() finds; each is its stable name.",
                 &levelkit::problemKindName);
    m.attr("ErrorKind") = imported->errorKind;
    m.attr("ProblemKind") = imported->problemKind;
    m.def(
        "_bind_errors", [](py::object factory) { imported->makeError = std::move(factory); },
        "Called once by levelkit/__init__.py with the factory of its exception classes.");

    py::tuple names(levelkit::kEventTypeCount);
    for (std::size_t type = 0; type < levelkit::kEventTypeCount; ++type) {
        names[type] =
            py::str(std::string(levelkit::eventTypeName(static_cast<std::uint8_t>(type))));
    }
    m.attr("EVENT_NAMES") = names;

    // The classes are used as levelkit.X: so say their reprs and the signatures in docstrings.
    py::class_<Animation> animation(m, "Animation", "An animation record in use.");
    animation.attr("__module__") = "levelkit";
    animation.def_readonly("frames", &Animation::frames,
                           "The frames in use, a writable uint16 view: each a tile number with its "
                           "flag bits.");

    py::class_<Level> level(m, "Level",
                            "A level with streams 0 to 2 decoded; stream 3 is carried as it is. "
                            "Views keep their level alive; what is written through them is what "
                            "to_bytes() and save() encode.");
    level.attr("__module__") = "levelkit";
    level
        .def_static("load", &loadFile, py::arg("path"), py::kw_only(), py::arg("lock") = false,
                    py::arg("timeout") = py::none(), py::arg("max_decoded") = py::none(),
                    "Reads and decodes the level file at path. With lock=True the level's lock "
                    "is taken first (waiting while another writer holds it, at most timeout "
                    "seconds when given, then BusyError) and held until save() or close(), so "
                    "that no other writer's change is lost in between. A "
                    "level whose streams record more than max_decoded decoded bytes is refused "
                    "(FormatError, kind too-large) before anything is decoded.")
        .def_static("from_bytes", &fromBytes, py::arg("data"), py::kw_only(),
                    py::arg("max_decoded") = py::none(),
                    "Decodes a whole level file held in any buffer (bytes, bytearray, memoryview, "
                    "mmap, ...), as load() does.")
        .def_property_readonly(
            "path",
            [](const Level& level) {
                return level.path ? py::object(nameOf(*level.path)) : py::none();
            },
            "The path the level was loaded from, as os.fsdecode gives it, or None.")
        .def_property_readonly(
            "version", [](const Level& level) { return level.loaded.archive.version; },
            "The header version; 0x203 selects the large layout.")
        .def_property_readonly(
            "layout",
            [](const Level& level) { return levelkit::layoutName(level.loaded.archive.version); },
            "\"small\" or \"large\", as the version selects.")
        .def_property_readonly("events", &eventsView,
                               "The event map: a writable uint32 view of shape (height, width), "
                               "one event word per cell (bits 0-7 the event type).")
        .def_property_readonly("dictionary", &dictionaryView,
                               "The tile dictionary: a writable uint16 view of shape (entries, 4).")
        .def_property_readonly("animations", &animationsOf,
                               "The animation records in use, in order.")
        .def("stats", &statsOf,
             "Counts the events: {\"events\": {type: count}, \"trigger\": [ids], \"text\": [ids], "
             "\"warp\": [ids]}, as the statistics report gives them.")
        .def("swap_tiles", &swapTiles, py::arg("pairs"),
             "Rewrites tile numbers in the dictionary and in the animation frames by (from, to) "
             "pairs from any iterable: the first matching pair wins, swaps do not chain, flag "
             "bits are kept.")
        .def("to_bytes", &toBytes, py::kw_only(),
             py::arg("compresslevel") = levelkit::kDefaultCompressionLevel,
             "The whole level file, with a fresh checksum and declared size. A stream whose "
             "decoded bytes changed is compressed again at compresslevel (0 to 9; 1 is many times "
             "faster than 9, in a larger file); the others keep their bytes as read.")
        .def_static("from_text", &fromText, py::arg("text"), py::kw_only(),
                    py::arg("name") = py::none(),
                    "Builds the level that a text made by to_text() or 'levelkit-inspect --dump' "
                    "describes. A text that does not build raises FormatError (kind bad-text) "
                    "naming name, the line and the column.")
        .def("to_text", &toText, py::kw_only(), py::arg("version") = levelkit::kFirstTextVersion,
             "The text form of the level as a save at level 9 would write it, every field on a "
             "line; version 2 writes runs of zero lines in one line.")
        .def("save", &save, py::arg("path") = py::none(), py::kw_only(),
             py::arg("compresslevel") = levelkit::kDefaultCompressionLevel,
             "Encodes as to_bytes() does and replaces the file at path (by default the one the "
             "level was loaded from) through a temporary file, so that a failed save leaves the "
             "old file as it was.")
        .def("close", &Level::unlock,
             "Lets the level's lock go, if it holds it; the level stays usable.")
        .def("__enter__", [](const py::object& self) { return self; })
        .def(
            "__exit__", [](Level& level, const py::args&) { level.unlock(); },
            "Lets the level's lock go, as close() does.")
        .def("__repr__", &describe)
        .def(py::pickle(&stateOf, &fromState));

    py::class_<Problem> problem(m, "Problem", "A problem that check() found in a level.");
    problem.attr("__module__") = "levelkit";
    problem.def_readonly("kind", &Problem::kind, "What is wrong: a ProblemKind.")
        .def_readonly("stream", &Problem::stream, "The stream concerned (0 to 3), or None.")
        .def_readonly("offset", &Problem::offset,
                      "Where in the file the part concerned begins, or None.")
        .def_readonly("expected", &Problem::expected,
                      "The size or value the format needs (for a mismatch, the computed one), or "
                      "None.")
        .def_readonly("actual", &Problem::actual, "The size or value found, or None.")
        .def_readonly("message", &Problem::message, "The library's sentence for the problem.")
        .def("__str__", [](const Problem& problem) { return problem.message; })
        .def("__repr__", [](const Problem& problem) {
            return py::str("<levelkit.Problem {}: {}>").format(problem.kind, problem.message);
        });

    py::class_<StreamFacts> stream(m, "StreamFacts", "What check() learnt of one stream.");
    stream.attr("__module__") = "levelkit";
    stream.def_readonly("offset", &StreamFacts::offset, "Where the stream begins in the file.")
        .def_readonly("present", &StreamFacts::present, "Whether the file holds all of it.")
        .def_readonly("decoded_size", &StreamFacts::decodedSize,
                      "Its decoded size, or None when it was not decoded or did not decode.");

    py::class_<Report> report(m, "Report",
                              "What check() found: the level's facts, None where the damage hides "
                              "them, and its problems.");
    report.attr("__module__") = "levelkit";
    report
        .def_property_readonly(
            "sound", [](const Report& report) { return report.problems.empty(); },
            "True when there is no problem.")
        .def_readonly("problems", &Report::problems, "Every problem, in file order.")
        .def_readonly("file_size", &Report::fileSize)
        .def_readonly("version", &Report::version, "The header version, or None.")
        .def_property_readonly(
            "layout",
            [](const Report& report) -> std::optional<std::string_view> {
                if (!report.version) {
                    return std::nullopt;
                }
                return levelkit::layoutName(*report.version);
            },
            "\"small\" or \"large\", as the version selects, or None.")
        .def_readonly("checksum", &Report::checksum, "The checksum the header stores.")
        .def_readonly("computed_checksum", &Report::computedChecksum,
                      "The CRC-32 of the streams, when the file holds them all.")
        .def_readonly("declared_size", &Report::declaredSize, "The size the header stores.")
        .def_readonly("computed_declared_size", &Report::computedDeclaredSize)
        .def_readonly("streams", &Report::streams, "The four streams' facts.")
        .def_readonly("animations", &Report::animations, "The animation records in use.")
        .def_readonly("width", &Report::width, "The event map's width.")
        .def_readonly("height", &Report::height, "The event map's height.")
        .def_readonly("dictionary_entries", &Report::dictionaryEntries,
                      "The whole entries of the tile dictionary.")
        .def("__repr__", [](const Report& report) {
            return py::str("<levelkit.Report {} problems>").format(report.problems.size());
        });

    py::class_<HeldLock> heldLock(m, "LevelLock",
                                  "A level's lock, as levelkit.locked() takes it; the lock the "
                                  "levelkit command and levelkit.fuse() take.");
    heldLock.attr("__module__") = "levelkit";
    heldLock.def("release", &HeldLock::release, "Lets the lock go; again does nothing.")
        .def("__enter__", [](const py::object& self) { return self; })
        .def(
            "__exit__", [](HeldLock& lock, const py::args&) { lock.release(); },
            "Lets the lock go.");
    m.def("locked", &lockFile, py::arg("path"), py::arg("timeout") = py::none(),
          "Takes the lock of the level at path, waiting while another writer holds it (at most "
          "timeout seconds when given, then BusyError), and "
          "returns it held: `with levelkit.locked(path): ...` holds it for the block. A program "
          "that reads, changes and saves a level holds it from before the read until the save.");

    m.def("check", &checkOf, py::arg("level"), py::kw_only(), py::arg("max_decoded") = py::none(),
          "Checks a level against every rule of the format and reports every problem rather "
          "than the first. level is a path (str or os.PathLike) or a buffer holding the level "
          "file. A level whose streams record more than max_decoded decoded bytes is reported "
          "as too-large without being decoded. Raises only when the file cannot be read.");
    m.def("install_signal_cleanup", &levelkit::installSignalCleanup,
          "Opt-in, once at start-up: makes SIGTERM and SIGHUP, whichever thread they come to, "
          "remove the temporary files of saves in progress before they end the process. Only "
          "signals at their default disposition are taken over, so SIGINT stays Python's "
          "KeyboardInterrupt unless the program resets it to signal.SIG_DFL first.");
    m.def(
        "split", [](const py::object& path) { runMode(path, &levelkit::splitLevelFile); },
        py::arg("path"),
        "Decodes each stream of the level at path into \"<path>.data0\" to \"<path>.data3\".");
    m.def(
        "fuse", [](const py::object& path) { runMode(path, &levelkit::fuseLevelFile); },
        py::arg("path"),
        "Compresses each \"<path>.dataN\" file that exists into stream N of the level at path and "
        "rewrites it with a fresh checksum and declared size.");
}
