// The map and entity ambience: emitters placed from the town and the
// generator, switched and crossfaded from what the town holds.
#include "hm/app/audio/ambience.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/game/model/town.hpp"

namespace hm::app {

namespace {

constexpr std::string_view kRiverEffect = "Audio/Effects/RiverEffect.rsc";
constexpr std::string_view kEnvironmentEffect = "Audio/Effects/Environment.rsc";
constexpr std::string_view kWindEffect = "Audio/Effects/WindEffect.rsc";
// A mod's generator with tiny regions would start a copy of the landscape
// emitter per cell; past this many the regions grow instead.
constexpr std::int64_t kMaxRegions = 4096;

std::string ambience_path(std::string_view s) {
    return core::slashed_name(s);
}

// A resource that cannot be read becomes nullopt, so the callers below treat it as absent and
// carry on without that sound.
std::optional<std::vector<std::uint8_t>> read_ambience_resource(const formats::ResourceIndex& resources, const std::string& key) {
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(key));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Falls back to the default values when the generator cannot be read or parsed, so a map still
// gets its ambience.
TerrainAmbience read_terrain(const formats::ResourceIndex& resources, std::string_view terrain_key) {
    TerrainAmbience t;
    auto bytes = read_ambience_resource(resources, ambience_path(terrain_key));
    if (!bytes) return t;
    auto g = formats::parse_map_generator(*bytes);
    if (!g) return t;
    // The generator's three ambience values: river spacing, region size, wind height.
    t.river_spacing = g->ambience_value_1;
    // At least 1, because ambience_new divides by the region size and steps its loops by it.
    t.region_size = std::max<std::int32_t>(g->ambience_count, 1);
    t.wind_height = g->ambience_value_2;
    return t;
}

std::optional<formats::AmbientEnvironmentDescription> read_environment(const formats::ResourceIndex& resources) {
    auto bytes = read_ambience_resource(resources, fmt::format("{}:ambientenvironment", kEnvironmentEffect));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_ambient_environment_description(*bytes);
    if (!d) return std::nullopt;
    return std::move(*d);
}

void start_every_entry(AmbientEmitter& e, AudioSystem& audio) {
    for (std::size_t i = 0; i < e.entries.size(); ++i) ambient_emitter_start(e, audio, i);
}

// The audio pointer doubles as the mark that this object has sounds to stop. A moved-from Ambience
// has null there, and a second call finds null as well.
void stop_everything(Ambience& a) {
    if (a.audio == nullptr) return;
    AudioSystem& audio = *a.audio;
    for (AmbienceRegion& r : a.regions) ambient_emitter_stop(r.emitter, audio);
    for (AmbientEmitter& e : a.rivers) ambient_emitter_stop(e, audio);
    for (auto& s : a.slots)
        if (s) ambient_emitter_stop(*s, audio);
    ambient_emitter_stop(a.wind, audio);
    // Each value pairs a template index with the entity's own emitter. The emitters in
    // template_emitters are left out: they are patterns to copy from and are never started
    // themselves.
    for (auto& [index, entry] : a.entity_emitters) ambient_emitter_stop(entry.second, audio);
    a.audio = nullptr;
}

bool same_key_folded(std::string_view a, std::string_view b) { return core::same_resource_name(a, b); }

// Cuts a template's key down to its file: "Props/Well.rsc:template" becomes "Props/Well.rsc". A
// key without a colon is kept whole.
std::string template_file_name(std::string_view key) {
    std::string name = ambience_path(key);
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    return name;
}

}  // namespace

// Taking the audio pointer leaves the source with nothing to stop, so its destructor does not
// silence the sounds that now belong to the new object.
Ambience::Ambience(Ambience&& o) noexcept
    : terrain(o.terrain),
      regions(std::move(o.regions)),
      rivers(std::move(o.rivers)),
      slots(std::move(o.slots)),
      environment_sounds(std::move(o.environment_sounds)),
      environment(std::move(o.environment)),
      wind(std::move(o.wind)),
      entity_emitters(std::move(o.entity_emitters)),
      template_emitters(std::move(o.template_emitters)),
      environment_scan(std::move(o.environment_scan)),
      audio(std::exchange(o.audio, nullptr)) {}

Ambience& Ambience::operator=(Ambience&& o) noexcept {
    // Without this check, assigning an object to itself would stop its sounds and then go on to
    // move its members onto themselves.
    if (this == &o) return *this;
    // Must come before the members are overwritten: they hold the only handles to the sounds now
    // playing.
    stop_everything(*this);
    terrain = o.terrain;
    regions = std::move(o.regions);
    rivers = std::move(o.rivers);
    slots = std::move(o.slots);
    environment_sounds = std::move(o.environment_sounds);
    environment = std::move(o.environment);
    wind = std::move(o.wind);
    entity_emitters = std::move(o.entity_emitters);
    template_emitters = std::move(o.template_emitters);
    environment_scan = std::move(o.environment_scan);
    audio = std::exchange(o.audio, nullptr);
    return *this;
}

// Uses the stored audio pointer, so the AudioSystem has to outlive each Ambience made with it.
Ambience::~Ambience() { stop_everything(*this); }

Ambience ambience_new(AudioSystem& audio, const formats::ResourceIndex& resources, std::string_view terrain_key,
                      const game::Town& town, const RiverLines& rivers, float level) {
    Ambience a;
    // Set before anything starts, so that if a later step throws, the destructor still stops what
    // is already playing.
    a.audio = &audio;
    a.terrain = read_terrain(resources, terrain_key);
    a.environment = read_environment(resources);
    // Without entries every region would choose an entry that is not there
    // and fall silent; such a description counts as none.
    if (a.environment && a.environment->choices.empty()) a.environment.reset();
    if (a.environment) {
        for (const formats::AmbientChoice& c : a.environment->choices) {
            EnvironmentSounds s;
            if (c.high_sound) s.high = audio::audio_find_sound(audio.bank, resources, ambience_path(*c.high_sound));
            if (c.low_sound) s.low = audio::audio_find_sound(audio.bank, resources, ambience_path(*c.low_sound));
            // Pushed for each choice, even one without sounds, because a region's chosen index is
            // used for both the choices and this list.
            a.environment_sounds.push_back(std::move(s));
        }
    }

    if (auto river = load_ambient_emitter(audio, resources, kRiverEffect)) {
        for (const auto& line : rivers) {
            // The distance walked since the last emitter, started afresh for each line. With a
            // spacing of 10 and points 4 apart it reads 4, 8, 12, so the fourth point gets an
            // emitter; the 2 left over is dropped.
            float run = 0.0f;
            for (std::size_t i = 1; i < line.size(); ++i) {
                const float dx = line[i].x - line[i - 1].x;
                const float dy = line[i].y - line[i - 1].y;
                run += std::sqrt(dx * dx + dy * dy);
                // Written as a negation so that a NaN length or spacing places no emitter.
                if (!(run > a.terrain.river_spacing)) continue;
                // A copy of the emitter loaded once above, with its own place and its own playing
                // entries.
                AmbientEmitter e = *river;
                e.x = line[i].x;
                e.y = line[i].y;
                e.z = 0.0f;
                if (e.auto_start) start_every_entry(e, audio);
                a.rivers.push_back(std::move(e));
                run = 0.0f;
            }
        }
    }

    // Maps are square, so the width serves for both directions.
    const std::int64_t w = static_cast<std::int64_t>(town.town_map.width);
    if (w > 0) {
        std::int64_t s = a.terrain.region_size;
        // Rounded up, so that a partial region covers the rest: 250 cells in regions of 64 give 4
        // per side, 16 in all.
        const std::int64_t per_side = (w + s - 1) / s;
        if (per_side * per_side > kMaxRegions) {
            // The width over 64, rounded up, leaves at most 64 regions per side and so at most
            // 4096. A width of 1000 with regions of 10 would give 10000; the size becomes 16, with
            // 63 per side and 3969 in all.
            s = (w + 63) / 64;
            core::logger("audio")->warn("ambience regions of {} cells on a map of {} give too many; using {}",
                                        a.terrain.region_size, w, s);
            a.terrain.region_size = static_cast<std::int32_t>(s);
        }
        // If the emitter cannot be loaded, the regions are still laid out, with no entries and so
        // no sound.
        AmbientEmitter region = load_ambient_emitter(audio, resources, kEnvironmentEffect).value_or(AmbientEmitter{});
        region.auto_start = true;
        const std::int64_t h = s / 2;
        // Moves cell numbers to world coordinates with the origin at the middle of the map. On a
        // map of 100 cells c is 49.5, so a first region of 64 cells has its centre at 32 - 49.5 =
        // -17.5.
        const float c = static_cast<float>(w / 2) - 0.5f;
        for (std::int64_t y0 = 0; y0 < w; y0 += s) {
            for (std::int64_t x0 = 0; x0 < w; x0 += s) {
                AmbienceRegion r;
                r.emitter = region;
                r.emitter.x = static_cast<float>(x0 + h) - c;
                r.emitter.y = static_cast<float>(y0 + h) - c;
                r.x0 = static_cast<std::int32_t>(x0);
                r.y0 = static_cast<std::int32_t>(y0);
                // The full size even at the far edge, where a region may reach past the map;
                // ambience_update_environment clips it.
                r.width = r.height = static_cast<std::int32_t>(s);
                a.regions.push_back(std::move(r));
            }
        }
    }
    // The order matters: this picks each region's entry, the next call sets the sounds and gains
    // that go with it, and only then do the regions start to play.
    ambience_update_environment(a, town);
    ambience_set_level(a, audio, level);
    for (AmbienceRegion& r : a.regions) start_every_entry(r.emitter, audio);

    // One emitter for the whole map, above its centre at the terrain's wind height. A failed load
    // leaves it empty and silent.
    a.wind = load_ambient_emitter(audio, resources, kWindEffect).value_or(AmbientEmitter{});
    a.wind.x = a.wind.y = 0.0f;
    a.wind.z = a.terrain.wind_height;
    if (a.wind.auto_start) start_every_entry(a.wind, audio);

    entity_ambience_sync(a, audio, resources, town);
    return a;
}

namespace {

// Marks a kind that no entry covers; no real index can reach this value.
constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

// The entry a cell of each kind counts for: the first whose kinds hold the
// kind and, for a held cell, that applies to its occupant (`applies`; none
// for an empty cell, where every entry applies).
EnvironmentScan::EntryByKind entries_by_kind(const std::vector<formats::AmbientChoice>& choices,
                                             const std::vector<bool>* applies) {
    EnvironmentScan::EntryByKind row;
    for (std::size_t k = 0; k < row.size(); ++k) {
        row[k] = kNoEntry;
        // Bit k of cell_kinds stands for kind k. With masks 0b0110 and 0b1100, kinds 1 and 2 go to
        // entry 0, kind 3 to entry 1, and kind 0 to none.
        const std::uint32_t bit = 1u << k;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if ((choices[i].cell_kinds & bit) == 0) continue;
            if (applies != nullptr && !(*applies)[i]) continue;
            row[k] = i;
            break;
        }
    }
    return row;
}

// Whether the tables were made for these choices and these templates.
bool scan_current(const EnvironmentScan& scan, const std::vector<formats::AmbientChoice>& choices,
                  const game::Town& town) {
    // Comparing the sizes first keeps the index in the loop below within both lists.
    if (!scan.made || scan.choices != choices || scan.template_keys.size() != town.templates.size()) return false;
    for (std::size_t t = 0; t < town.templates.size(); ++t)
        if (scan.template_keys[t] != town.templates[t].key) return false;
    return true;
}

// Resets all that depends on the choices or templates. The rows for held cells are only sized
// here, and held_row fills each when a cell first asks for it.
void remake_scan(EnvironmentScan& scan, const std::vector<formats::AmbientChoice>& choices, const game::Town& town) {
    scan.choices = choices;
    scan.template_keys.clear();
    for (const auto& t : town.templates) scan.template_keys.push_back(t.key);
    scan.empty = entries_by_kind(choices, nullptr);
    scan.held.assign(town.templates.size(), {});
    scan.held_made.assign(town.templates.size(), false);
    // One sum per choice; ambience_update_environment indexes this by choice without a check of
    // its own.
    scan.weights.assign(choices.size(), 0);
    scan.seen_chosen.clear();  // nothing seen yet: the next scan reads the map
    scan.made = true;
}

template <class T>
bool same_cells(const std::vector<T>& seen, const std::vector<T>& now) {
    // memcmp also compares padding bytes, whose values are not defined. A cell type with padding
    // therefore fails to compile here instead of comparing unequal at random.
    static_assert(std::has_unique_object_representations_v<T>);
    // Empty vectors may have a null data pointer, which memcmp must not be given, so they are
    // settled by size.
    return seen.size() == now.size() &&
           (now.empty() || std::memcmp(seen.data(), now.data(), now.size() * sizeof(T)) == 0);
}

// Whether the map, the entities' templates and the regions are those the
// last scan read; keeps the entities' templates for the next call either way.
bool scan_unchanged(EnvironmentScan& scan, const std::vector<AmbienceRegion>& regions, const game::Town& town) {
    // After a false result the caller must scan and then call remember_scan: the new templates
    // already count as seen, so a skipped scan would go unnoticed next time.
    const game::TownMap& map = town.town_map;
    scan.templates_now.resize(town.placed.size());
    for (std::size_t i = 0; i < town.placed.size(); ++i) scan.templates_now[i] = town.placed[i].template_index;
    bool same = scan.seen_chosen.size() == regions.size() && scan.seen_width == map.width &&
                same_cells(scan.seen_kinds, map.cell_types) && same_cells(scan.seen_occupancy, map.occupancy) &&
                same_cells(scan.seen_ground, map.ground_cells) && scan.seen_templates == scan.templates_now;
    // Runs only while all else matched. By then seen_chosen is as long as the regions, and
    // remember_scan fills seen_regions in step with it, so the index is in range.
    for (std::size_t i = 0; same && i < regions.size(); ++i) {
        const AmbienceRegion& r = regions[i];
        same = scan.seen_regions[i] == std::array<std::int32_t, 4>{r.x0, r.y0, r.width, r.height};
    }
    // Swapped, not copied, so that both buffers keep their memory from call to call.
    std::swap(scan.seen_templates, scan.templates_now);
    return same;
}

// Call this after the regions have their chosen entries, since those are stored as the answer to
// repeat while nothing changes.
void remember_scan(EnvironmentScan& scan, const std::vector<AmbienceRegion>& regions, const game::Town& town) {
    const game::TownMap& map = town.town_map;
    scan.seen_width = map.width;
    scan.seen_kinds = map.cell_types;
    scan.seen_occupancy = map.occupancy;
    scan.seen_ground = map.ground_cells;
    scan.seen_regions.clear();
    scan.seen_chosen.clear();
    for (const AmbienceRegion& r : regions) {
        scan.seen_regions.push_back({r.x0, r.y0, r.width, r.height});
        scan.seen_chosen.push_back(r.chosen);
    }
}

// The row of an occupant's template, made on first need.
const EnvironmentScan::EntryByKind& held_row(EnvironmentScan& scan, const game::Town& town, std::uint64_t t) {
    // Throws for a template index out of range, which also covers the unchecked uses of t below:
    // remake_scan gives these lists one item per template.
    EnvironmentScan::EntryByKind& row = scan.held.at(t);
    if (!scan.held_made[t]) {
        const auto& choices = scan.choices;
        // A choice that names no template applies to any occupant; one that does applies only to
        // occupants whose template key matches it.
        std::vector<bool> applies(choices.size());
        for (std::size_t i = 0; i < choices.size(); ++i)
            applies[i] = !choices[i].entity_template ||
                         same_key_folded(*choices[i].entity_template, town.templates[t].key);
        row = entries_by_kind(choices, &applies);
        scan.held_made[t] = true;
    }
    return row;
}

}  // namespace

