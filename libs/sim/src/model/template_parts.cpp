// The derived parts of entity templates and the town-level resources read
// beside the citizen template.
#include "hm/sim/model/template_parts.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "hm/formats/economy/disease.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Turns parsed resource descriptions into the parts that game templates hold, and loads the
// diseases, professions and name lists read beside the citizen template. The usual path runs from
// a reference to bytes, from bytes to a parsed description, and from there to a game structure; a
// failure on the way gives a null, an empty optional or a skipped item, not an error. For models
// the order matters: variants come first, then their animation groups, then the sound entries
// those groups' clips name. Profession entries must likewise be loaded before citizen references
// can be resolved to positions among them.
game::Vec3 vec(const formats::Vec3f& v) { return {v[0], v[1], v[2]}; }

// The order is a contract: interact_points_by_action takes an index into this array, and its
// callers pass 0 for use, 1 for build and 2 for create. Reordering would silently swap the point
// lists. A name added here also disappears from collect_named_points.
constexpr std::string_view kActions[] = {"use", "build", "create"};

}  // namespace

// Variants keep the description's order, because the animation and tool mesh lists built later are
// matched to them by position.
game::ModelPart model_part_of(const formats::ModelDescription& d) {
    game::ModelPart m;
    m.variants.reserve(d.variants.size());
    for (const formats::ModelVariant& v : d.variants) m.variants.push_back({v.meshes, v.reference});
    // The stored bits are reinterpreted as signed, not converted, so a word of 0xFFFFFFFF becomes
    // -1.
    m.fixed_variant = std::bit_cast<std::int32_t>(d.word_1);
    m.fixed_model = std::bit_cast<std::int32_t>(d.word_2);
    m.random_variant = d.flag;
    return m;
}

// Gives null both when the resource is missing and when it does not parse, so callers cannot tell
// the two apart.
SharedAnimationGroup load_animation_group(const formats::ResourceIndex& resources, std::string_view reference) {
    auto bytes = read_resource_by_key(resources, reference);
    if (!bytes) return nullptr;
    auto group = formats::parse_animation_group(*bytes);
    if (!group) return nullptr;
    auto data = std::make_shared<game::AnimationGroupData>();
    // The normalized key goes on both the outer record and the parsed group, and has to be set now
    // because the group becomes const once it is shared below.
    data->key = resource_path_key(reference);
    group->key = data->key;
    data->animations.reserve(group->animations.size());
    // This short per-clip record must be filled before the next step, which moves the parsed group
    // away.
    for (const formats::Animation& a : group->animations) data->animations.push_back({a.flag_1, a.wide_word});
    data->group = std::make_shared<const formats::AnimationGroup>(std::move(*group));
    return data;
}

// The result has one slot per variant, null where a variant has no group or its group fails to
// load, so slot i belongs to variant i.
std::vector<SharedAnimationGroup> load_variant_animations(const std::vector<game::ModelVariantPart>& variants,
                                                          const formats::ResourceIndex& resources,
                                                          AnimationReferenceTable& table) {
    std::vector<SharedAnimationGroup> out;
    out.reserve(variants.size());
    for (const game::ModelVariantPart& v : variants) {
        if (!v.animation_group) {
            out.push_back(nullptr);
            continue;
        }
        // The table lets variants with the same reference share one loaded group. Failures are
        // stored as null too, so a missing group named by five variants is looked up in the
        // resources once, not five times.
        auto it = table.find(*v.animation_group);
        if (it == table.end())
            it = table.emplace(*v.animation_group, load_animation_group(resources, *v.animation_group)).first;
        out.push_back(it->second);
    }
    return out;
}

// Keeps the same slot-per-variant rule as load_variant_animations but uses no table, so two
// variants naming one group each get their own copy from a separate read.
std::vector<SharedAnimationGroup> load_animation_groups(const std::vector<game::ModelVariantPart>& variants,
                                                        const formats::ResourceIndex& resources) {
    std::vector<SharedAnimationGroup> out;
    out.reserve(variants.size());
    for (const game::ModelVariantPart& v : variants)
        out.push_back(v.animation_group ? load_animation_group(resources, *v.animation_group) : nullptr);
    return out;
}

