// The common character step, animation event names, stopping an animal and
// the citizen and building views.
#include "hm/game/agents/views/agent_views.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/model/rule_tables.hpp"

namespace hm::game {

namespace {

// The happiness kind that gives no happiness.
constexpr std::int32_t kNoHappinessKind = 5;

// The job is widened as a signed number first, so a job of -1 becomes the largest 64-bit value and
// not a number that could pass for an index.
CitizenView view_of(const CitizenRecord& record, std::uint8_t flag) {
    return {record.workplace, record.home, static_cast<std::uint64_t>(static_cast<std::int64_t>(record.job)), flag};
}

}  // namespace

// Follows the character's entry to the shared character and from there to the set in the town's
// store. Null means that some link on the way is missing. The pointer refers into the town and
// lasts as long as that map entry.
const AnimationSet* store_animation_set(const Town& town, const CharacterRecord& character) {
    if (!character.animation_set) return nullptr;
    const std::uint64_t entry = *character.animation_set;
    if (entry >= town.shared_characters.size() || !town.shared_characters[entry]) return nullptr;
    const auto it = town.characters.animation_sets.find(town.shared_characters[entry]->animation_set);
    return it == town.characters.animation_sets.end() ? nullptr : &it->second;
}

void character_step(CharacterRecord& character, ActionContext& ctx, const AnimationSet* set, float dt,
                    std::vector<ComponentMessage>& messages, const TownFloors& floors,
                    const terrain::HeightField& heights) {
    update_character(character, ctx, set, dt);
    // Messages raised by the update are handed to the caller's list and then cleared from the
    // context, so reusing the context for another step does not deliver them twice.
    messages.insert(messages.end(), ctx.messages.begin(), ctx.messages.end());
    ctx.messages.clear();
    turn_character(character.turn);
    advance_character(character, ctx.map, floors, heights);
}

// Advances the character's animation by dt and returns the names of the event marks passed on the
// way. It changes the character, so calling it twice in a step would advance the animation twice.
std::vector<std::string> passed_animation_events(CharacterRecord& character, SharedAnimations& registry,
                                                 const AnimationSet* set, float dt) {
    const Micros step = seconds_to_micros(static_cast<double>(dt));
    // Comes before the early returns below, so the animation moves on even when there are no names
    // to report.
    const std::vector<std::size_t> marks =
        advance_character_animation(character.animations, character.pose, registry, set, step);
    std::vector<std::string> names;
    if (set == nullptr || character.animations.layers.empty()) return names;
    // Names are taken from the clip of the first layer. A mark without a name in that clip is
    // dropped.
    const std::uint64_t clip = character.animations.layers.front().clip;
    if (clip >= set->clips.size()) return names;
    const auto& event_names = set->clips[clip].event_names;
    for (const std::size_t mark : marks)
        if (mark < event_names.size()) names.push_back(event_names[mark]);
    return names;
}

std::vector<CitizenView> citizen_views(const Town& town) {
    const auto& records = town.agents.citizen_records;
    const std::size_t n = std::min(records.size(), town.citizens.size());
    const float adult_age = rule_value(town.rules, RuleKey::AdultAge);
    std::vector<CitizenView> views;
    views.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CitizenBase& b = town.citizens[i];
        // Someone exactly at the adult age counts as a worker: with an adult age of 16, 16.0
        // passes and 15.5 does not. Anyone dead or with a school gets flag 0.
        const bool worker = b.alive && !(adult_age > b.age) && !records[i].school;
        views.push_back(view_of(records[i], worker ? 1 : 0));
    }
    return views;
}

// Covers all records, taking the flags as given instead of deriving them as citizen_views does.
// Citizens beyond the end of the flags get 0.
std::vector<CitizenView> citizen_views_with_flags(const Town& town, std::span<const std::uint8_t> flags) {
    const auto& records = town.agents.citizen_records;
    std::vector<CitizenView> views;
    views.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) views.push_back(view_of(records[i], i < flags.size() ? flags[i] : 0));
    return views;
}

// A view is made for every placed entity, alive or not, so the position in the result equals the
// entity id.
std::vector<BuildingView> building_views(const Town& town) {
    std::vector<BuildingView> views;
    views.reserve(town.placed.size());
    for (EntityId id = 0; id < town.placed.size(); ++id) {
        const PlacedEntity& p = town.placed[id];
        BuildingView v;
        const EntityTemplate* t = p.template_index < town.templates.size() ? &town.templates[p.template_index] : nullptr;
        const auto site = town.sites.find(id);
        const Site* s = site == town.sites.end() ? nullptr : &site->second;
        const SiteTemplate* st =
            s != nullptr && s->template_index < town.site_templates.size() ? &town.site_templates[s->template_index] : nullptr;
        // A building with a site takes the template's points even if that list is empty; without a
        // site the template must have use points.
        if (t != nullptr && (s != nullptr || !t->use_points.empty())) v.use_points = t->use_point_values;
        if (st != nullptr && st->happiness) {
            // Both conditions are needed for the flag, while the value below is filled in either
            // way. A site whose template has no happiness entry carries its template index there.
            v.happiness = st->happiness->kind != kNoHappinessKind && s->happiness_registered ? 1 : 0;
            v.happiness_value = static_cast<std::int32_t>(st->happiness->material_mask);
        } else if (s != nullptr) {
            v.happiness_value = static_cast<std::int32_t>(s->template_index);
        }
        const bool on_map = t != nullptr && t->map.has_value();
        v.on_map = on_map && p.alive != 0 ? 1 : 0;
        // The footprint is kept for an entity that is no longer alive, although its on_map flag is
        // 0.
        if (on_map) v.footprint = {p.x, p.y, p.w, p.h};
        v.position = p.position;
        v.alive = p.alive;
        v.interact = t != nullptr && t->interact ? 1 : 0;
        v.has_model = t != nullptr && t->has_model;
        views.push_back(std::move(v));
    }
    return views;
}

void refresh_building_views(std::vector<BuildingView>& views, const Town& town) {
    // The size is the sole test, so views are rebuilt when the number of placed entities differs.
    // A change within an existing entity is not picked up here.
    if (views.size() != town.placed.size()) views = building_views(town);
}

}  // namespace hm::game