void ambience_update_environment(Ambience& a, const game::Town& town) {
    if (!a.environment) return;
    const auto& choices = a.environment->choices;
    const std::size_t n = choices.size();
    EnvironmentScan& scan = a.environment_scan;
    // Has to come before scan_unchanged: remaking the tables clears what was seen, so that new
    // choices or templates force a full scan.
    if (!scan_current(scan, choices, town)) remake_scan(scan, choices, town);
    if (scan_unchanged(scan, a.regions, town)) {
        // Nothing the scan reads has changed, so the stored answers are put back without visiting
        // a single cell.
        for (std::size_t i = 0; i < a.regions.size(); ++i) a.regions[i].chosen = scan.seen_chosen[i];
        return;
    }
    const game::TownMap& map = town.town_map;
    const std::int64_t w = static_cast<std::int64_t>(map.width);
    // The cells every layer holds; a map whose layers are shorter than its
    // width squared counts the cells past them as not there.
    const std::int64_t held = static_cast<std::int64_t>(
        std::min({map.cell_types.size(), map.occupancy.size(), map.ground_cells.size()}));
    const std::uint8_t* kinds = map.cell_types.data();
    const game::CellEntity* occupancy = map.occupancy.data();
    const game::CellEntity* ground = map.ground_cells.data();
    std::vector<std::int32_t>& weights = scan.weights;
    for (AmbienceRegion& r : a.regions) {
        // The buffer is shared by all regions, and each one counts from zero.
        std::fill(weights.begin(), weights.end(), 0);
        // Clips a region that reaches past the map: one starting at 64 and 64 wide ends at 100 on
        // a map of 100 cells.
        const std::int64_t x1 = std::min<std::int64_t>(w, r.x0 + static_cast<std::int64_t>(r.width));
        const std::int64_t y1 = std::min<std::int64_t>(w, r.y0 + static_cast<std::int64_t>(r.height));
        for (std::int64_t y = r.y0; y < y1; ++y) {
            const std::int64_t first = std::max<std::int64_t>(0, y * w + r.x0);
            // Cells are numbered row by row. On a map 100 wide whose shortest layer holds 9950
            // cells, row 99 starts at 9900 and stops at 9950 instead of 10000.
            const std::int64_t end = std::min(y * w + x1, held);
            for (std::int64_t cell = first; cell < end; ++cell) {
                // Keeps the kind within the 32 bits of a choice's mask; a value of 33 counts as
                // kind 1.
                const std::size_t kind = kinds[cell] % 32u;
                const game::CellEntity* occupant = nullptr;
                // The lowest bit of set tells whether a layer holds an entity in this cell. An
                // entity in the occupancy layer hides one on the ground beneath it.
                if (occupancy[cell].set & 1u)
                    occupant = &occupancy[cell];
                else if (ground[cell].set & 1u)
                    occupant = &ground[cell];
                const std::size_t i =
                    occupant == nullptr ? scan.empty[kind]
                                        : held_row(scan, town, town.placed.at(occupant->entity).template_index)[kind];
                // Each cell adds the weight of its one entry, so few cells with a heavy entry can
                // outvote many with a light one. Cells without an entry do not count.
                if (i != kNoEntry) weights[i] += static_cast<std::int32_t>(choices[i].weight);
            }
        }
        // The comparison below is strict, so a tie goes to the earlier entry: weights 3, 5, 5
        // choose entry 1. A region where nothing counted ends up with entry 0.
        std::size_t best = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (weights[i] > weights[best]) best = i;
        r.chosen = n < 2 ? 0 : best;
    }
    remember_scan(scan, a.regions, town);
}

