// The stand-ins of a new town's nature rules and its citizens' clips, for
// tests.
#include "hm/testkit/new_game_builders.hpp"

#include <algorithm>
#include <bit>

#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::testkit {

namespace {

// The ground height at a world point, by a ray straight down.
float ground_at(const terrain::HeightField& terrain, float x, float y) {
    // World coordinates have their origin at the middle of the map and cells count from 0, so half
    // the map is added: with a size of 257, half is 128 and x = -128 falls in cell 0.
    const std::int64_t half = (static_cast<std::int64_t>(terrain.size) - 1) / 2;
    const terrain::RayHit hit = terrain::ray_hit_cell(terrain, half + core::sat_f32_to_i32(x), half + core::sat_f32_to_i32(y),
                                                      {0.0f, 0.0f, -1.0f}, {x, y, 100.0f}, 200.0f);
    // The ray starts at height 100 and runs 200 down, so it covers heights from 100 to -100. A hit
    // after 97 means ground at 3; a miss gives 0.
    return hit.hit ? 100.0f - hit.distance : 0.0f;
}

// Appends one placed entity for each start entry that has a template, at the start cell plus the
// entry's offset. It leaves the town map's cells unmarked.
void fake_seed_start_area(sim::NewTownWorld& world, const std::vector<sim::ResolvedStartEntry>& entries,
                          std::int32_t cx, std::int32_t cy) {
    game::Town& town = world.town;
    const std::int32_t width = town.town_map.side();
    // Turns cells into world units: a side of 256 gives 127.5, so cell 128 lies at 0.5.
    const float shift = static_cast<float>(width / 2) - 0.5f;
    for (const sim::ResolvedStartEntry& e : entries) {
        if (!e.template_index) continue;
        const game::EntityTemplate& t = town.templates[*e.template_index];
        std::int32_t w = e.w;
        std::int32_t h = e.h;
        // A template's fixed size overrides the entry's, and it must do so before the swap below
        // so that it is turned as well.
        if (t.fixed_footprint.flag != 0) {
            w = t.fixed_footprint.w;
            h = t.fixed_footprint.h;
        }
        // A quarter turn exchanges the sides: 2 by 4 at 90 degrees covers 4 by 2.
        if (e.rotation == 90 || e.rotation == 270 || e.rotation == -90) std::swap(w, h);
        const std::int32_t x = cx + e.dx;
        const std::int32_t y = cy + e.dy;
        const float x0 = static_cast<float>(x) - shift;
        const float y0 = static_cast<float>(y) - shift;
        const float x1 = static_cast<float>(x + w) - shift;
        const float y1 = static_cast<float>(y + h) - shift;
        const std::uint64_t variants = t.model ? t.model->variants.size() : 0;
        // The result is dropped, but the draw still moves the world's generator on. The number and
        // order of the draws here decide what later code gets from the same seed, so keep them as
        // they are.
        if (t.model && t.model->random_variant) (void)core::rand_below(world.rng, static_cast<std::uint32_t>(variants));
        if (t.growth_values && t.growth_values->value_1 > 0.0f) (void)core::rand_float_tol(world.rng);
        std::uint64_t variant = 0;
        if (t.model) variant = core::rand_below(world.rng, static_cast<std::uint32_t>(variants));
        std::uint64_t model = 0;
        // Takes the last model of the chosen variant. The index stays 0 when there is no model or
        // the variant's list is empty.
        if (t.model && variant < variants && !t.model->variants[variant].models.empty())
            model = t.model->variants[variant].models.size() - 1;
        game::PlacedEntity p;
        p.template_index = *e.template_index;
        p.bucket = t.bucket;
        p.x = x;
        p.y = y;
        p.w = w;
        p.h = h;
        p.variant = variant;
        p.model = model;
        // The middle of the footprint, at the mean height of two opposite corners.
        p.position = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (ground_at(world.terrain, x0, y0) + ground_at(world.terrain, x1, y1)) * 0.5f};
        // Brings the angle into 0 to 359: -90 gives 270 and 360 gives 0.
        p.yaw = static_cast<float>(((e.rotation % 360) + 360) % 360);
        p.growth.state = game::GrowthKind::None;
        town.placed.push_back(p);
    }
}

