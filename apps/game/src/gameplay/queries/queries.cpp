// The game screen's probe answers and the tallies by name inside them.
#include "hm/app/gameplay/queries/queries.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "hm/app/audio/emitter.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/view/world.hpp"
#include "hm/core/text.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::app {

namespace {

// Answers one-word questions about the running game screen with JSON text or an error message.
// probe_query picks the branch: the camera and audio words need no town, while the others require
// a loaded one and start from the figures hud_update computes. Names go through one stripping
// routine and are counted by a small tally, and split_buildings decides which buildings the town,
// on_screen and buildings answers see. The screen, town and audio scene are only read through
// const references or pointers, and each answer is built from scratch.
constexpr std::string_view kRsc = ".rsc";

// The names of the HUD's first eleven stock counters, in the HUD's order.
constexpr std::array<std::string_view, 11> kStockNames = {
    "wood", "stone", "iron", "firewood", "tools", "food", "herbs", "clothes", "alcohol", "coal", "textile"};

// Counts names in visiting order; the filter is lower-cased once.
class Tally {
public:
    // An absent filter lets every name through, whereas a present one keeps the names that contain
    // it anywhere, regardless of ASCII case.
    explicit Tally(std::optional<std::string_view> filter) {
        if (filter) filter_ = core::ascii_lower(*filter);
    }
    void add(std::string name) {
        // Only the comparison is lower-cased. The key keeps its own spelling, so "Wolf" and "wolf"
        // both pass the filter "wol" but are counted apart. A rejected name is missing from the
        // total as well, so total stays the sum of by_name.
        if (filter_ && core::ascii_lower(name).find(*filter_) == std::string::npos) return;
        ++counts_[std::move(name)];
        ++total_;  // 32-bit sum: a town never holds 2^32 items
    }
    ProbeValue value() const {
        // Starts as an object rather than a null value, so a tally that counted nothing still
        // reports an empty by_name.
        ProbeValue by_name = ProbeValue::object();
        for (const auto& [name, count] : counts_) by_name[name] = count;
        return ProbeValue{{"total", total_}, {"by_name", std::move(by_name)}};
    }
    const std::map<std::string, std::uint32_t>& counts() const { return counts_; }

private:
    std::optional<std::string> filter_;
    std::map<std::string, std::uint32_t> counts_;
    std::uint32_t total_ = 0;
};

std::string template_stem(const game::Town& town, std::uint64_t template_index) {
    // Records always name an existing template; an index outside the list
    // still counts, under an empty name, rather than stopping a probe.
    return template_index < town.templates.size() ? probe_names::name_without_rsc_suffixes(town.templates[template_index].key) : std::string{};
}

// Marks are keyed by agent number, so the citizen's index is shifted by kFirstCitizenAgent first.
// A missing mark and a mark of zero both mean not a student.
bool is_student(const game::Town& town, std::size_t citizen) {
    const auto mark = town.marks.find(game::kFirstCitizenAgent + citizen);
    return mark != town.marks.end() && mark->second != 0;
}

ProbeAnswer value_answer(const ProbeValue& value) {
    return ProbeAnswer{ProbeAnswer::Kind::Value, probe_json_text(value)};
}

ProbeAnswer error_answer(std::string message) { return ProbeAnswer{ProbeAnswer::Kind::Error, std::move(message)}; }

// Where world points are drawn on a screen of the given size, through the
// camera the renderer draws with.
class ScreenProjection {
public:
    // The size must already be at least 1 by 1, because the aspect ratio divides by the height;
    // projection_of checks that. The matrix is computed once here, so later camera changes do not
    // reach an existing projection.
    ScreenProjection(const WorldView& view, ProbeScreenSize size)
        : size_(size), m_(camera_fov_projection(view.camera, static_cast<float>(size.width) / static_cast<float>(size.height))) {}