// Dropping the nulls breaks the match with variant positions: from null, A, A the result is A, A.
// Use it only where position does not matter. A shared group stays listed once per variant.
std::vector<SharedAnimationGroup> collect_animation_groups(const std::vector<SharedAnimationGroup>& groups) {
    std::vector<SharedAnimationGroup> out;
    for (const SharedAnimationGroup& g : groups)
        if (g) out.push_back(g);
    return out;
}

// Adds to the caller's list and leaves the entries already there untouched, so an event known
// beforehand keeps its existing sound and value.
void load_template_anim_audio_events(const formats::ResourceIndex& resources,
                                     const std::vector<SharedAnimationGroup>& groups,
                                     std::vector<game::SoundEntry>& entries) {
    for (const SharedAnimationGroup& g : groups) {
        if (!g || !g->group) continue;
        for (const formats::Animation& clip : g->group->animations) {
            for (const formats::AnimationAudioEvent& e : clip.audio_events) {
                if (!e.event) continue;
                const std::string& name = *e.event;
                // An event named by several clips, or by a group listed twice, is added once. Only
                // successful events are in the list, so one that fails to load is tried again at
                // its next mention.
                if (std::any_of(entries.begin(), entries.end(),
                                [&](const game::SoundEntry& s) { return s.event == name; }))
                    continue;
                auto bytes = read_resource_by_key(resources, name);
                if (!bytes) continue;
                auto event = formats::parse_anim_audio_event(*bytes);
                if (!event) continue;
                entries.push_back({name, event->sound, event->value});
            }
        }
    }
}

// The action indexes the name array without a range check, so it must be 0, 1 or 2. Matching
// points keep their stored order.
std::vector<game::Vec3> interact_points_by_action(const std::vector<formats::NamedPoint>& points, int action) {
    std::vector<game::Vec3> out;
    const std::string_view name = kActions[action];
    for (const formats::NamedPoint& p : points)
        if (p.name == name) out.push_back({p.x, p.y, p.z});
    return out;
}

// The complement of interact_points_by_action: a point named exactly like an action is left out
// here, so no point lands in both results.
std::vector<game::NamedPoint> collect_named_points(const std::vector<formats::NamedPoint>& points) {
    std::vector<game::NamedPoint> out;
    for (const formats::NamedPoint& p : points) {
        if (std::find(std::begin(kActions), std::end(kActions), p.name) != std::end(kActions)) continue;
        // The fourth value is carried over bit for bit as an integer, while the first three form
        // the position.
        out.push_back({p.name, {p.x, p.y, p.z}, std::bit_cast<std::int32_t>(p.w)});
    }
    return out;
}

// Works in two passes: the first finds a world pose for each node, the second moves the triangle
// corners through those poses. The result has no shared vertices, since each triangle stores its
// own three points.
game::FloorMesh build_floor_mesh(const formats::NodeMesh& mesh) {
    game::FloorMesh out;
    std::vector<formats::PoseTransform> world(mesh.nodes.size());
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
        const formats::MeshNode& node = mesh.nodes[k];
        if (k == 0) continue;  // the first node stands at the origin, whatever its own pose
        // A parent counts only if it comes earlier in the list, because later poses are not
        // computed yet. Node 3 with parent 1 builds on world[1]; with parent 5 or -1 it starts
        // from the default pose. The check also keeps the index within range.
        const formats::PoseTransform parent =
            node.parent >= 0 && static_cast<std::size_t>(node.parent) < k ? world[node.parent]
                                                                          : formats::PoseTransform{};
        world[k] = formats::pose_compose(parent, formats::pose_from_stored(node.rotation, node.translation));
    }
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
        const formats::MeshNode& node = mesh.nodes[k];
        for (const formats::NodeTriangle& tri : node.triangles) {
            // A corner past the node's vertices is never read: the triangle
            // is left out and the others stay.
            if (std::any_of(tri.corners.begin(), tri.corners.end(),
                            [&](std::uint16_t c) { return c >= node.vertices.size(); }))
                continue;
            game::Triangle t;
            for (std::size_t c = 0; c < 3; ++c)
                t.points[c] = vec(formats::pose_transform_point(world[k], node.vertices[tri.corners[c]]));
            out.triangles.push_back(t);
        }
    }
    return out;
}

