// levelkit for Python: a level as an object whose event map, tile dictionary and animation frames
// are NumPy views of the decoded streams the library holds, so that scripts read and write them in
// place and the same safe save writes them back.
//
// Every call that decodes, encodes, counts, swaps or saves runs without the GIL, under the level's
// own mutex; nothing Python is touched while the GIL is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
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
#include <levelkit/level/level_file.hpp>
#include <levelkit/level/loaded_level.hpp>
#include <levelkit/level/tile_swap.hpp>
#include <levelkit/version.hpp>

#include "tool/stream_files.hpp"

namespace py = pybind11;

namespace {

using levelkit::Error;
using levelkit::ErrorKind;
using levelkit::LoadedLevel;
using levelkit::Result;
using levelkit::Status;

// levelkit.Error, made once when the module is imported and kept for the life of the process.
PyObject* errorType = nullptr;

// Paths and messages are bytes to the library; names that are not UTF-8 survive the round trip
// through Python as the file system encoding does it.
py::str textOf(const std::string& bytes) {
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
        bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
}

std::string pathOf(const py::object& path) {
    return py::bytes(py::module_::import("os").attr("fsencode")(path));
}

[[noreturn]] void raise(const Error& error) {
    const py::object instance =
        py::reinterpret_borrow<py::object>(errorType)(textOf(error.message()));
    instance.attr("kind") = py::str(std::string(levelkit::errorKindName(error.kind)));
    PyErr_SetObject(errorType, instance.ptr());
    throw py::error_already_set();
}

void check(const Status& status) {
    if (!status) {
        raise(status.error());
    }
}

template <class T>
T take(Result<T>&& result) {
    if (!result) {
        raise(result.error());
    }
    return std::move(result).value();
}

Error misuse(std::string line) {
    return Error{ErrorKind::Misuse, -1, 0, {std::move(line)}};
}

constexpr unsigned kAllStreams =
    levelkit::LoadInfo | levelkit::LoadEvents | levelkit::LoadDictionary;

// Decodes streams 0 to 2 and checks that the event map holds its width x height cells, so that the
// views made later never reach past a buffer.
Result<LoadedLevel> loadChecked(Result<levelkit::LevelArchive> archive) {
    if (!archive) {
        return std::move(archive).error();
    }
    Result<LoadedLevel> level = levelkit::loadLevel(std::move(*archive), kAllStreams);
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
    std::mutex mutex;                 // held by every call that runs without the GIL

    explicit Level(LoadedLevel level, std::optional<std::string> from)
        : loaded(std::move(level)), path(std::move(from)) {}

    // Runs `work` on this level without the GIL, under the level's mutex.
    template <class Work>
    auto withoutGil(Work&& work) {
        const py::gil_scoped_release release;
        const std::lock_guard lock(mutex);
        return work(loaded);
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

std::unique_ptr<Level> loadFile(const py::object& path) {
    std::string name = pathOf(path);
    Result<LoadedLevel> level = [&] {
        const py::gil_scoped_release release;
        return loadChecked(levelkit::readLevelFile(name));
    }();
    return std::make_unique<Level>(take(std::move(level)), std::move(name));
}

std::unique_ptr<Level> fromBytes(const py::object& data) {
    const BufferBytes bytes(data);
    Result<LoadedLevel> level = [&] {
        const py::gil_scoped_release release;
        return loadChecked(levelkit::parseLevel(bytes.span(), "<bytes>"));
    }();
    return std::make_unique<Level>(take(std::move(level)), std::nullopt);
}

// An array over memory the level owns; `owner` (the Python Level) stays alive while the array does.
py::array viewOf(const py::object& owner, const char* dtype, std::vector<py::ssize_t> shape,
                 std::vector<py::ssize_t> strides, void* data) {
    return py::array(py::dtype(dtype), std::move(shape), std::move(strides), data, owner);
}

py::array eventsView(const py::object& self) {
    Level& level = self.cast<Level&>();
    const py::ssize_t width = level.info().layerWidth[levelkit::kEventLayer];
    const py::ssize_t height = level.info().layerHeight[levelkit::kEventLayer];
    constexpr py::ssize_t word = sizeof(levelkit::EventWord);
    return viewOf(self, "<u4", {height, width}, {width * word, word}, level.loaded.events->data());
}

py::array dictionaryView(const py::object& self) {
    Level& level = self.cast<Level&>();
    const auto entries = static_cast<py::ssize_t>(levelkit::entryCount(level.loaded.dictionary));
    constexpr py::ssize_t ref = sizeof(levelkit::TileRef);
    return viewOf(self, "<u2", {entries, py::ssize_t{levelkit::kTileRefsPerEntry}},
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
            {viewOf(self, "=u2", {frames}, {py::ssize_t{sizeof(levelkit::TileRef)}},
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

void swapTiles(Level& level, const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
    levelkit::SwapList list;
    list.entries.reserve(pairs.size());
    for (const auto& [from, to] : pairs) {
        for (const std::int64_t tile : {from, to}) {
            if (tile < 0 || tile > levelkit::kSwapTileMask) {
                raise(misuse("Tile number " + std::to_string(tile) + " is not between 0 and " +
                             std::to_string(levelkit::kSwapTileMask) + "!"));
            }
        }
        list.entries.push_back(levelkit::makeSwapEntry(static_cast<std::uint32_t>(from),
                                                       static_cast<std::uint32_t>(to)));
    }
    check(level.withoutGil([&](LoadedLevel& loaded) { return levelkit::swapTiles(loaded, list); }));
}

py::bytes toBytes(Level& level) {
    const std::vector<std::uint8_t> file = take(level.withoutGil([](LoadedLevel& loaded) {
        return levelkit::levelToBytes(loaded, {.mode = levelkit::EncodeMode::WhenChanged});
    }));
    return {reinterpret_cast<const char*>(file.data()), file.size()};
}

void save(Level& level, const std::optional<py::object>& path) {
    if (!path && !level.path) {
        raise(misuse("This level was not loaded from a file: save it with a path!"));
    }
    const std::string target = path ? pathOf(*path) : *level.path;
    check(level.withoutGil([&](LoadedLevel& loaded) {
        return levelkit::saveLevelFile(loaded, target, {.mode = levelkit::EncodeMode::WhenChanged});
    }));
}

void runMode(const py::object& path,
             Result<std::vector<std::string>> (*mode)(const std::string& levelPath)) {
    const std::string name = pathOf(path);
    const Result<std::vector<std::string>> done = [&] {
        const py::gil_scoped_release release;
        return mode(name);
    }();
    if (!done) {
        raise(done.error());
    }
}

std::string describe(const Level& level) {
    const auto& info = level.info();
    std::string text = "<levelkit.Level ";
    if (level.path) {
        text += "'" + *level.path + "' ";
    }
    return text + "version " + std::to_string(level.loaded.archive.version) + ", " +
           (level.loaded.archive.version == levelkit::kLargeLayoutVersion ? "large" : "small") +
           " layout, " + std::to_string(info.layerWidth[levelkit::kEventLayer]) + " x " +
           std::to_string(info.layerHeight[levelkit::kEventLayer]) + " events>";
}

}  // namespace

PYBIND11_MODULE(_levelkit, m) {
    m.doc() =
        "Level files as objects: the event map, tile dictionary and animation frames as "
        "NumPy views, the event statistics, the tile swap and the safe save.";
    m.attr("__version__") = LEVELKIT_VERSION_STRING;

    errorType = PyErr_NewExceptionWithDoc(
        "levelkit.Error",
        "Raised on every failure. str(e) holds the lines the levelkit command prints for it; "
        "e.kind names the kind of failure (\"cannot-open\", \"stream-corrupt\", ...).",
        PyExc_Exception, nullptr);
    if (errorType == nullptr) {
        throw py::error_already_set();
    }
    m.add_object("Error", py::handle(errorType));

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
        .def_static("load", &loadFile, py::arg("path"), "Reads and decodes the level file at path.")
        .def_static("from_bytes", &fromBytes, py::arg("data"),
                    "Decodes a whole level file held in a bytes-like object; messages call it "
                    "\"<bytes>\".")
        .def_property_readonly(
            "version", [](const Level& level) { return level.loaded.archive.version; },
            "The header version; 0x203 selects the large layout.")
        .def_property_readonly(
            "layout",
            [](const Level& level) {
                return level.loaded.archive.version == levelkit::kLargeLayoutVersion ? "large"
                                                                                     : "small";
            },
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
             "pairs: the first matching pair wins, swaps do not chain, flag bits are kept.")
        .def(
            "to_bytes", &toBytes,
            "The whole level file, with a fresh checksum and declared size. A stream whose decoded "
            "bytes changed is compressed again; the others keep their bytes as read.")
        .def("save", &save, py::arg("path") = py::none(),
             "Encodes as to_bytes() does and replaces the file at path (by default the one the "
             "level was loaded from) through a temporary file, so that a failed save leaves the "
             "old file as it was.")
        .def("__repr__", &describe);

    m.def(
        "split", [](const py::object& path) { runMode(path, &levelkit::splitStreamFiles); },
        py::arg("path"),
        "Decodes each stream of the level at path into \"<path>.data0\" to \"<path>.data3\".");
    m.def(
        "fuse", [](const py::object& path) { runMode(path, &levelkit::fuseStreamFiles); },
        py::arg("path"),
        "Compresses each \"<path>.dataN\" file that exists into stream N of the level at path and "
        "rewrites it with a fresh checksum and declared size.");
}