    // The pixel of a point, when it lies before the camera and on the screen.
    std::optional<std::array<float, 2>> pixel(const game::Vec3& p) const {
        const gfx::Vec4 c = m_ * gfx::Vec4{p.x, p.y, p.z, 1.0f};
        // Must come before the divisions by w: a point behind the camera has a negative w, and
        // dividing by it would mirror the point back onto the screen. The negated form also turns
        // away NaN.
        if (!(c.w > 0.0f)) return std::nullopt;
        // Maps -1..1 to 0..width. On a screen 800 wide, a ratio of 0.5 gives (0.5 + 1) * 0.5 * 800
        // = 600.
        const float x = (c.x / c.w + 1.0f) * 0.5f * static_cast<float>(size_.width);
        // Screen rows grow downwards while clip space grows upwards, hence the minus sign: at
        // height 600 a ratio of 0.5 gives pixel 150, in the upper half.
        const float y = (1.0f - c.y / c.w) * 0.5f * static_cast<float>(size_.height);
        // The left and top edges are inside, the right and bottom ones outside, so x equal to the
        // width is rejected. Depth is not tested, so a point hidden behind something else still
        // gets a pixel.
        if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(size_.width) && y < static_cast<float>(size_.height)))
            return std::nullopt;
        return std::array<float, 2>{x, y};
    }

private:
    ProbeScreenSize size_;
    gfx::Mat4 m_;
};

// Gives nothing for a missing size, a size below one pixel either way, or a screen without a world
// view. The checks run before the dereference and the aspect division that depend on them.
std::optional<ScreenProjection> projection_of(const GameScreen& screen, std::optional<ProbeScreenSize> size) {
    if (!size || size->width < 1 || size->height < 1 || !screen.world_view) return std::nullopt;
    return ScreenProjection(*screen.world_view, *size);
}

ProbeValue place_value(std::string name, const std::array<float, 2>& at) {
    return ProbeValue{{"name", std::move(name)}, {"x", probe_number(at[0])}, {"y", probe_number(at[1])}};
}

// The clips a walker plays: the four walks, after the standing clip.
bool walks(const game::CharacterRecord& c) {
    // Only the front layer decides, and the empty test has to come first because front() on an
    // empty list is undefined.
    return !c.animations.layers.empty() && c.animations.layers.front().clip >= 1 && c.animations.layers.front().clip <= 4;
}

}  // namespace