// Null means no reference, no resource, a refused one or a mesh without nodes. A first node
// without vertices gives a non-null, empty list instead, so callers testing the pointer treat that
// as present.
game::TemplatePoints load_template_points(const formats::ResourceIndex& resources,
                                          const std::optional<std::string>& reference) {
    if (!reference) return nullptr;
    auto bytes = read_resource_by_key(resources, resource_path_key(*reference));
    if (!bytes) return nullptr;
    auto mesh = formats::parse_template_resource(*bytes);
    if (!mesh || mesh->nodes.empty()) return nullptr;
    auto points = std::make_shared<std::vector<game::Vec3>>();
    points->reserve(mesh->nodes.front().vertices.size());
    // Only the first node is read and its own pose is not applied, in line with build_floor_mesh,
    // which also puts that node at the origin.
    for (const formats::Vec3f& v : mesh->nodes.front().vertices) points->push_back(vec(v));
    return points;
}

// The two point lists load independently: if one fails it is null, and the part is still built
// with the other and both masks.
game::TerraformPart build_terraform_part(const formats::ResourceIndex& resources,
                                         const formats::TerraformDescription& d) {
    game::TerraformPart p;
    p.lower_points = load_template_points(resources, d.lower_points);
    p.raise_points = load_template_points(resources, d.raise_points);
    p.masks = {d.lower_cell_mask, d.raise_cell_mask};
    return p;
}

// Without its points there is no quarry part at all, unlike the terraform part, which tolerates
// null lists.
std::optional<game::QuarryPart> build_quarry_part(const formats::ResourceIndex& resources,
                                                  const formats::QuarryDescription& d) {
    game::TemplatePoints points = load_template_points(resources, d.quarry_template);
    if (!points) return std::nullopt;
    // The second value goes first in the pair; keep this order when touching the line.
    return game::QuarryPart{std::move(points), {d.quarry_value_b, d.quarry_value_a}};
}

// Takes the template's whole component list because the duration is not in the tornado
// description: it comes from a particle object listed beside it.
game::TornadoPart build_tornado_part(const std::vector<formats::CrsReference>& components,
                                     const formats::ResourceIndex& resources,
                                     const formats::TornadoDescription& d) {
    game::TornadoPart p;
    p.damage_period = std::bit_cast<std::int64_t>(d.long_1);
    p.speed = d.value_1;
    p.min_path_length = std::bit_cast<std::int32_t>(d.word_1);
    p.destroy_radius = std::bit_cast<std::int32_t>(d.word_2);
    p.scatter_radius = std::bit_cast<std::int32_t>(d.word_3);
    static constexpr std::string_view kParticle = ":particle";
    for (const formats::CrsReference& c : components) {
        // The suffix with its colon has nine characters, so a bare ":particle" passes, while a
        // reference ending in ":particles" does not.
        if (!c || c->size() <= 8 || !c->ends_with(kParticle)) continue;
        if (auto bytes = read_resource_by_key(resources, *c)) {
            auto particles = formats::parse_particle_description(*bytes);
            // The first emitter alone sets the duration. If the particles fail to parse or have no
            // emitters, the part keeps its default duration.
            if (particles && !particles->emitters.empty())
                p.duration = std::bit_cast<std::int64_t>(particles->emitters.front().long_1);
        }
        break;  // only the first particle reference counts, even when it fails
    }
    return p;
}