// Spreads each template over the map at even steps, without random draws, so the same map gives
// the same plants.
void fake_seed_new_map(sim::NewTownWorld& world, const std::vector<std::uint64_t>& templates, std::int32_t cx,
                       std::int32_t cy, std::int64_t radius_squared) {
    game::Town& town = world.town;
    const std::int32_t width = town.town_map.side();
    const float shift = static_cast<float>(width / 2) - 0.5f;
    for (std::size_t k = 0; k < templates.size(); ++k) {
        const std::uint64_t ti = templates[k];
        const game::EntityTemplate& t = town.templates[ti];
        // Start and step both depend on k, which keeps the patterns apart: template 0 tries cells
        // 0, 41, 82 and template 1 tries 1, 44, 87.
        const std::size_t stride = 41 + 2 * k;
        for (std::size_t cell = k; cell < town.town_map.cell_types.size(); cell += stride) {
            // Cells are stored row by row: with a side of 256, cell 300 is column 44 of row 1.
            const auto c = static_cast<std::int32_t>(cell % static_cast<std::size_t>(width));
            const auto r = static_cast<std::int32_t>(cell / static_cast<std::size_t>(width));
            if (game::kind_in(game::kWaterKindMask, town.town_map.cell_types[cell])) continue;
            // Also skips cells that an earlier template has planted, since each planting marks its
            // ground cell below.
            if (town.town_map.occupancy[cell].set != 0 || town.town_map.ground_cells[cell].set != 0) continue;
            const std::int64_t dx = c - cx;
            const std::int64_t dy = r - cy;
            // Keeps a clear circle around the start. The test is strict: with a limit of 100, an
            // offset of (6, 8) gives 100 and is planted.
            if (dx * dx + dy * dy < radius_squared) continue;
            game::PlacedEntity p;
            p.template_index = ti;
            p.bucket = t.bucket;
            p.x = c;
            p.y = r;
            p.w = 1;
            p.h = 1;
            p.model = 0;
            p.position = {static_cast<float>(c) - shift, static_cast<float>(r) - shift, 0.0f};
            p.position.z = ground_at(world.terrain, p.position.x, p.position.y);
            p.growth_value = 1.0f;
            p.growth.state = t.growth_params ? game::GrowthKind::Mortal : game::GrowthKind::None;
            // Stores the index the entity is about to get, so this must come before the push_back.
            town.town_map.ground_cells[cell] = {1, town.placed.size()};
            town.placed.push_back(p);
        }
    }
}

// The rules from here on add nothing to the world: those that return a value give an empty list or
// nullopt.
void no_fire_grid(sim::NewTownWorld&) {}
std::vector<std::uint64_t> no_populations(sim::NewTownWorld&, const std::vector<std::string>&) { return {}; }
void no_herds(sim::NewTownWorld&, std::uint64_t) {}
std::optional<std::uint64_t> no_livestock_kind(sim::NewTownWorld&, std::string_view) { return std::nullopt; }
void no_livestock(sim::NewTownWorld&, std::uint64_t, std::int32_t, game::Vec3, float) {}

}  // namespace

// The initializers are matched by position, so their order must follow the members of
// NewTownRules. The table is static, so the returned reference stays valid for the whole run.
const sim::NewTownRules& fake_new_town_rules() {
    static const sim::NewTownRules rules{&fake_seed_start_area, &fake_seed_new_map, &no_fire_grid, &no_populations,
                                         &no_herds, &no_livestock_kind, &no_livestock};
    return rules;
}

namespace {

// Builds a looping clip of 30 frames at 30 per second. Each frame holds a single transform that
// moves the root by root_step along y: 0.05 gives 1.5 units per loop.
game::AnimationClipData walk_clip(float root_step) {
    game::AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    // Reads the frames, so it has to follow the loop that adds them.
    game::index_clip_roots(c);
    return c;
}

}  // namespace

// Makes 32 clips: clip 0 stands still and 1 to 31 all walk at the same pace. The town's list of
// shared characters is replaced, not extended.
void install_walking_clips(game::Town& town) {
    game::AnimationSet set;
    set.clips = {walk_clip(0.0f)};
    for (int i = 1; i < 32; ++i) set.clips.push_back(walk_clip(0.05f));
    set.default_blend = 0.1f;
    town.shared_characters = {game::SharedCharacter{"male"}, game::SharedCharacter{"female"}};
    // These names must equal those of the shared characters above. Both get the same clips, and
    // only the set's name differs.
    for (const char* name : {"male", "female"}) {
        set.name = name;
        town.characters.animation_sets[name] = set;
    }
}

}  // namespace hm::testkit
