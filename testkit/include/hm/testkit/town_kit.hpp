// A small town to test the town's rules on: a square map with ground kinds,
// regions and a terrain, templates made in code, and calls that place
// buildings, sites, storages, piles and citizens, so that a test sets up its
// town in a few lines:
//
//   TownKit kit = TownKit::small();
//   const auto house = kit.building("house", 2, 2);
//   const EntityId e = kit.place(house, 4, 4);
//   const auto c = kit.add_citizen(6, 6);
//   TownContext ctx = kit.context();
//
// Each kit owns its whole town, so kits never share state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/model.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::testkit {

using game::CitizenIndex;
using game::EntityId;

// Rule hooks that do what the rules they stand for must at least do, keeping
// every trace in the town itself (never in static state): playing a clip adds
// a layer of that clip, clearing actions empties the stack, eviction clears
// the home and leaves the family.
game::RuleHooks fake_rule_hooks();

// The activity map of the tests: an entity's place is its anchor cell, travel
// costs the king's steps, and its spot is that cell when the region allows. No
// draws.
std::int32_t anchor_activity_cell(game::TownContext& ctx, EntityId entity);
std::int32_t king_steps(game::TownContext& ctx, std::int32_t a, std::int32_t b);
game::ActivitySpot anchor_activity_spot(game::TownContext& ctx, EntityId entity, std::int32_t cell);
// Puts those three into the hooks' four activity-map slots.
void use_anchor_activity_map(game::RuleHooks& hooks);

struct CitizenTraits {
    float age = 30.0f;
    std::uint8_t sex = 0;
    std::uint64_t profession = 0;
    std::int32_t capacity = 10;
};

class TownKit {
public:
    // width × width cells of flat ground (kind 2) on a terrain of height 0.
    explicit TownKit(std::int32_t width = 16, std::uint32_t seed = 5489);
    TownKit(const TownKit&) = delete;
    TownKit& operator=(const TownKit&) = delete;
    TownKit(TownKit&&) = default;
    TownKit& operator=(TownKit&&) = default;

    // 16 × 16 cells of flat ground.
    static TownKit small();
    // 64 × 64 cells: a river of shallow water (columns 30 and 31, deep in the
    // middle rows) parts the map into a west and an east region; a block of
    // high ground stands in the north-east corner, low ground south of it.
    static TownKit large();

    // --- Ground. Cell kinds are written at set-up, before any rule runs. ---
    // Cells x0..x1 × y0..y1 (inclusive) take the kind.
    TownKit& paint(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t kind);
    // Grid points x0..x1 × y0..y1 (inclusive) of the height grid take the
    // height in world units.
    TownKit& raise(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float height);
    // Rebuilds the path maps and regions from the cell kinds; `context()`
    // does it when the ground changed since the last time.
    void refresh_paths();

    // --- Templates. ---
    std::uint64_t add_template(game::EntityTemplate t);
    // A building with a model, w × h cells; an empty footprint text fills its
    // rectangle.
    std::uint64_t building(std::string_view key, std::int32_t w, std::int32_t h, std::string footprint = {});
    // A natural resource (a tree, a rock) standing on one cell.
    std::uint64_t natural(std::string_view key);
    // Interns a template written into packages (hm/testkit/template_builders.hpp)
    // as the town meets one: with the templates it links to, and raw
    // materials resolved. The template must be found.
    std::uint64_t intern(const formats::ResourceIndex& resources, std::string_view path);
    std::uint64_t add_site_template(game::SiteTemplate t);
    // Site templates of common buildings over a new w × h building template:
    // a home for `families` families, a workplace of `workers` workers of a
    // profession, and a storage building that takes the accepted materials.
    std::uint64_t residence(std::string_view key, std::int32_t w, std::int32_t h, std::int32_t families = 1);
    std::uint64_t workplace(std::string_view key, std::int32_t w, std::int32_t h, std::uint64_t profession,
                            std::int32_t workers = 1);
    std::uint64_t storehouse(std::string_view key, std::int32_t w, std::int32_t h, std::int32_t capacity = 100,
                             std::uint32_t accept = ~0u);
    std::uint64_t add_material(std::string_view key, std::uint32_t flags = 0x20, std::uint32_t unit = 1);
    // Professions whose key ends with ":laborer" or ":builder" take those
    // roles (the first of each).
    std::uint64_t add_profession(std::string_view key, bool open = false);

    // --- Placing. ---
    // Places an entity of the template with its anchor cell at (x, y), its
    // size from the template's footprint text (one cell without one), and
    // stamps its footprint and ground.
    EntityId place(std::uint64_t template_index, std::int32_t x, std::int32_t y, float yaw = 0.0f);
    EntityId place(std::uint64_t template_index, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   float yaw = 0.0f);
    // A building with its `Site`, made from the site template, with a new
    // inventory sized by the template's storage description.
    EntityId place_site(std::uint64_t site_template, std::int32_t x, std::int32_t y);
    // Puts the site's machine straight into a state, on the topmost layer
    // whose kind lists it, with nothing pending and no transition running.
    void put_in_state(EntityId site, std::int8_t state);
    // A storage place of w × h cells that takes the accepted materials, listed
    // in the town's storages.
    EntityId place_storage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t capacity = 100, std::uint32_t accept = ~0u);
    // A pile of `count` of the material on cell (x, y).
    EntityId place_pile(std::uint64_t material, std::int32_t count, std::int32_t x, std::int32_t y);
    // A citizen standing at the centre of cell (x, y).
    CitizenIndex add_citizen(std::int32_t x, std::int32_t y, const CitizenTraits& traits = {});
    // Puts goods into an inventory.
    void stock(std::uint64_t inventory, std::uint64_t material, std::int32_t count);

    // --- The town. ---
    game::TownContext context(const game::TownContextValues& values = {});
    game::Town& town() { return *town_; }
    terrain::HeightField& heights() { return *heights_; }
    core::Mt19937& rng() { return *rng_; }
    game::RuleHooks& hooks() { return *hooks_; }
    std::int32_t width() const { return width_; }
    std::int32_t cell(std::int32_t x, std::int32_t y) const { return x + y * width_; }
    // The world position of a cell's centre on the kit's terrain.
    game::Vec3 centre_of(std::int32_t x, std::int32_t y) const;

private:
    std::int32_t width_;
    // Held apart so that contexts keep pointing at them when a kit moves.
    std::unique_ptr<game::Town> town_;
    std::unique_ptr<terrain::HeightField> heights_;
    std::unique_ptr<core::Mt19937> rng_;
    std::unique_ptr<game::RuleHooks> hooks_;
    bool paths_dirty_ = true;
};

}  // namespace hm::testkit
