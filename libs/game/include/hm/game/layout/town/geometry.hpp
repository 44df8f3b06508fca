// How the town's rules relate cells, world positions and entities: a cell's
// world position, the cell under a point, an entity's position, a site's
// members and action points, and the travel cost between two cells. Results
// are bit-identical on every machine: the single-precision steps keep their
// order.
#pragma once

#include <compare>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// The cell under world (x, y), each coordinate clamped to the map; NaN lands
// in column or row 0.
std::int32_t world_to_cell_index(std::int64_t width, float x, float y);

// The centre of a cell at the walking height there.
Vec3 cell_world_position(const TownContext& ctx, std::int32_t cell);
Vec3 cell_world_position_in(const TownFloors& floors, std::int64_t width, const terrain::HeightField& heights,
                            std::int32_t cell);

// The same, as an object handed to rules of other concepts.
struct CellPositionFn {
    const TownFloors& floors;
    const terrain::HeightField& heights;
    std::int64_t width{};
    Vec3 operator()(std::int32_t cell) const { return cell_world_position_in(floors, width, heights, cell); }
};

// The centre of a cell on the bare terrain, without floors.
Vec3 town_particle_points(std::int64_t width, const terrain::HeightField& heights, std::int32_t cell);

// The cell under a citizen's character.
std::int32_t citizen_cell(const TownContext& ctx, CitizenIndex citizen);

struct EntityCellFn {
    const std::vector<CharacterRecord>& characters;
    std::int64_t width{};
    std::int32_t operator()(CitizenIndex citizen) const;
};

// The cell index of a footprint's centre (halves truncated), wrapping as
// 32-bit integers for footprints off the map.
std::int32_t footprint_centre_cell(const PlacedEntity& p, std::int64_t width);
// The centre cell of the entity's footprint, at floor height.
Vec3 entity_centre_position(const TownContext& ctx, EntityId entity);
// The stored position of an entity with a model, else its footprint centre.
Vec3 entity_position(const TownContext& ctx, EntityId entity);

// The site's own id followed by its parts; an id without a site gives [id].
// A view into the site's part list, read in place so that the step's many
// walks over members build no list: it holds while the sites stay unchanged.
class SiteMembers {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntityId;
        using difference_type = std::ptrdiff_t;
        using pointer = const EntityId*;
        using reference = EntityId;
        iterator() = default;
        iterator(const SiteMembers* of, std::size_t at) : of_(of), at_(at) {}
        EntityId operator*() const { return at_ == 0 ? of_->entity_ : of_->parts_[at_ - 1]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }

    private:
        const SiteMembers* of_ = nullptr;
        std::size_t at_ = 0;
    };
    SiteMembers(EntityId entity, std::span<const EntityId> parts) : entity_(entity), parts_(parts) {}
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, parts_.size() + 1}; }
    std::size_t size() const { return parts_.size() + 1; }
    std::vector<EntityId> to_vector() const { return {begin(), end()}; }

private:
    EntityId entity_;
    std::span<const EntityId> parts_;
};
SiteMembers site_members(const std::map<EntityId, Site>& sites, EntityId entity);
// The number of build points over all members of the site.
std::uint64_t site_parts_total(const TownContext& ctx, EntityId entity);

// A template point turned by a member's rotation and placed at its position.
Vec3 place_template_point(const PlacedEntity& member, const EntityTemplate& tmpl, Vec3 point);

// The site's k-th build point over its members; past the last, the site's
// own stored position.
Vec3 site_build_point_position(const TownContext& ctx, EntityId entity, std::uint64_t k);
// The cell of the site's k-th create point; past the last, the cell of the
// site's own stored position.
std::int32_t site_point_cell(const TownContext& ctx, EntityId entity, std::uint64_t k);

// Two cells can reach each other: either is of a region-less kind (5 to 8),
// or both carry the same non-zero region id.
bool cells_in_same_region(const TownMap& map, const std::vector<std::uint16_t>& regions, std::int32_t a,
                          std::int32_t b);

// The cost of walking from one cell to another. An unreachable pair keeps
// its flag beside the estimate (map width plus the straight distance), so
// that it sorts after every reachable pair however far that one is.
struct TravelCost {
    bool unreachable = false;
    std::int32_t cost = 0;
    friend auto operator<=>(const TravelCost&, const TravelCost&) = default;
};
TravelCost travel_cost_between_cells(TownContext& ctx, std::int32_t a, std::int32_t b);

// The sort key of a site for hiring: its kept priority, else the largest i32.
struct SiteJobKeyFn {
    const std::map<EntityId, Site>& sites;
    std::int32_t operator()(EntityId entity) const;
};

}  // namespace hm::game