float ambience_level(const formats::AmbientEnvironmentDescription& env, float value) {
    // Equal bounds would divide by zero and make every region's gain NaN:
    // the level steps from 0 to 1 at the bound instead.
    if (env.level_high == env.level_low) return value >= env.level_low ? 1.0f : 0.0f;
    // The value's place between the bounds, held within 0 and 1: with bounds 10 and 30, a value of
    // 15 gives 0.25 and 40 gives 1. Bounds in reverse order make the level fall as the value
    // rises.
    return std::min(1.0f, std::max(0.0f, (value - env.level_low) / (env.level_high - env.level_low)));
}

void ambience_set_level(Ambience& a, AudioSystem& audio, float value) {
    if (!a.environment) return;
    const float level = ambience_level(*a.environment, value);
    // Runs every update for every region: the sounds are read in place, not
    // copied (each copy of a sound's reference is two atomic counts).
    static const EnvironmentSounds kSilent;
    for (AmbienceRegion& r : a.regions) {
        // Entry 0 carries the high sound and entry 1 the low one, so an emitter with fewer than
        // two has nothing to crossfade.
        if (r.emitter.entries.size() < 2) continue;
        // An index without a sound pair, as when no sounds were loaded, gets the empty pair
        // instead of a read past the end.
        const EnvironmentSounds& s = r.chosen < a.environment_sounds.size() ? a.environment_sounds[r.chosen] : kSilent;
        // The two gains add up to 1: at a level of 0.25 the high sound gets 0.25 and the low one
        // 0.75.
        ambience_set_emitter_gain(r.emitter, audio, 0, s.high, level);
        ambience_set_emitter_gain(r.emitter, audio, 1, s.low, 1.0f - level);
    }
}

