// The markers' fixtures: highlight geometry and resources, and towns with
// status bits, a selected site and its members.
#include "hm/testkit/markers.hpp"

#include <cmath>
#include <string>

#include "hm/core/assert.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/town_view.hpp"

namespace hm::testkit {
namespace {

using Point = std::array<float, 3>;

// The store buffers: indices of store k at 2k, its vertex bytes at 2k + 1.
constexpr std::size_t kRigidMask = 0, kSkinnedMask = 1, kRigidEdge = 2, kSkinnedEdge = 3;
// The bone word of each range the skinned methods append, where the rigid methods write the
// caller's bone. Only the top bit is set, so it can't collide with a small bone index.
constexpr std::uint32_t kSkinned = 0x80000000u;

// Low byte first, whatever the host's byte order. The cast to unsigned comes before the shift so
// that a negative value keeps its bit pattern: -512 is 0xFE00 and goes out as 00 FE.
void put_i16(std::vector<std::uint8_t>& out, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// Fixed point with 512 steps to the unit: 1.0 becomes 512 and -1.8 becomes -922. A 16-bit value
// holds -64 up to just under 64, so coordinates have to stay inside that range.
std::int16_t units(float v) { return static_cast<std::int16_t>(std::lround(v * 512.0f)); }

// Writes six bytes. The callers follow each point with one more 16-bit value, which brings it to
// eight.
void put_point(std::vector<std::uint8_t>& out, const Point& p) {
    for (float c : p) put_i16(out, units(c));
}

void put_four(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 4>& v) {
    out.insert(out.end(), v.begin(), v.end());
}

// Appends `n` indices counting on from the store's vertex count; returns
// the first index position.
std::int32_t append_indices(formats::HighlightReference& r, std::size_t store, std::size_t stride, std::size_t n) {
    auto& indices = r.buffers[2 * store];
    // The buffer holds two bytes per index, and ranges count indices, not bytes.
    const auto first = static_cast<std::int32_t>(indices.size() / 2);
    // Read from the vertex bytes already stored, so callers must append their indices before their
    // vertices. After a first call with 36 corners of 8 bytes, 288 / 8 = 36 and the next indices
    // start at 36.
    const std::size_t vertices = r.buffers[2 * store + 1].size() / stride;
    for (std::size_t i = 0; i < n; ++i) {
        // Indices are 16 bits wide, so one store can address vertices 0 to 65535.
        const auto v = static_cast<std::uint16_t>(vertices + i);
        indices.push_back(static_cast<std::uint8_t>(v & 0xFF));
        indices.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return first;
}

// The six words of one range: base, first index, index count, bone, then two zeros. The signed
// values keep their bits in the cast, so a base of -1 is stored as 0xFFFFFFFF.
std::array<std::uint32_t, 6> record(std::int32_t base, std::int32_t first, std::int32_t count, std::uint32_t bone) {
    return {static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), bone,
            0, 0};
}

// The six vertices of a segment's quad: (end, side, other end).
template <class Corner>
std::array<std::tuple<Corner, float, Corner>, 6> quad(const Corner& a, const Corner& b) {
    // Two triangles that share the diagonal from the first vertex to (b, 1). The direction to the
    // other end reverses at b, so an offset taken across it reverses too: (b, -1) lies on the same
    // side of the segment as (a, 1). Changing one sign alone would twist the quad.
    return {{{a, 1.0f, b}, {a, -1.0f, b}, {b, 1.0f, a}, {a, 1.0f, b}, {b, 1.0f, a}, {b, -1.0f, a}}};
}

// Without a mesh the model fields keep their defaults. With one, the template gets a single
// variant holding a single model, and variant_count must agree with that list.
game::EntityTemplate marker_model_template(std::string key, std::optional<std::string> mesh) {
    game::EntityTemplate t;
    t.key = std::move(key);
    if (mesh) {
        game::ModelPart m;
        game::ModelVariantPart v;
        v.models = {std::move(mesh)};
        m.variants.push_back(std::move(v));
        t.model = std::move(m);
        t.has_model = true;
        t.variant_count = 1;
    }
    return t;
}

// A model height of 0 means "leave the field unset", as does false for the icon. The entity
// template index is not filled in here.
game::SiteTemplate site_template(std::string key, bool icons, float model_height) {
    game::SiteTemplate st;
    st.key = std::move(key);
    if (icons) st.status_icon = formats::StatusIconDescription{std::string(kMarkerSheet), 0.8f, false};
    if (model_height > 0) st.model_height = model_height;
    return st;
}

// The entity id is both the key and the site's own field, so the two agree.
game::EntityId add_site(game::Town& town, game::EntityId entity, std::uint64_t site_template) {
    game::Site site;
    site.entity = entity;
    site.template_index = site_template;
    town.sites.emplace(entity, std::move(site));
    return entity;
}

// Replaces the whole word; bits from an earlier call are not kept. Workplace and home bits live in
// separate records, so one entity can carry both.
void set_workplace_bits(game::Town& town, game::EntityId entity, std::uint32_t bits) {
    town.professions.workplaces[entity].flags = bits;
}

void set_home_bits(game::Town& town, game::EntityId entity, std::uint32_t bits) {
    town.building_records[entity].request_bits = bits;
}

}  // namespace

// Adds one range to ranges_1 and one vertex per corner. Corners are not shared: every three of
// them form a triangle, and each gets its own index. The chain returns the object itself, so calls
// can follow one another.
HighlightGeometry& HighlightGeometry::rigid_mask(std::span<const Point> corners, std::uint32_t bone) {
    const std::int32_t first = append_indices(r_, kRigidMask, 8, corners.size());
    for (const Point& c : corners) {
        put_point(r_.buffers[2 * kRigidMask + 1], c);
        // Fills the fourth 16-bit slot, completing the 8-byte stride that append_indices divides
        // by.
        put_i16(r_.buffers[2 * kRigidMask + 1], 0);
    }
    // The base is 0 because the indices already count from the start of the store. Adding the
    // vertex offset here as well would apply it twice.
    r_.ranges_1.push_back(record(0, first, static_cast<std::int32_t>(corners.size()), bone));
    return *this;
}

// Works as rigid_mask does, with 16 bytes per vertex: 8 for the point and its zero, 4 for bones
// and 4 for weights.
HighlightGeometry& HighlightGeometry::skinned_mask(std::span<const HighlightCorner> corners) {
    const std::int32_t first = append_indices(r_, kSkinnedMask, 16, corners.size());
    for (const HighlightCorner& c : corners) {
        auto& v = r_.buffers[2 * kSkinnedMask + 1];
        put_point(v, c.p);
        put_i16(v, 0);
        put_four(v, c.bones);
        put_four(v, c.weights);
    }
    // Rigid and skinned masks share this list, though `first` counts within each one's own index
    // buffer. The bone word is what tells the two apart in a record.
    r_.ranges_1.push_back(record(0, first, static_cast<std::int32_t>(corners.size()), kSkinned));
    return *this;
}

// Each segment becomes a quad of six vertices. A vertex takes 16 bytes: its own point and side,
// then the other end and a zero. Two segments in an empty store give 12 vertices and the range (0,
// 0, 12, bone).
HighlightGeometry& HighlightGeometry::rigid_edges(std::span<const std::pair<Point, Point>> segments, std::uint32_t bone) {
    const std::int32_t first = append_indices(r_, kRigidEdge, 16, segments.size() * 6);
    for (const auto& [a, b] : segments) {
        for (const auto& [at, side, other] : quad(a, b)) {
            auto& v = r_.buffers[2 * kRigidEdge + 1];
            put_point(v, at);
            // The side goes through the same scaling as the coordinates, so it is stored as 512 or
            // -512.
            put_i16(v, units(side));
            put_point(v, other);
            put_i16(v, 0);
        }
    }
    r_.ranges_2.push_back(record(0, first, static_cast<std::int32_t>(segments.size() * 6), bone));
    return *this;
}

// The stride is 32: the 16 bytes of a rigid edge vertex and four groups of four bytes. The order
// of the writes is the vertex layout.
HighlightGeometry& HighlightGeometry::skinned_edges(std::span<const std::pair<HighlightCorner, HighlightCorner>> segments) {
    const std::int32_t first = append_indices(r_, kSkinnedEdge, 32, segments.size() * 6);
    for (const auto& [a, b] : segments) {
        for (const auto& [at, side, other] : quad(a, b)) {
            auto& v = r_.buffers[2 * kSkinnedEdge + 1];
            put_point(v, at.p);
            put_i16(v, units(side));
            put_point(v, other.p);
            put_i16(v, 0);
            put_four(v, at.bones);
            put_four(v, at.weights);
            // The other end brings its own bones and weights, since the two ends of a segment may
            // follow different bones.
            put_four(v, other.bones);
            put_four(v, other.weights);
        }
    }
    r_.ranges_2.push_back(record(0, first, static_cast<std::int32_t>(segments.size() * 6), kSkinned));
    return *this;
}

// Adds a range without adding geometry. The numbers go in unchecked, so a test can describe a part
// of an earlier range or use a base other than 0.
HighlightGeometry& HighlightGeometry::mask_sub_mesh(std::int32_t base, std::int32_t first, std::int32_t count,
                                                    std::uint32_t bone) {
    r_.ranges_1.push_back(record(base, first, count, bone));
    return *this;
}

// The same for the edge list, ranges_2.
HighlightGeometry& HighlightGeometry::edge_sub_mesh(std::int32_t base, std::int32_t first, std::int32_t count,
                                                    std::uint32_t bone) {
    r_.ranges_2.push_back(record(base, first, count, bone));
    return *this;
}

// A box centred on the origin in x and y, standing on z = 0. Its 6 faces give 36 mask vertices and
// its 12 edges give 72 edge vertices, in one range each.
formats::HighlightReference box_highlight(float hx, float hy, float height) {
    const Point c[8] = {{-hx, -hy, 0},      {hx, -hy, 0},      {hx, hy, 0},      {-hx, hy, 0},
                        {-hx, -hy, height}, {hx, -hy, height}, {hx, hy, height}, {-hx, hy, height}};
    // Clockwise seen from outside, as the mask's front faces are.
    const int faces[6][4] = {{4, 5, 6, 7}, {3, 2, 1, 0}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<Point> triangles;
    for (const auto& f : faces) {
        // The table lists each face counterclockwise, and this order turns it round. The top face
        // 4, 5, 6, 7 becomes the triangles 4, 7, 6 and 4, 6, 5.
        for (int k : {f[0], f[3], f[2], f[0], f[2], f[1]}) triangles.push_back(c[k]);
    }
    std::vector<std::pair<Point, Point>> edges;
    // Each turn adds a bottom edge, a top edge and an upright. The remainder closes the loops: i =
    // 3 gives 3-0, 7-4 and 3-7.
    for (int i = 0; i < 4; ++i) {
        edges.emplace_back(c[i], c[(i + 1) % 4]);
        edges.emplace_back(c[4 + i], c[4 + (i + 1) % 4]);
        edges.emplace_back(c[i], c[4 + i]);
    }
    HighlightGeometry g;
    g.rigid_mask(triangles).rigid_edges(edges);
    return g.reference();
}

// The write order is the layout of the resource: the group count, the groups, then the two single
// references.
std::vector<std::uint8_t> highlight_resource_bytes(const formats::HighlightResource& resource) {
    return datagen::make_resource_with_type_id(0, [&](datagen::CrsBuilder& b) {
        b.block(0, [&](datagen::CrsBuilder& c) {
            c.i32(static_cast<std::int32_t>(resource.groups.size()));
            for (const auto& group : resource.groups) c.refs(group);
            c.ref(resource.reference_1).ref(resource.reference_2);
        });
    });
}

// The two range lists carry a count before their records, but none is written for the references
// or the buffers, so their number has to be known to the reader.
std::vector<std::uint8_t> highlight_reference_bytes(const formats::HighlightReference& reference) {
    return datagen::make_resource_with_type_id(0, [&](datagen::CrsBuilder& b) {
        b.block(0, [&](datagen::CrsBuilder& c) {
            for (const auto& r : reference.references) c.ref(r);
            for (const auto* list : {&reference.ranges_1, &reference.ranges_2}) {
                c.i32(static_cast<std::int32_t>(list->size()));
                for (const auto& words : *list) {
                    for (std::uint32_t w : words) c.u32(w);
                }
            }
            for (const auto& buffer : reference.buffers) {
                // A zero byte and the length in bytes come before each buffer's contents.
                c.u8(0).i32(static_cast<std::int32_t>(buffer.size())).bytes(buffer);
            }
            c.f32(reference.vector_1[0]).f32(reference.vector_1[1]).f32(reference.vector_1[2]);
            c.f32(reference.vector_2[0]).f32(reference.vector_2[1]).f32(reference.vector_2[2]);
        });
    });
}

sim::SimState markers_town_state() {
    constexpr std::int32_t kWidth = 32;
    sim::SimState s = town_view_state(6);
    game::Town& town = *s.town;
    // Taken before the push, so it is the index of the template added on the next line.
    const std::uint64_t field = town.templates.size();
    town.templates.push_back(marker_model_template("Template\\Field.rsc:resource", std::nullopt));

    // The add_site calls below name these three as 0, 1 and 2, which relies on the list being
    // empty at this point.
    town.site_templates.push_back(site_template("Template\\House.rsc:resource", true, 2.2f));
    town.site_templates.push_back(site_template("Template\\Storehouse.rsc:resource", true, 0.6f));
    town.site_templates.push_back(site_template("Template\\Field.rsc:resource", false, 0));

    // Four more houses (10 .. 13), the farm (14) and its fields (15 .. 17).
    for (const auto& [x, y] : {std::pair{22, 14}, {26, 19}, {22, 24}, {9, 26}}) {
        town.placed.push_back(placed_entity(kViewHouse, x, y, 2, 2, 0.0f, kWidth));
    }
    // The farm borrows the house's entity template; what makes it a farm is site template 2
    // further down.
    town.placed.push_back(placed_entity(kViewHouse, 27, 4, 2, 2, 0.0f, kWidth));
    for (std::size_t i = 0; i < kMarkerFields; ++i) {
        // Fields of 3 by 3 cells at x = 21, 24 and 27, so they touch without overlapping.
        town.placed.push_back(placed_entity(field, 21 + 3 * static_cast<std::int32_t>(i), 7, 3, 3, 0.0f, kWidth));
    }
    // Entity ids are positions in `placed`, so the ids used below hold only while the base town's
    // count and the order of these pushes stay the same.
    HM_ASSERT(town.placed.size() == kMarkerFirstField + kMarkerFields, "the markers town's entities are where it says");

    for (const game::EntityId e : {game::EntityId{0}, game::EntityId{1}, game::EntityId{10}, game::EntityId{11},
                                   game::EntityId{12}, game::EntityId{13}}) {
        add_site(town, e, 0);
    }
    add_site(town, kViewStoreEntity, 1);
    add_site(town, kMarkerFarm, 2);
    for (std::size_t i = 0; i < kMarkerFields; ++i) {
        const game::EntityId member = kMarkerFirstField + i;
        // A field is a site of its own and also a part of the farm.
        add_site(town, member, 2);
        town.sites.at(kMarkerFarm).parts.push_back(member);
    }
    // The bits cover the different cases: entity 0 has workplace bits only, 1 and 11 home bits
    // only, and 10 both. The store has two workplace bits set at once.
    set_workplace_bits(town, 0, 0b0100);
    set_home_bits(town, 1, 0b0001);
    set_workplace_bits(town, kViewStoreEntity, 0b0101);
    set_workplace_bits(town, 10, 0b0010);
    set_home_bits(town, 10, 0b0001);
    set_home_bits(town, 11, 0b1000);
    // A workplace record with no bits set, in contrast to house 13, for which no bits are written
    // here.
    set_workplace_bits(town, 12, 0);

    town.agents.citizen_records[0].status_bits = 0b101;
    town.agents.citizen_records[1].status_bits = 0b10;
    return s;
}

formats::ResourceIndex markers_town_package() {
    formats::ResourceIndex index = town_view_package();
    ResourcePackage p;
    formats::HighlightResource house;
    house.groups = {{std::string("Highlight/House.rsc")}};
    p.add("Template/House.rsc:highlight", highlight_resource_bytes(house));
    formats::HighlightResource shed;
    // One group with no references in it, which differs from having no groups.
    shed.groups = {{}};
    p.add("Template/Shed.rsc:highlight", highlight_resource_bytes(shed));
    p.add("Highlight/House.rsc", highlight_reference_bytes(box_highlight(1.0f, 1.0f, 1.8f)));
    formats::ResourceIndex more = p.index();
    for (auto& package : more.packages) formats::pkg_mount(index, std::move(package));
    return index;
}

// Buildings stand in a near-square grid and citizens in rows of 64. Their bits follow from the
// index alone, so the same counts give the same town.
sim::SimState icon_town_state(std::size_t buildings, std::size_t citizens) {
    // Rounded up so that every building has a slot: 10 buildings give a side of 4. With none the
    // side is 0, but the loop that divides by it doesn't run.
    const auto side = static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(buildings))));
    const std::int32_t width = std::max<std::int32_t>(32, side * 3 + 2);
    sim::SimState s;
    game::Town& town = s.town.emplace();
    town.town_map.width = static_cast<std::uint64_t>(width);
    town.templates.push_back(marker_model_template("Template\\House.rsc:resource", std::string("Models/House.rsc")));
    town.site_templates.push_back(site_template("Template\\House.rsc:resource", true, 0));
    for (std::size_t i = 0; i < buildings; ++i) {
        // Slots are 3 cells apart for footprints of 2, leaving a free cell between neighbours.
        // With a side of 4, building 5 stands at (4, 4).
        const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(side)) * 3 + 1;
        const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(side)) * 3 + 1;
        town.placed.push_back(placed_entity(0, x, y, 2, 2, 0.0f, width));
        add_site(town, i, 0);
        // Workplace bits run through 0 to 3 and home bits through 0, 0x10 and 0x20, so the pairs
        // repeat every 12 buildings.
        set_workplace_bits(town, i, static_cast<std::uint32_t>(i % 4));
        set_home_bits(town, i, static_cast<std::uint32_t>(i % 3) << 4);
    }
    for (std::size_t i = 0; i < citizens; ++i) {
        game::CitizenBase c;
        c.sex = static_cast<std::uint8_t>(i % 2);
        // Whole-number division picks the row: citizen 70 stands at (-26, -31).
        c.position = {static_cast<float>(i % 64) - 32.0f, static_cast<float>(i / 64) - 32.0f, 0.0f};
        town.citizens.push_back(c);
        game::CharacterRecord motion;
        // The three citizen lists run in parallel by index, and both positions must agree.
        motion.position = c.position;
        town.agents.character_records.push_back(std::move(motion));
        game::CitizenRecord record;
        record.status_bits = static_cast<std::uint32_t>(i % 8);
        town.agents.citizen_records.push_back(std::move(record));
    }
    return s;
}

// The markers town with the farm's parts replaced by `members` houses. The fields stay in the town
// as sites; they just no longer belong to the farm.
sim::SimState site_with_members_state(std::size_t members) {
    sim::SimState s = markers_town_state();
    game::Town& town = *s.town;
    constexpr std::int32_t kWidth = 32;
    // Held while add_site inserts into the same container, so it relies on insertions leaving
    // existing sites in place.
    auto& parts = town.sites.at(kMarkerFarm).parts;
    parts.clear();
    for (std::size_t i = 0; i < members; ++i) {
        const game::EntityId member = town.placed.size();
        // Nine to a row, 3 cells apart: member 10 stands at (5, 5). Cells already taken are not
        // checked.
        town.placed.push_back(placed_entity(kViewHouse, 2 + 3 * static_cast<std::int32_t>(i % 9),
                                            2 + 3 * static_cast<std::int32_t>(i / 9), 2, 2, 0.0f, kWidth));
        add_site(town, member, 0);
        parts.push_back(member);
    }
    return s;
}

}  // namespace hm::testkit
