// Citizen life records, the citizen list and the town history of a save.
#include "hm/sim/load/citizens.hpp"

#include <set>

#include "hm/game/model/citizen_flags.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/base/saved_paths.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {


// Follows the citizen to its entity, from there to the ModelComponent and on to the position. A
// break anywhere in that chain gives a default position and does not fail the load.
game::Vec3 citizen_position(const LoadedSave& save, const SavedComponents& components, const Fields& citizen) {
    const auto entity_id = read_ref(citizen, saved_path::kBaseEntity);
    if (!entity_id) return {};
    const auto entity = save.objects.find(*entity_id);
    if (entity == save.objects.end()) return {};
    const formats::SavedObject* model = components.component(entity->second, "ModelComponent");
    if (model == nullptr) return {};
    const SaveValue* v = formats::fields_find_path(model->fields, saved_path::kModelPosition);
    const auto* p = v != nullptr ? std::get_if<std::vector<float>>(v) : nullptr;
    // Only a list of exactly three floats is taken, which keeps the indexing below in range.
    if (p == nullptr || p->size() != 3) return {};
    return game::Vec3{(*p)[0], (*p)[1], (*p)[2]};
}

// The name sits in a block nested in the citizen's fields. If the block or the name is missing or
// of another type, the result is an empty string.
std::string citizen_name(const Fields& citizen) {
    const SaveValue* block = first_field(citizen, "citizen");
    const auto* b = block != nullptr ? std::get_if<formats::SaveBlock>(block) : nullptr;
    if (b == nullptr) return {};
    const SaveValue* name = first_field(b->fields, "name");
    const auto* s = name != nullptr ? std::get_if<std::string>(name) : nullptr;
    return s != nullptr ? *s : std::string{};
}

}  // namespace

// Appends one life per object, in the given order. The id map must already cover every citizen,
// since a spouse or guardian may come later in the list than the citizen that names them.
void read_citizen_lives(std::span<const std::pair<std::uint32_t, const formats::SavedObject*>> citizens,
                        const LoadedSave& save, const CitizenIdMap& ids, std::int32_t education_threshold,
                        std::vector<game::CitizenBase>& out) {
    out.reserve(out.size() + citizens.size());
    // Many citizens may name one entity: its component list is read once.
    const SavedComponents components(save);
    for (const auto& [id, object] : citizens) {
        const Fields& f = object->fields;
        game::CitizenBase b;
        b.position = citizen_position(save, components, f);
        b.education = read_int_field(f, saved_path::kCitizenEducation);
        b.name = citizen_name(f);
        // Any value other than 1 is stored as 0.
        b.sex = read_int_field(f, saved_path::kCitizenSex) == 1 ? 1 : 0;
        b.age = formats::fields_read_f32(f, saved_path::kCitizenAge, 0.0f);
        b.lifespan = formats::fields_read_f32(f, saved_path::kCitizenLifespan, 0.0f);
        b.appearance = read_int_field(f, saved_path::kCitizenAppearance);
        const std::int32_t flags = read_int_field(f, saved_path::kCitizenFlags);
        // The saved flag or enough education is sufficient. A threshold of 100 makes 100 educated
        // and 99 not; a threshold of 0 or less switches that test off, so that only the flag
        // counts.
        b.educated = game::has_flag(static_cast<std::uint32_t>(flags), game::CitizenFlag::Schooled) ||
                     (education_threshold > 0 && b.education >= education_threshold);
        b.spouse = citizen_at_path(f, ids, saved_path::kCitizenSpouse);
        b.guardian = citizen_at_path(f, ids, saved_path::kCitizenGuardian);
        // Filled in later by load_citizen, together with the record's school.
        b.school_copy.reset();
        b.alive = true;
        out.push_back(std::move(b));
    }
}

SavedTownCitizens read_town_citizens(const LoadedSave& save, std::int32_t education_threshold) {
    SavedTownCitizens out;
    auto objects = saved_object_list(read_list_field(save.town, saved_path::kTownCitizens), save);
    // One citizen per object: a save names each citizen once, and an item
    // that names an object again would make a whole citizen of a few bytes.
    std::set<std::uint32_t> seen;
    // Keeps the first mention of each id: 5, 8, 5 becomes 5, 8. The set is captured by reference
    // because the algorithm may copy the predicate, and all copies must share what was seen.
    std::erase_if(objects, [&](const auto& o) { return !seen.insert(o.first).second; });
    // Numbered after the duplicates are gone and before the lives are read, so that each index
    // equals the citizen's position in out.citizens and links can be resolved in one pass.
    for (std::size_t i = 0; i < objects.size(); ++i) out.ids.emplace(objects[i].first, i);
    read_citizen_lives(objects, save, out.ids, education_threshold, out.citizens);
    return out;
}

game::TownHistory read_town_history(const LoadedSave& save) {
    game::TownHistory history;
    const auto items = read_list_field(save.town, saved_path::kTownHistory);
    // Series beyond the number the town keeps are ignored; if the save has fewer, the rest stay
    // empty.
    const std::size_t n = std::min(items.size(), game::kHistorySeries);
    for (std::size_t i = 0; i < n; ++i) {
        const SaveValue* v = first_field(items[i], "values");
        const auto* values = v != nullptr ? std::get_if<std::vector<std::uint32_t>>(v) : nullptr;
        // A series without usable values is left empty, and the following ones keep their numbers.
        if (values == nullptr) continue;
        auto& series = history.series[i];
        series.reserve(values->size());
        // The values are saved as unsigned words, and the cast brings back negative ones:
        // 4294967295 becomes -1.
        for (const std::uint32_t x : *values) series.push_back(static_cast<std::int32_t>(x));
    }
    history.timer = formats::fields_read_time(save.town, saved_path::kTownTime198, 0);
    return history;
}

}  // namespace hm::sim
