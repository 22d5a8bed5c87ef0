/*
 * Names event types, sorts them by the identifiers they carry, packs types and identifiers into
 * event words, and reads or writes those words in a map stored as a row-major grid of
 * little-endian cells. makeEventWord asks eventIdKind which identifier fields a type has, then
 * rejects any value its field cannot hold. The read and write views are built only through
 * makeEventMapView, which checks that the span covers at least eventMapSize(width, height) bytes.
 * eventAt and setEventAt both turn a coordinate into a cell index and a byte offset, but they
 * treat coordinates outside the map differently.
 */
#include <levelkit/content/event_map.hpp>

#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "archive/bytes.hpp"
#include "base/errors.hpp"

namespace levelkit {
namespace {

// clang-format off
constexpr std::array<std::string_view, kEventTypeCount> kEventNames{
    /*   0 */ "NULL", "One Way", "Hurt", "Vine",
    /*   4 */ "Hook", "Slide", "H-Pole", "V-Pole",
    /*   8 */ "Area Fly Off", "Ricochet", "Belt Right", "Belt Left",
    /*  12 */ "Acc Belt R", "Acc Belt L", "Stop Enemy", "Wind Left",
    /*  16 */ "Wind Right", "Area End Of Level", "Area Warp EOL", "Area Revert Morph",
    /*  20 */ "Area Float Up", "Trigger Rock", "Dim Light", "Set Light",
    /*  24 */ "Limit X Scroll", "Reset Light", "Area Warp Secret", "Echo",
    /*  28 */ "Activate Boss", "Hero Level Start", "Sidekick Level Start", "Multiplayer Level Start",
    /*  32 */ "EMPTY", "Freezer Ammo+3", "Bouncer Ammo+3", "Seeker Ammo+3",
    /*  36 */ "3Way Ammo+3", "Toaster Ammo+3", "TNT Ammo+3", "Gun8 Ammo+3",
    /*  40 */ "Gun9 Ammo+3", "Still Turtleshell", "Swinging Vine", "Bomb",
    /*  44 */ "Silver Coin", "Gold Coin", "Gun crate", "Carrot crate",
    /*  48 */ "1Up crate", "Gem barrel", "Carrot barrel", "1up barrel",
    /*  52 */ "Bomb Crate", "Freezer Ammo+15", "Bouncer Ammo+15", "Seeker Ammo+15",
    /*  56 */ "3Way Ammo+15", "Toaster Ammo+15", "TNT (armed explosive, no pickup)", "Airboard",
    /*  60 */ "Frozen Green Spring", "Gun Fast Fire", "Spring Crate", "Red Gem +1",
    /*  64 */ "Green Gem +1", "Blue Gem +1", "Purple Gem +1", "Super Red Gem",
    /*  68 */ "Birdy", "Gun Barrel", "Gem Crate", "Hero<->Sidekick",
    /*  72 */ "Carrot Energy +1", "Full Energy", "Fire Shield", "Water Shield",
    /*  76 */ "Lightning Shield", "Max weapon", "Auto fire", "Fast Feet",
    /*  80 */ "Extra Live", "End of Level signpost", "EMPTY", "Save point signpost",
    /*  84 */ "Bonus Level signpost", "Red Spring", "Green Spring", "Blue Spring",
    /*  88 */ "Invincibility", "Extra Time", "Freeze Enemies", "Hor Red Spring",
    /*  92 */ "Hor Green Spring", "Hor Blue Spring", "Morph Into Bird", "Scenery Trigger Crate",
    /*  96 */ "Fly carrot", "RectGem Red", "RectGem Green", "RectGem Blue",
    /* 100 */ "Tough Turtle", "Tough Boss", "Lab Rat", "Dragon",
    /* 104 */ "Lizard", "Bee", "Rapier", "Sparks",
    /* 108 */ "Bat", "Sucker", "Caterpillar", "Cheshire1",
    /* 112 */ "Cheshire2", "Hatter", "Wizard Boss", "Skeleton",
    /* 116 */ "Guard Dog", "Norm Turtle", "Helmet Turtle", "Leaf",
    /* 120 */ "Demon", "Fire", "Lava", "Dragon Fly",
    /* 124 */ "Monkey", "Fat Chick", "Fencer", "Fish",
    /* 128 */ "Moth", "Steam", "Rotating Rock", "Blaster PowerUp",
    /* 132 */ "Bouncy PowerUp", "Ice gun PowerUp", "Seek PowerUp", "RF PowerUp",
    /* 136 */ "Toaster PowerUP", "PIN: Left Paddle", "PIN: Right Paddle", "PIN: 500 Bump",
    /* 140 */ "PIN: Carrot Bump", "Apple", "Banana", "Cherry",
    /* 144 */ "Orange", "Pear", "Pretzel", "Strawberry",
    /* 148 */ "Steady Light", "Pulze Light", "Flicker Light", "Queen Boss",
    /* 152 */ "Floating Sucker", "Bridge", "Lemon", "Lime",
    /* 156 */ "Thing", "Watermelon", "Peach", "Grapes",
    /* 160 */ "Lettuce", "Eggplant", "Cucumb", "Soft Drink",
    /* 164 */ "Soda Pop", "Milk", "Pie", "Cake",
    /* 168 */ "Donut", "Cupcake", "Chips", "Candy",
    /* 172 */ "Chocbar", "Icecream", "Burger", "Pizza",
    /* 176 */ "Fries", "Chicken Leg", "Sandwich", "Taco",
    /* 180 */ "Weenie", "Ham", "Cheese", "Float Lizard",
    /* 184 */ "Stand Monkey", "Destruct Scenery", "Destruct Scenery BOMB", "Collapsing Scenery",
    /* 188 */ "ButtStomp Scenery", "Invisible GemStomp", "Raven", "Tube Turtle",
    /* 192 */ "Gem Ring", "Small Tree", "Ambient Sound", "Uterus",
    /* 196 */ "Crab", "Witch", "Rocket Turtle", "Brute Boss",
    /* 200 */ "Devil villain boss", "Villain (robot boss)", "Robot (robot boss)", "Carrot pole",
    /* 204 */ "Psych pole", "Diamond pole", "Sucker Tube", "Text",
    /* 208 */ "Water Level", "Fruit Platform", "Boll Platform", "Grass Platform",
    /* 212 */ "Pink Platform", "Sonic Platform", "Spike Platform", "Spike Boll",
    /* 216 */ "Generator", "Princess", "Bubbler", "TNT Powerup",
    /* 220 */ "Gun8 Powerup", "Gun9 Powerup", "Morph Frog", "3D Spike Boll",
    /* 224 */ "Springcord", "Bees", "Copter", "Laser Shield",
    /* 228 */ "Stopwatch", "Jungle Pole", "Warp", "Big Rock",
    /* 232 */ "Big Box", "Water Block", "Trigger Scenery", "Orb Boss",
    /* 236 */ "Butterfly", "BeeBoy", "Snow", "EMPTY",
    /* 240 */ "Warp Target", "Twin Boss", "Area Id", "EMPTY",
    /* 244 */ "CTF Base + Flag", "No Fire Zone", "Trigger Zone", "EMPTY",
    /* 248 */ "Xmas Turtle", "Xmas Lizard", "Xmas Float Lizard", "Xmas Wizard Boss",
    /* 252 */ "Cat", "Blue Ghost", "EMPTY", "MCE Event",
};
// clang-format on

constexpr bool namesFitTheReportColumn() {
    for (const std::string_view name : kEventNames) {
        if (name.size() > kEventNameWidth) {
            return false;
        }
    }
    return true;
}
// The build fails if any name is longer than kEventNameWidth, so the report column that relies on
// that width never has to cut a name short.
static_assert(namesFitTheReportColumn());

}  // namespace

// Any type not listed, type 0 included, has no identifier. The kind chosen here decides which
// fields makeEventWord fills.
EventIdKind eventIdKind(std::uint8_t type) {
    switch (type) {
        case 95:
        case 234:
        case 246:
            return EventIdKind::Trigger;
        case 101:
        case 114:
        case 151:
        case 195:
        case 198:
        case 199:
        case 200:
        case 207:
            return EventIdKind::Text;
        case 201:
            return EventIdKind::TextPair;
        case 230:
        case 240:
            return EventIdKind::Warp;
        default:
            return EventIdKind::None;
    }
}

// The type always goes into kEventTypeField. The id goes into the field picked by the type's kind,
// and secondId is stored only for TextPair types.
Result<EventWord> makeEventWord(std::uint8_t type, std::uint32_t id, std::uint32_t secondId) {
    EventField idField{};
    std::optional<EventField> secondField;
    switch (eventIdKind(type)) {
        case EventIdKind::Trigger:
            idField = kTriggerIdField;
            break;
        case EventIdKind::Text:
            idField = kTextIdField;
            break;
        case EventIdKind::TextPair:
            idField = kTextIdField;
            secondField = kSecondTextIdField;
            break;
        case EventIdKind::Warp:
            idField = kWarpIdField;
            break;
        case EventIdKind::None:
            break;  // a field of width 0 holds only 0
    }
    // Kinds without a second field get a field of width 0 here, so a nonzero secondId is rejected
    // for them, just as any nonzero id is rejected for None.
    const EventField second = secondField.value_or(EventField{});
    for (const auto& [name, value, field] :
         {std::tuple{"id", id, idField}, std::tuple{"secondId", secondId, second}}) {
        // A value fits when writing it into a zero word and reading it back gives the same value.
        // For a field 8 bits wide, 300 does not come back as 300, and the error gives the limit 1
        // << 8 = 256. For width 0 the limit is 1, so only 0 passes.
        if (fieldOf(withField(0, field, value), field) != value) {
            return badIndex(ErrorStep::UsingEventMap, 1, name, value,
                            std::uint64_t{1} << field.width);
        }
    }
    // By this point both values are known to fit. For None, idField has width 0 and id is 0, so
    // writing it leaves the word unchanged.
    EventWord word = withField(0, kEventTypeField, type);
    word = withField(word, idField, id);
    return secondField ? withField(word, *secondField, secondId) : word;
}

// The table has 256 initialisers, one for every possible byte value, so any type indexes a real
// entry.
std::string_view eventTypeName(std::uint8_t type) {
    return kEventNames[type];
}

Result<EventMapView> makeEventMapView(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                      std::uint32_t height) {
    // A span longer than the map is accepted, and only its first `needed` bytes are used as cells.
    const std::uint64_t needed = eventMapSize(width, height);
    if (bytes.size() < needed) {
        return Error{.kind = ErrorKind::EventMapTooShort,
                     .step = ErrorStep::UsingEventMap,
                     .stream = 1,
                     .expected = needed,
                     .actual = bytes.size()};
    }
    // The view holds the caller's span and copies nothing, so the bytes must outlive the view.
    return EventMapView{bytes, width, height};
}

Result<MutableEventMapView> makeMutableEventMapView(std::span<std::uint8_t> bytes,
                                                    std::uint32_t width, std::uint32_t height) {
    // The writable span converts to a read-only one, so the size check is written in one place.
    if (Result<EventMapView> view = makeEventMapView(bytes, width, height); !view) {
        return std::move(view).error();
    }
    return MutableEventMapView{bytes, width, height};
}

// A coordinate outside the map reads as word 0 instead of failing. setEventAt reports an error in
// the same case.
EventWord eventAt(const EventMapView& map, std::uint32_t x, std::uint32_t y) {
    if (x >= map.width || y >= map.height) {
        return 0;
    }
    ByteReader reader{map.bytes};
    // The index is computed in 64 bits so that y * width cannot wrap. For example, with width 10,
    // x 3 and y 2 the cell is 23, which starts at byte 92.
    const std::uint64_t cell = std::uint64_t{y} * map.width + x;
    return loadLE<std::uint32_t>(reader, cell * sizeof(EventWord));
}

Status setEventAt(const MutableEventMapView& map, std::uint32_t x, std::uint32_t y,
                  EventWord word) {
    // Each coordinate is checked on its own, so the error names the coordinate that is out of
    // range, together with its limit.
    if (x >= map.width) {
        return badIndex(ErrorStep::UsingEventMap, 1, "x", x, map.width);
    }
    if (y >= map.height) {
        return badIndex(ErrorStep::UsingEventMap, 1, "y", y, map.height);
    }
    // A view put together by hand may hold fewer bytes than its cells.
    if (Result<EventMapView> whole = makeEventMapView(map.bytes, map.width, map.height); !whole) {
        return std::move(whole).error();
    }
    ByteWriter writer{map.bytes};
    const std::uint64_t cell = std::uint64_t{y} * map.width + x;
    // The word is stored little-endian, the same way eventAt loads it.
    storeLE(writer, cell * sizeof(EventWord), word);
    return {};
}

}  // namespace levelkit
