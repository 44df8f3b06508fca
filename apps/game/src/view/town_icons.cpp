// The town's status icons: buildings by site, then citizens, each with the
// bits of what it lacks. Display only: nothing here decides the town.
#include "hm/app/view/town_icons.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {
namespace {

std::uint32_t site_status_bits(const game::Town& town, game::EntityId entity) {
    std::uint32_t bits = 0;
    if (const auto w = town.professions.workplaces.find(entity); w != town.professions.workplaces.end()) {
        bits = w->second.flags;
    }
    // A home's request bits are set by its citizens' supply goals when its
    // stock lacks a kind of supply.
    if (const auto home = town.building_records.find(entity); home != town.building_records.end()) {
        bits |= home->second.request_bits;
    }
    return bits;
}

// Above the centre cell of the footprint: the cell (x + w / 2, y + h / 2)
// with halves rounded toward minus infinity, in map-centred coordinates.
// Summed in 64 bits so that no footprint from a save can overflow.
gfx::Vec3 footprint_icon_position(const game::PlacedEntity& p, std::int32_t map_width) {
    const float half = static_cast<float>(map_width >> 1) - 0.5f;
    const float x = static_cast<float>(std::int64_t{p.x} + (p.w >> 1)) - half;
    const float y = static_cast<float>(std::int64_t{p.y} + (p.h >> 1)) - half;
    return {x, y, p.position.z + 1.0f};
}

void add_buildings(std::vector<StatusIconInstance>& out, const game::Town& town) {
    const std::int32_t map_width = town.town_map.side();
    for (const auto& [key, site] : town.sites) {
        HM_ASSERT(site.template_index < town.site_templates.size(), "a site names a site template of the town");
        const game::SiteTemplate& st = town.site_templates[site.template_index];
        if (!st.status_icon) continue;
        HM_ASSERT(site.entity < town.placed.size(), "a site names a placed entity of the town");
        const std::uint32_t bits = site_status_bits(town, site.entity);
        if (bits == 0) continue;
        const game::PlacedEntity& p = town.placed[site.entity];
        if (p.alive == 0) continue;
        const gfx::Vec3 at = st.icon_placement == 1 && site.parts.empty()
                                 ? gfx::Vec3{p.position.x, p.position.y, p.position.z + st.model_height.value_or(0.0f)}
                                 : footprint_icon_position(p, map_width);
        out.push_back({st.status_icon->sheet.value_or(std::string{}), at, bits, st.status_icon->size,
                       static_cast<std::uint8_t>(st.status_icon->fixed_screen_size ? 1 : 0)});
    }
}

void add_citizens(std::vector<StatusIconInstance>& out, const TownViewCache& cache, const game::Town& town) {
    if (!cache.citizen_icons) return;
    const CitizenIconDescription& icons = *cache.citizen_icons;
    const auto& records = town.agents.citizen_records;
    const auto& motions = town.agents.character_records;
    const std::size_t n = std::min({town.citizens.size(), records.size(), motions.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (!town.citizens[i].alive || records[i].status_bits == 0) continue;
        // The model variant of the citizen's sex: the lowest bit inverted.
        const std::size_t variant = town.citizens[i].sex ^ 1u;
        const float height = variant < cache.icon_heights.size() ? cache.icon_heights[variant] : 0.0f;
        const game::Vec3& at = motions[i].position;
        out.push_back({icons.sheet, {at.x, at.y, at.z + height}, records[i].status_bits, icons.size,
                       static_cast<std::uint8_t>(icons.size_mode != 0 ? 1 : 0)});
    }
}

}  // namespace

std::vector<StatusIconInstance> build_town_icons(const TownViewCache& cache, const sim::SimState& sim) {
    std::vector<StatusIconInstance> out;
    if (!sim.town) return out;
    add_buildings(out, *sim.town);
    add_citizens(out, cache, *sim.town);
    return out;
}

}  // namespace hm::app