void ambience_set_emitter(Ambience& a, AudioSystem& audio, const formats::ResourceIndex& resources, std::size_t slot,
                          const std::optional<std::string>& name, bool enabled, float gain) {
    // Slots come into being on first use, so callers need not set up their number beforehand.
    if (slot >= a.slots.size()) a.slots.resize(slot + 1);
    std::optional<AmbientEmitter>& held = a.slots[slot];
    // Switching a slot off drops its emitter altogether, and switching it on again loads it anew.
    if (!name || !enabled) {
        if (held) ambient_emitter_stop(*held, audio);
        held.reset();
        return;
    }
    // The name is read only while the slot is empty. A slot that is already playing keeps its
    // emitter under a new name until it has been switched off once.
    if (!held) {
        std::string file = ambience_path(*name);
        const std::size_t colon = file.rfind(':');
        if (colon != std::string::npos) file.resize(colon);
        AmbientEmitter e = load_ambient_emitter(audio, resources, file).value_or(AmbientEmitter{});
        e.x = e.y = e.z = 0.0f;
        if (e.auto_start) start_every_entry(e, audio);
        // Starts the entry from silence; the last line of this function then sets the gain asked
        // for, in this same call.
        if (!e.entries.empty()) ambience_set_emitter_gain(e, audio, 0, e.entries[0].sound, 0.0f);
        // Stored even when the load failed. The empty emitter keeps the slot filled, so the file
        // is not tried again on each call.
        held = std::move(e);
    }
    if (!held->entries.empty()) ambience_set_emitter_gain(*held, audio, 0, held->entries[0].sound, gain);
}

