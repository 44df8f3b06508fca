// The town's queued terrain works: levelled rectangles, applied and undone
// terraforms and dug quarries, carried out after the frame.
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/quarry.hpp"
#include "hm/game/layout/world/terraform.hpp"
#include "hm/sim/frame/town_frame.hpp"

namespace hm::sim {

namespace {

// The entity's terraform: the raised ground first, then the lowered, each
// recorded so that it can be undone; then its low cells become high ground.
bool apply_terraform(game::Town& town, terrain::HeightField& heights, game::EntityId entity) {
    // The references p and t stay good for the whole function, as nothing here adds to the placed
    // or template lists.
    const game::PlacedEntity& p = town.placed[entity];
    const game::EntityTemplate& t = town.templates[p.template_index];
    if (!t.terraform_part) return false;
    const game::TerraformPart& part = *t.terraform_part;
    game::TerraformRecord record;
    // A record left by an earlier terraform of this entity is taken up again rather than begun
    // anew, so what it holds for the undo is not lost.
    if (auto old = town.terraform_records.extract(entity)) record = std::move(old.mapped());
    bool changed = false;
    const auto run = [&](const game::TemplatePoints& points, std::uint32_t kinds, bool raise) {
        if (!points) return;
        const game::TerraformMove move{kinds, p.yaw, p.position, raise};
        // The call stands to the left of || so that it runs even when `changed` is already true;
        // the other way round, a raise that changed the ground would keep the lowering from being
        // done.
        changed = game::terraform_apply(town.town_map, heights, *points, move, record.points) || changed;
    };
    run(part.raise_points, part.masks[1], true);
    run(part.lower_points, part.masks[0], false);
    // The growth of the cell list is the only sign of a change the rows give: a resumed record
    // with 5 cells that still has 5 afterwards counts as unchanged.
    const std::size_t before = record.cells.size();
    game::terraform_rows(town.town_map, p.x, p.y, p.w, p.h, record.cells);
    changed = changed || record.cells.size() != before;
    town.terraform_records.insert_or_assign(entity, std::move(record));
    return changed;
}

bool restore_terraform(game::Town& town, terrain::HeightField& heights, game::EntityId entity) {
    // Taking the record out means that a second restore of the same entity finds nothing and
    // reports no change.
    auto record = town.terraform_records.extract(entity);
    if (!record) return false;
    return game::set_heights_and_mark_cells(town.town_map, heights, record.mapped().points, record.mapped().cells);
}

}  // namespace

bool apply_terrain_works(SimState& sim) {
    trace_pass(sim, "apply_terrain_works");
    if (!sim.town || !sim.terrain) return false;
    game::Town& town = *sim.town;
    terrain::HeightField& heights = *sim.terrain;
    bool changed = false;
    const std::int32_t width = town.town_map.side();
    // A request names its entity's corners (x, y, x + w, y + h): exactly the
    // height points of its cells.
    for (const game::TerraformRequest& r : std::exchange(town.terraform_requests, {}))
        changed = game::terraform_rect(heights, width, r.x0, r.y0, r.x1, r.y1) || changed;
    // The queue is emptied before the first job runs, so a job queued meanwhile would wait for the
    // next call instead of disturbing this loop.
    for (const game::TerrainJob& job : std::exchange(town.terrain_jobs, {})) {
        HM_ASSERT(job.entity < town.placed.size(), "terrain job for an entity beyond the placed list");
        HM_ASSERT(town.placed[job.entity].template_index < town.templates.size(),
                  "terrain job for an entity whose template is beyond the list");
        switch (job.kind) {
            case game::TerrainJobKind::Terraform: changed = apply_terraform(town, heights, job.entity) || changed; break;
            case game::TerrainJobKind::Restore: changed = restore_terraform(town, heights, job.entity) || changed; break;
            case game::TerrainJobKind::DigQuarry: {
                const game::PlacedEntity& p = town.placed[job.entity];
                const game::EntityTemplate& t = town.templates[p.template_index];
                if (t.quarry_part && t.quarry_part->dig_points)
                    changed = game::quarry_terrain(heights, *t.quarry_part->dig_points, p.position, p.yaw, job.amount) ||
                              changed;
                // Steep cells are marked after the dig, from the heights it leaves, and even for a
                // template without dig points; marking alone does not set `changed`.
                if (job.mark_steep != 0) {
                    game::mark_steep_cells(town.town_map, heights, job.entity, p.x, p.y, p.w, p.h);
                }
                break;
            }
        }
    }
    return changed;
}

}  // namespace hm::sim