// Needs both the preview and the bounds; with either absent there is no box.
std::optional<std::array<game::Vec3, 8>> tool_preview_box(const std::optional<ToolPreview>& preview,
                                                          const std::optional<PreviewBounds>& bounds) {
    if (!preview || !bounds) return std::nullopt;
    std::array<game::Vec3, 8> out{};
    const auto& [X, Y, Z] = preview->basis;
    // The low three bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z, with a set
    // bit taking the maximum. Corner 5 is binary 101, so it has maximum x, minimum y and maximum
    // z. Code that joins corners into edges depends on this numbering.
    for (std::size_t i = 0; i < 8; ++i) {
        const float x = (i & 1) != 0 ? bounds->max.x : bounds->min.x;
        const float y = (i & 2) != 0 ? bounds->max.y : bounds->min.y;
        const float z = (i & 4) != 0 ? bounds->max.z : bounds->min.z;
        const game::Vec3& o = preview->origin;
        // Local coordinates are weights on the basis axes, added to the origin. With origin (10,
        // 0, 0), unit axes and a local corner (2, 0, 3), the result is (12, 0, 3).
        out[i] = {o.x + x * X.x + y * Y.x + z * Z.x, o.y + x * X.y + y * Y.y + z * Z.y,
                  o.z + x * X.z + y * Y.z + z * Z.z};
    }
    return out;
}

// Each variant gets a slot, empty when its first model is absent, unreadable or has no matching
// part. Models after the first are not tried.
std::vector<std::optional<formats::MeshPart>> load_tool_meshes(const std::vector<game::ModelVariantPart>& variants,
                                                               const formats::ResourceIndex& resources) {
    std::vector<std::optional<formats::MeshPart>> out;
    out.reserve(variants.size());
    for (const game::ModelVariantPart& v : variants) {
        std::optional<formats::MeshPart> part;
        if (!v.models.empty() && v.models.front()) {
            if (auto bytes = read_resource_by_key(resources, *v.models.front())) {
                if (auto mesh = formats::parse_graphics_mesh(*bytes)) {
                    for (formats::MeshPart& p : mesh->parts) {
                        if (p.name == "tool") {
                            // The part can be moved out because the parsed mesh is local and
                            // dropped right after; the loop must stop here, so the first match
                            // wins.
                            part = std::move(p);
                            break;
                        }
                    }
                }
            }
        }
        out.push_back(std::move(part));
    }
    return out;
}

// Refused bytes give no disease rather than a partly filled one.
std::optional<game::Disease> parse_disease_bytes(std::span<const std::uint8_t> bytes) {
    auto d = formats::parse_disease(bytes);
    if (!d) return std::nullopt;
    game::Disease out;
    out.name = d->label;
    out.texts[0] = d->linked_resource.value_or("");
    // The values are positional, so their order must stay. The fourth is a float stored as a raw
    // word: 0x3F800000 becomes 1.0.
    out.values = {d->spread_period, d->spread_chance, d->spread_radius, std::bit_cast<float>(d->word_3),
                  d->outcome_divisor};
    return out;
}

// Failed paths leave no gap, so positions in the result do not follow the input: with three paths
// and the second missing, the third disease sits at index 1.
std::vector<game::Disease> load_diseases(const formats::ResourceIndex& resources,
                                         const std::vector<std::string>& paths) {
    std::vector<game::Disease> out;
    for (const std::string& path : paths) {
        auto bytes = read_resource_by_key(resources, resource_path_key(path));
        if (!bytes) continue;
        if (auto d = parse_disease_bytes(*bytes)) out.push_back(std::move(*d));
    }
    return out;
}

// The name selects an object inside one shared resource: "laborer" reads
// "Game/Profession/Profession.rsc:laborer". The result keeps the name asked for, not the one in
// the parsed data.
std::optional<NamedProfession> load_profession(const formats::ResourceIndex& resources, std::string_view name) {
    auto bytes = read_resource_by_key(resources, fmt::format("Game/Profession/Profession.rsc:{}", name));
    if (!bytes) return std::nullopt;
    auto p = formats::parse_profession(*bytes);
    if (!p) return std::nullopt;
    return NamedProfession{std::string(name), std::move(*p)};
}

// Professions that fail to load are skipped, so results must be matched by name and not by
// position.
std::vector<NamedProfession> load_named_professions(const formats::ResourceIndex& resources,
                                                    const std::vector<std::string>& names) {
    std::vector<NamedProfession> out;
    for (const std::string& name : names)
        if (auto p = load_profession(resources, name)) out.push_back(std::move(*p));
    return out;
}