// Reads only the emitter's description and collects the names of its sounds; nothing is loaded
// into the audio system. A file without a readable description adds nothing.
void append_emitter_effect_names(const formats::ResourceIndex& resources, std::vector<std::string>& names,
                                 std::string_view file_name) {
    auto bytes = read_ambience_resource(resources, fmt::format("{}:ambientemitter", file_name));
    if (!bytes) return;
    auto d = formats::parse_ambient_emitter_description(*bytes);
    if (!d) return;
    for (const formats::CrsReference& ref : d->sounds)
        if (ref) names.push_back(ambience_path(*ref));
}

// Gathers names from the environment's choices, the three fixed emitters and the templates in use.
// Names may repeat, for instance when two templates share a sound.
std::vector<std::string> ambience_effect_names(const formats::ResourceIndex& resources, const game::Town& town) {
    std::vector<std::string> names;
    if (auto env = read_environment(resources)) {
        for (const formats::AmbientChoice& c : env->choices) {
            if (c.high_sound) names.push_back(ambience_path(*c.high_sound));
            if (c.low_sound) names.push_back(ambience_path(*c.low_sound));
        }
    }
    for (std::string_view file : {kRiverEffect, kEnvironmentEffect, kWindEffect})
        append_emitter_effect_names(resources, names, file);
    std::vector<bool> seen(town.templates.size());
    for (const game::PlacedEntity& p : town.placed) {
        // Dead entities are passed over before their template is marked, so a living one further
        // on still brings the template in. The checked access throws on a bad template index and
        // covers the plain ones after it.
        if (p.alive == 0 || seen.at(p.template_index)) continue;
        seen[p.template_index] = true;
        append_emitter_effect_names(resources, names, template_file_name(town.templates[p.template_index].key));
    }
    return names;
}

