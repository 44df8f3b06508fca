// The map's ambience: water along the rivers, one landscape sound per square
// of the map chosen from what covers its ground and crossfaded by the
// temperature, the wind overhead, numbered slots for the weather sounds, and
// the sounds of the town's entities (a burning site, a lived-in home).
// Everything here reads the town; nothing writes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/audio/emitter.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {
struct Town;
struct SiteTemplate;
}  // namespace hm::game

namespace hm::app {

struct AmbienceRegion {
    AmbientEmitter emitter;
    std::int32_t x0 = 0, y0 = 0;          // first cell
    std::int32_t width = 0, height = 0;   // in cells
    std::uint64_t chosen = 0;             // the winning environment entry
};

struct EnvironmentSounds {
    audio::SoundRef high;
    audio::SoundRef low;
};

// What the environment scan keeps from one scan to the next: the entry a
// cell of each kind counts for when nothing holds it, and per template when
// an entity of that template does (a row made on first need). Made again
// when the choices or the town's templates differ from those it was made for.
struct EnvironmentScan {
    using EntryByKind = std::array<std::size_t, 32>;  // by kind modulo 32; all ones for none
    std::vector<formats::AmbientChoice> choices;
    std::vector<std::string> template_keys;
    EntryByKind empty{};
    std::vector<EntryByKind> held;
    std::vector<bool> held_made;
    std::vector<std::int32_t> weights;  // one region's, kept for its storage
    bool made = false;
    // What the last scan read and chose: while none of it changed, a scan
    // would choose the same, and the choices are set from here instead.
    std::uint64_t seen_width = 0;
    std::vector<std::array<std::int32_t, 4>> seen_regions;  // x0, y0, width, height
    std::vector<std::uint8_t> seen_kinds;
    std::vector<game::CellEntity> seen_occupancy;
    std::vector<game::CellEntity> seen_ground;
    std::vector<std::uint64_t> seen_templates;  // of each placed entity
    std::vector<std::uint64_t> seen_chosen;
    std::vector<std::uint64_t> templates_now;   // storage for the comparison
};

// Without a description of the generator these hold.
struct TerrainAmbience {
    float river_spacing = 8.0f;
    std::int32_t region_size = 16;
    float wind_height = 30.0f;
};

struct Ambience {
    Ambience() = default;
    Ambience(const Ambience&) = delete;
    Ambience& operator=(const Ambience&) = delete;
    Ambience(Ambience&& o) noexcept;
    Ambience& operator=(Ambience&& o) noexcept;
    // A left game's spots must not follow the listener into the menu.
    ~Ambience();

    TerrainAmbience terrain;
    std::vector<AmbienceRegion> regions;  // rows of increasing y, each of increasing x
    std::vector<AmbientEmitter> rivers;
    // By slot number; slots 0 and 1 are the two weather layers' sounds.
    std::vector<std::optional<AmbientEmitter>> slots;
    std::vector<EnvironmentSounds> environment_sounds;  // one per environment entry
    std::optional<formats::AmbientEnvironmentDescription> environment;
    AmbientEmitter wind;
    // Placed-entity index → (its template index when the emitter was made, the emitter).
    std::map<std::uint64_t, std::pair<std::uint64_t, AmbientEmitter>> entity_emitters;
    // Entity-template index → its file's emitter, or none when it has none;
    // a none is never read again.
    std::map<std::uint64_t, std::optional<AmbientEmitter>> template_emitters;
    EnvironmentScan environment_scan;
    // The scene the emitters were started in; none for a record made by hand.
    AudioSystem* audio = nullptr;
};

using RiverLines = std::vector<std::vector<terrain::MapPoint>>;

// The terrain key names the map generator resource the town was made from.
Ambience ambience_new(AudioSystem& audio, const formats::ResourceIndex& resources, std::string_view terrain_key,
                      const game::Town& town, const RiverLines& rivers, float level);
// Recomputes each region's chosen entry from the cells it covers.
void ambience_update_environment(Ambience& ambience, const game::Town& town);
// Crossfades every region between its entry's high and low sound.
void ambience_set_level(Ambience& ambience, AudioSystem& audio, float value);
// The level of a value between the environment's two bounds, 0 to 1.
float ambience_level(const formats::AmbientEnvironmentDescription& environment, float value);
// Fills, adjusts or empties one slot.
void ambience_set_emitter(Ambience& ambience, AudioSystem& audio, const formats::ResourceIndex& resources,
                          std::size_t slot, const std::optional<std::string>& name, bool enabled, float gain);
// Every ambience sound name a town may need, for the loading batch.
std::vector<std::string> ambience_effect_names(const formats::ResourceIndex& resources, const game::Town& town);
void append_emitter_effect_names(const formats::ResourceIndex& resources, std::vector<std::string>& names,
                                 std::string_view file_name);

// Gives live entities of templates with an emitter description their own
// emitter, drops those of ended entities or changed templates.
void entity_ambience_sync(Ambience& ambience, AudioSystem& audio, const formats::ResourceIndex& resources,
                          const game::Town& town);
// Switches the fire entries of burning sites and entry 1 of inhabited homes.
void entity_ambience_positions(Ambience& ambience, AudioSystem& audio, const game::Town& town);
void entity_ambience_set_entry(Ambience& ambience, AudioSystem& audio, std::uint64_t entity, std::size_t index,
                               bool active, float x, float y, float z, bool full_gain);
// The emitter entry that sounds while a site of this template burns; negative
// for none.
std::int32_t site_fire_sound_entry(const game::SiteTemplate& site_template);

}  // namespace hm::app