// Cuts at the first colon, then drops the folders, then strips the suffix as often as it repeats.
// "units/wolf.rsc.rsc:body" becomes "units/wolf.rsc.rsc", then "wolf.rsc.rsc", then "wolf". The
// colon goes first so that slashes behind it cannot be taken for folders and the suffix ends up at
// the end of the name.
std::string probe_names::name_without_rsc_suffixes(std::string_view name) {
    name = name.substr(0, name.find(':'));
    // Both slash styles count as separators, and the last one of either kind wins.
    if (const auto slash = name.find_last_of("\\/"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    while (name.ends_with(kRsc)) name.remove_suffix(kRsc.size());
    return std::string(name);
}

// Each record in the animals map counts once, with no test of its state. Without a filter the
// total therefore equals the size of that map.
ProbeValue tally_animals(const game::Town& town, std::optional<std::string_view> filter) {
    Tally tally(filter);
    for (const auto& [id, animal] : town.characters.animals) tally.add(template_stem(town, animal.template_index));
    return tally.value();
}

ProbeValue tally_adults_by_profession(const game::Town& town, std::span<const sim::ProfessionRecord> professions,
                                      std::optional<std::string_view> filter) {
    Tally tally(filter);
    const auto& records = town.agents.citizen_records;
    // Citizens and their records are matched by index, so the loop stops at the end of the shorter
    // list.
    for (std::size_t i = 0; i < town.citizens.size() && i < records.size(); ++i) {
        const game::CitizenBase& c = town.citizens[i];
        // An age exactly equal to adult_age counts as adult. Students of adult age are left out,
        // so they appear under no profession, not even "none".
        if (!c.alive || !(c.age >= town.household.adult_age) || is_student(town, i)) continue;
        const std::uint64_t p = records[i].profession;
        // An index past the profession list is counted as "none" instead of being used to read the
        // list. The filter applies to "none" like any other name.
        if (p >= professions.size()) {
            tally.add("none");
            continue;
        }
        const std::string_view name = professions[p].name;
        // Takes what follows the last colon, unlike template names, which keep what precedes the
        // first: "a:b:smith" gives "smith". A name without a colon is used whole.
        const auto colon = name.rfind(':');
        tally.add(std::string(colon == std::string_view::npos ? name : name.substr(colon + 1)));
    }
    return tally.value();
}

// A site outside the placed list is counted under an empty name, so without a filter the total
// always equals the number of sites passed in.
ProbeValue tally_buildings(const game::Town& town, std::span<const game::EntityId> sites,
                           std::optional<std::string_view> filter) {
    Tally tally(filter);
    for (const game::EntityId site : sites)
        tally.add(site < town.placed.size() ? template_stem(town, town.placed[site].template_index) : std::string{});
    return tally.value();
}

// Sorts the town's sites into finished and unfinished buildings, each list in the order of
// town.sites. Entities that are dead or dying go into neither.
BuildingLists split_buildings(const game::Town& town) {
    BuildingLists lists;
    for (const auto& [entity, site] : town.sites) {
        // Guards the lookup below, and callers rely on it too: on_screen indexes town.placed with
        // the returned ids without checking again.
        if (entity >= town.placed.size()) continue;
        const game::PlacedEntity& placed = town.placed[entity];
        if (placed.alive == 0 || placed.dying != 0) continue;
        // The work a complete building took, in 64 bits as the demolition
        // rules count it, so a large stage count from a save cannot wrap.
        const std::int64_t per_stage =
            site.template_index < town.site_templates.size() ? town.site_templates[site.template_index].work_per_stage : 0;
        // Three stages of 200 need a progress of 600, so 599 is still under construction. With an
        // unknown site template the work per stage is 0, and any progress of zero or more counts
        // as built.
        const bool built = std::int64_t{site.build_progress} >= std::int64_t{site.build_stages} * per_stage;
        (built ? lists.built : lists.under_construction).push_back(entity);
    }
    return lists;
}

namespace {

// How many entries of the emitters play, their gains summed, and the
// sounds they play with the samples each holds.
struct VoiceSum {
    // Counts playing entries, not distinct sounds: two entries playing the same sound add 2 here
    // but share one key in sounds.
    std::size_t voices = 0;
    double gain = 0;
    std::map<std::string, std::size_t> sounds;
    void add(const AmbientEmitter& e) {
        for (const EmitterEntry& entry : e.entries) {
            // A spot of 0 marks an entry that is not playing, so it adds neither a voice nor gain.
            if (entry.spot == 0) continue;
            ++voices;
            gain += entry.gain;
            // An entry that has a spot but no sound still counts in voices and gain; it just has
            // no name to list.
            if (entry.sound) sounds[entry.sound->name] = sound_samples(*entry.sound);
        }
    }
    ProbeValue value() const {
        ProbeValue named = ProbeValue::array();
        for (const auto& [name, samples] : sounds) named.push_back(ProbeValue{{"sound", name}, {"samples", samples}});
        return ProbeValue{{"voices", voices}, {"gain", probe_number(gain)}, {"sounds", std::move(named)}};
    }
};

}  // namespace

// Rivers, regions, wind and slots are each summed into one group, while entity emitters are listed
// entry by entry so that a single building or object can be told apart.
ProbeValue ambience_voices(const Ambience& a) {
    VoiceSum rivers, regions, wind, slots;
    for (const AmbientEmitter& e : a.rivers) rivers.add(e);
    for (const AmbienceRegion& r : a.regions) regions.add(r.emitter);
    wind.add(a.wind);
    // Slots may be empty, so each is tested before it is dereferenced.
    for (const auto& s : a.slots)
        if (s) slots.add(*s);
    ProbeValue entities = ProbeValue::array();
    for (const auto& [index, entry] : a.entity_emitters) {
        const AmbientEmitter& e = entry.second;
        // The entry number is the position inside the emitter. Silent entries are skipped without
        // renumbering, so the reported numbers can have gaps.
        for (std::size_t i = 0; i < e.entries.size(); ++i)
            if (e.entries[i].spot != 0)
                entities.push_back(ProbeValue{{"entity", index}, {"entry", i}, {"gain", probe_number(e.entries[i].gain)}});
    }
    return ProbeValue{{"rivers", rivers.value()},
                      {"regions", regions.value()},
                      {"wind", wind.value()},
                      {"slots", slots.value()},
                      {"entities", std::move(entities)}};
}

// Lists each effects spot that is in use and has a sound, whether or not an emitter is attached;
// "heard" tells the two apart. A null town is allowed and merely leaves out the distance to the
// nearest citizen.
ProbeValue effect_sounds(const audio::AudioScene& scene, const game::Town* town) {
    ProbeValue out = ProbeValue::array();
    for (const audio::SoundSpot& spot : scene.spots) {
        if (!spot.in_use || spot.category != audio::kCategoryEffects || !spot.sound) continue;
        // The spot's time is divided by a million, so a time of 2500000 is reported as an age of
        // 2.5.
        ProbeValue v{{"sound", spot.sound->name},
                     {"x", probe_number(spot.x)},
                     {"y", probe_number(spot.y)},
                     {"heard", spot.emitter != 0},
                     {"age", probe_number(static_cast<double>(spot.time) / 1e6)}};
        // Stays empty when there is no town or nobody in it is alive, and then the key is omitted
        // below instead of carrying a made-up distance.
        std::optional<float> nearest;
        if (town != nullptr) {
            const auto& characters = town->agents.character_records;
            for (std::size_t i = 0; i < town->citizens.size() && i < characters.size(); ++i) {
                if (!town->citizens[i].alive) continue;
                const float dx = characters[i].position.x - spot.x;
                const float dy = characters[i].position.y - spot.y;
                // Distance on the ground plane, with height ignored: offsets of 3 and 4 give 5.
                const float d = std::sqrt(dx * dx + dy * dy);
                if (!nearest || d < *nearest) nearest = d;
            }
        }
        if (nearest) v["nearest_citizen"] = probe_number(*nearest);
        out.push_back(std::move(v));
    }
    return out;
}

// The order of the tests matters: camera and audio are answered first because they work without a
// town, then unknown words are turned away, and only then is a town demanded. The filter affects
// the animals, citizens and buildings words, and the size only on_screen.
ProbeAnswer probe_query(const GameScreen& screen, std::string_view word, std::optional<std::string_view> filter,
                        std::optional<ProbeScreenSize> size, const audio::AudioScene* scene) {
    if (word == "camera") {
        const OrbitCamera* camera =
            screen.world_view ? std::get_if<OrbitCamera>(&screen.world_view->camera) : nullptr;
        // Covers both a screen without a world view and a view whose camera is of another type,
        // since get_if yields null when the variant holds something else.
        if (camera == nullptr) return error_answer("no map camera");
        return value_answer(ProbeValue{{"x", probe_number(camera->x)},
                                       {"y", probe_number(camera->y)},
                                       {"yaw", probe_number(camera->heading)},
                                       {"pitch", probe_number(camera->pitch)},
                                       {"distance", probe_number(camera->distance)},
                                       {"zoom", probe_number(camera->zoom_goal)}});
    }
    if (word == "audio") {
        if (!screen.ambience) return error_answer("no ambience");
        ProbeValue heard = ambience_voices(*screen.ambience);
        // Without a scene the "effects" key is absent, while a scene with no matching spots gives
        // an empty list.
        if (scene != nullptr) heard["effects"] = effect_sounds(*scene, screen.sim.town ? &*screen.sim.town : nullptr);
        return value_answer(std::move(heard));
    }
    // Each word here needs its own branch below, except "buildings", which is what remains at the
    // end of the function. A word added here without a branch would be answered as buildings.
    constexpr std::array<std::string_view, 6> kTownWords = {"town",     "stock",     "animals",
                                                            "citizens", "buildings", "on_screen"};
    // An unknown word gets a default-constructed answer, not an error, and gets it whether or not
    // a town is loaded.
    if (std::find(kTownWords.begin(), kTownWords.end(), word) == kTownWords.end()) return {};
    if (!screen.sim.town) return error_answer("no town is loaded");
    const game::Town& town = *screen.sim.town;
    // Every town query takes the HUD's figures afresh, as the HUD would show them now.
    const HudValues hud = hud_update(screen);
    const auto [adults, students, children] = hud.population;
    if (word == "town") {
        const BuildingLists buildings = split_buildings(town);
        // The town's notices by kind, as the event log holds them (a
        // scenario's end is kind 26 or 27).
        ProbeValue events = ProbeValue::object();
        for (const game::TownEvent& e : screen.sim.event_log.entries) {
            // Looking up a new kind creates a null value, which the next line turns into 1; later
            // notices of that kind add 1. Kinds 26, 26 and 27 give "26": 2 and "27": 1.
            ProbeValue& count = events[std::to_string(e.kind)];
            count = count.is_null() ? 1 : count.get<std::uint64_t>() + 1;
        }
        // The stock indexes follow kStockNames, where 5 is food and 3 is firewood, so reordering
        // the HUD's counters means changing both places. The buildings figure adds finished and
        // unfinished ones.
        return value_answer(ProbeValue{
            {"name", hud.town_name},
            {"year", hud.year},
            {"month", hud.month},
            {"paused", screen.paused},
            {"population", static_cast<std::uint32_t>(adults + students + children)},
            {"adults", adults},
            {"students", students},
            {"children", children},
            {"health", probe_number(hud.hearts)},
            {"happiness", probe_number(hud.stars)},
            {"food", hud.stock[5]},
            {"firewood", hud.stock[3]},
            {"buildings", buildings.built.size() + buildings.under_construction.size()},
            {"animals", town.characters.animals.size()},
            {"events", std::move(events)},
        });
    }
    if (word == "stock") {
        ProbeValue stock = ProbeValue::object();
        for (std::size_t i = 0; i < kStockNames.size(); ++i) stock[std::string(kStockNames[i])] = hud.stock[i];
        return value_answer(stock);
    }
    if (word == "animals") return value_answer(tally_animals(town, filter));
    if (word == "citizens") {
        // Only by_name is passed on. The adults figure comes from the HUD and so ignores the
        // filter, which narrows the professions alone.
        ProbeValue professions = tally_adults_by_profession(town, screen.sim.profession_records, filter);
        return value_answer(ProbeValue{{"adults", adults},
                                       {"students", students},
                                       {"children", children},
                                       {"by_profession", std::move(professions["by_name"])}});
    }
    if (word == "on_screen") {
        const std::optional<ScreenProjection> projection = projection_of(screen, size);
        if (!projection) return error_answer("no map camera");
        ProbeValue citizens = ProbeValue::array();
        const auto& characters = town.agents.character_records;
        // The number in "citizen 7" is the index in town.citizens. Dead citizens are skipped
        // without renumbering, so the number still finds the same record.
        for (std::size_t i = 0; i < town.citizens.size() && i < characters.size(); ++i) {
            if (!town.citizens[i].alive) continue;
            if (const auto at = projection->pixel(characters[i].position)) {
                ProbeValue place = place_value("citizen " + std::to_string(i), *at);
                place["walking"] = walks(characters[i]);
                citizens.push_back(std::move(place));
            }
        }
        const BuildingLists lists = split_buildings(town);
        ProbeValue buildings = ProbeValue::array();
        // Finished buildings come first, then those under construction, with nothing in the answer
        // to mark the change.
        for (const auto* list : {&lists.built, &lists.under_construction})
            for (const game::EntityId e : *list)
                if (const auto at = projection->pixel(town.placed[e].position))
                    buildings.push_back(place_value(template_stem(town, town.placed[e].template_index), *at));
        // The trees, rocks and other natural resources, and the rivers'
        // lines on the ground.
        ProbeValue naturals = ProbeValue::array();
        // Walks all placed entities rather than the sites, and keeps those whose template has
        // natural values. The template index is checked before it is used, so an entity without a
        // known template is passed over.
        for (const game::PlacedEntity& p : town.placed) {
            if (p.alive != 1 || p.template_index >= town.templates.size() ||
                !town.templates[p.template_index].natural_values)
                continue;
            if (const auto at = projection->pixel(p.position))
                naturals.push_back(place_value(template_stem(town, p.template_index), *at));
        }
        // One flat list of the lines' points, with no mark of where one river ends. Only the
        // points themselves are projected, so a stretch that crosses the screen between two
        // off-screen points leaves no trace.
        ProbeValue rivers = ProbeValue::array();
        for (const auto& line : screen.rivers)
            for (const terrain::MapPoint& point : line) {
                // River points carry only x and y, so the height comes from the terrain, or is 0
                // when none is loaded.
                const float ground =
                    screen.sim.terrain ? terrain::ground_height_below(*screen.sim.terrain, point.x, point.y) : 0.0f;
                if (const auto at = projection->pixel({point.x, point.y, ground}))
                    rivers.push_back(ProbeValue{{"x", probe_number((*at)[0])}, {"y", probe_number((*at)[1])}});
            }
        return value_answer(ProbeValue{{"buildings", std::move(buildings)},
                                       {"citizens", std::move(citizens)},
                                       {"naturals", std::move(naturals)},
                                       {"rivers", std::move(rivers)}});
    }
    // Only "buildings" gets this far. The filter narrows the two tallies but not the names, which
    // are listed for every named entity, whatever its state.
    const BuildingLists buildings = split_buildings(town);
    // The names the player gave, by entity.
    ProbeValue names = ProbeValue::object();
    for (const auto& [entity, name] : town.entity_names) names[std::to_string(entity)] = name;
    return value_answer(ProbeValue{{"built", tally_buildings(town, buildings.built, filter)},
                                   {"under_construction", tally_buildings(town, buildings.under_construction, filter)},
                                   {"names", std::move(names)}});
}

}  // namespace hm::app