void entity_ambience_sync(Ambience& a, AudioSystem& audio, const formats::ResourceIndex& resources,
                          const game::Town& town) {
    // Both run in entity order, so the emitters are walked beside the
    // entities instead of looked up for each of them; a template's emitter
    // is looked up once per pass.
    enum : std::uint8_t { kUnknown, kNone, kSome };
    // What this pass knows of each template. It saves the map lookup for the many entities whose
    // template has no emitter.
    std::vector<std::uint8_t> template_has(town.templates.size(), kUnknown);
    auto it = a.entity_emitters.begin();
    for (std::uint64_t i = 0; i < town.placed.size(); ++i) {
        const game::PlacedEntity& p = town.placed[i];
        while (it != a.entity_emitters.end() && it->first < i) ++it;
        const bool held = it != a.entity_emitters.end() && it->first == i;
        // The entity has died, or its place in the list now holds one of another template. Its
        // sounds must be stopped before the emitter is erased, as the handles go with it.
        if (held && (p.alive == 0 || p.template_index != it->second.first)) {
            ambient_emitter_stop(it->second.second, audio);
            it = a.entity_emitters.erase(it);
        } else if (held) {
            // Already has the right emitter, which goes on playing undisturbed.
            continue;
        }
        if (p.alive == 0) continue;
        const std::uint64_t t = p.template_index;
        if (t < template_has.size() && template_has[t] == kNone) continue;
        // This cache lasts from pass to pass and also keeps failed loads, as an empty value, so
        // each template's file is tried only once.
        auto cached = a.template_emitters.find(t);
        if (cached == a.template_emitters.end()) {
            const std::string& key = town.templates.at(t).key;
            cached =
                a.template_emitters.emplace(t, load_ambient_emitter(audio, resources, template_file_name(key))).first;
        }
        if (t < template_has.size()) template_has[t] = cached->second ? kSome : kNone;
        if (!cached->second) continue;
        // The entity plays its own copy, and the cached one stays a clean pattern. No position is
        // set here; entity_ambience_set_entry moves the emitter before it starts an entry.
        AmbientEmitter e = *cached->second;
        if (e.auto_start) start_every_entry(e, audio);
        // The iterator stands at the first emitter past entity i, which is where the new one
        // belongs. Afterwards it points at the new one, and the next turn steps over it.
        it = a.entity_emitters.emplace_hint(it, i, std::make_pair(t, std::move(e)));
    }
}