// A null profession gives an entry with only its key set and defaults elsewhere, which lets
// load_profession_entries keep a place for one that did not load.
game::ProfessionEntry profession_entry_of(std::string key, const formats::Profession* profession) {
    game::ProfessionEntry e;
    e.key = std::move(key);
    if (profession == nullptr) return e;
    e.name = profession->name;
    e.death_text = profession->death_text;
    e.string_table = profession->string_table;
    e.image = profession->image;
    // The two carried values are the injury factor and rate of the work.
    e.injury_factor = std::bit_cast<float>(profession->carried_value_1);
    e.injury_rate = std::bit_cast<float>(profession->carried_value_2);
    e.carry_limit = std::bit_cast<std::int32_t>(profession->carry_capacity);
    e.job_order_hiring = profession->works_anywhere;
    e.immune_at_work = profession->immune_at_work;
    return e;
}

// Makes exactly one entry per path, even for unreadable ones, so entry i stands for path i and
// stored positions stay valid.
game::ProfessionSettings load_profession_entries(const formats::ResourceIndex& resources,
                                                 const std::vector<std::string>& paths) {
    game::ProfessionSettings out;
    out.professions.reserve(paths.size());
    std::optional<std::uint64_t> laborer;
    std::optional<std::uint64_t> builder;
    for (const std::string& path : paths) {
        std::optional<formats::Profession> p;
        if (auto bytes = read_resource_by_key(resources, path)) {
            if (auto parsed = formats::parse_profession(*bytes)) p = std::move(*parsed);
        }
        // Taken before the entry is appended, so it is the position this entry will get. The two
        // roles are decided by the path's ending alone, whether or not the profession loaded, and
        // the first match is kept.
        const std::uint64_t index = out.professions.size();
        if (!laborer && path.ends_with(":laborer")) laborer = index;
        if (!builder && path.ends_with(":builder")) builder = index;
        out.professions.push_back(profession_entry_of(path, p ? &*p : nullptr));
    }
    // With no match the position falls back to 0, which is also the position of a real first
    // entry, so the result alone does not show whether one was found.
    out.laborer = laborer.value_or(0);
    out.builder = builder.value_or(0);
    return out;
}

// Slot 0 is male and slot 1 female. Each loads on its own, so one can be empty while the other is
// filled.
std::array<std::optional<formats::NameDatabase>, 2> load_name_databases(const formats::ResourceIndex& resources) {
    std::array<std::optional<formats::NameDatabase>, 2> out;
    static constexpr std::string_view kSexes[] = {"Male", "Female"};
    for (std::size_t i = 0; i < 2; ++i) {
        auto bytes = formats::pkg_read_resource(resources, fmt::format("Game/Names/{}_resource.crs", kSexes[i]));
        if (!bytes) continue;
        if (auto db = formats::parse_name_database(*bytes)) out[i] = std::move(*db);
    }
    return out;
}

// The result has one slot per name, empty when the name is absent or matches nothing. Both sides
// go through resource_path_key before comparison, and among equal descriptions the lowest position
// wins.
std::vector<std::optional<std::uint64_t>> template_positions(std::span<const std::optional<std::string>> names,
                                                             std::span<const std::string> descriptions) {
    std::vector<std::optional<std::uint64_t>> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        std::optional<std::uint64_t> found;
        if (name) {
            const std::string key = resource_path_key(*name);
            for (std::size_t i = 0; i < descriptions.size(); ++i) {
                if (resource_path_key(descriptions[i]) == key) {
                    found = i;
                    break;
                }
            }
        }
        out.push_back(found);
    }
    return out;
}

std::array<game::ProfessionLink, 3> resolve_citizen_professions(
    const std::array<std::optional<std::string>, 3>& references, const game::ProfessionSettings& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.professions.size());
    // Keys are copied in entry order, so a position found among them is also the index into the
    // professions.
    for (const game::ProfessionEntry& p : entries.professions) keys.push_back(p.key);
    const auto positions = template_positions(references, keys);
    std::array<game::ProfessionLink, 3> out{};
    // There is one position per reference, so the indexing stays in range. An unresolved reference
    // keeps the default link, and the other links do not shift.
    for (std::size_t r = 0; r < out.size(); ++r)
        if (positions[r]) out[r] = {true, *positions[r]};
    return out;
}

}  // namespace hm::sim