// The emitter entry that carries a site's fire sound, or -1 when its template has no fire.
std::int32_t site_fire_sound_entry(const game::SiteTemplate& t) { return t.has_fire ? 0 : -1; }

// Switches entity sounds by the state of the town. It works only on emitters that
// entity_ambience_sync has made, so run that first for newly placed entities.
void entity_ambience_positions(Ambience& a, AudioSystem& audio, const game::Town& town) {
    std::vector<std::uint64_t> keys;
    keys.reserve(a.entity_emitters.size());
    for (const auto& [k, entry] : a.entity_emitters) keys.push_back(k);
    for (const std::uint64_t k : keys) {
        // The town's list may have grown shorter than the emitters' keys.
        if (k >= town.placed.size()) continue;
        const auto& at = town.placed[k].position;
        if (auto site = town.sites.find(k); site != town.sites.end()) {
            const std::int32_t m = site_fire_sound_entry(town.site_templates.at(site->second.template_index));
            if (m >= 0) {
                // A fire that has burnt out still has its record, so the time left is checked as
                // well.
                const bool burning = site->second.fire && site->second.fire->burn_left > 0;
                entity_ambience_set_entry(a, audio, k, static_cast<std::size_t>(m), burning, at.x, at.y, at.z, false);
            }
        }
        if (auto home = town.building_records.find(k); home != town.building_records.end()) {
            // A single family with anyone in it is enough for the house's sound, which is entry 1
            // of its emitter.
            const auto& families = home->second.families;
            const bool lived_in =
                std::any_of(families.begin(), families.end(), [](const auto& f) { return !f.empty(); });
            entity_ambience_set_entry(a, audio, k, 1, lived_in, at.x, at.y, at.z, true);
        }
    }
}

void entity_ambience_set_entry(Ambience& a, AudioSystem& audio, std::uint64_t entity, std::size_t index, bool active,
                               float x, float y, float z, bool full_gain) {
    auto it = a.entity_emitters.find(entity);
    if (it == a.entity_emitters.end()) return;
    AmbientEmitter& e = it->second.second;
    // An emitter may have fewer entries than the caller expects, for instance a house with only
    // one; such calls change nothing.
    if (index >= e.entries.size()) return;
    EmitterEntry& entry = e.entries[index];
    // A spot the scene dropped (no free voice, or reaped) plays no more:
    // the entry counts as idle so that it starts again.
    if (entry.spot != 0 && !audio::audio_spot_valid(audio.scene, entry.spot)) entry.spot = 0;
    if (!active) {
        ambient_emitter_stop_entry(e, audio, index);
        return;
    }
    // Already playing, so it is neither started over nor moved. The position given counts only at
    // the moment an entry starts.
    if (entry.spot != 0) return;
    // Moved before the start, so that the sound is heard from the entity's place from its first
    // moment.
    ambient_emitter_move_to(e, audio, x, y, z);
    ambient_emitter_start(e, audio, index);
    if (full_gain) ambience_set_emitter_gain(e, audio, index, e.entries[index].sound, 1.0f);
}

}  // namespace hm::app
