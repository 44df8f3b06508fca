// Writers of entity templates and their world records.
#include "hm/formats/datagen/template_builders.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/world_builders.hpp"

namespace hm::datagen {

using namespace formats;

namespace {

std::string slashes(std::string_view s) {
    return core::slashed_name(s);
}

std::string backslashes(std::string_view s) {
    return core::backslashed_name(s);
}

// The package entry name of a key: its object after the last ':' (":resource"
// for a bare path) joined to the base name.
std::string entry_name_of(std::string_view key) {
    // Separators are unified before the default object is added: "Dialog\Town.rsc" becomes
    // "Dialog/Town.rsc:resource", while a key that already has a ':' keeps its own object.
    std::string k = slashes(key);
    if (k.find(':') == std::string::npos) k += ":resource";
    return pkg_resource_key(k);
}

}  // namespace

// The components are stored as reference strings, not as nested data; put_template stores the
// resources they point to under the same keys.
Resource make_component_description(const ComponentDescription& d) {
    return make_resource("ComponentDescription", 0, [&](CrsBuilder& b) { b.u32(d.word_1).refs(d.components); });
}

Resource make_map_description(const MapDescription& d) {
    return make_resource("MapDescription", 0, [&](CrsBuilder& b) {
        b.u32(d.word_1).str(d.string_1).boolean(d.flag_1).boolean(d.flag_2).boolean(d.flag_3).u32(d.word_2);
    });
}

// Each variant is a reference followed by its own list of meshes; the words and the flag after the
// list apply to the whole model.
Resource make_model_description(const ModelDescription& d) {
    return make_resource("ModelDescription", 0, [&](CrsBuilder& b) {
        b.list(d.variants, [](CrsBuilder& c, const ModelVariant& v) { c.ref(v.reference).refs(v.meshes); });
        b.u32(d.word_1).u32(d.word_2).boolean(d.flag);
    });
}

// Flags sit between the groups of floats, and the fields carry no names in the output, so moving a
// call changes how everything after it is read.
Resource make_growth_description(const GrowthDescription& d) {
    return make_resource("GrowthDescription", 0, [&](CrsBuilder& b) {
        b.f32(d.value_1).f32(d.value_2).f32(d.value_3).boolean(d.flag_1);
        b.f32(d.value_4).f32(d.value_5).boolean(d.flag_2);
        b.f32(d.value_6).f32(d.value_7).boolean(d.flag_3);
        b.u32(d.word_1).u32(d.word_2).u32(d.word_3).f32(d.value_8).u32(d.word_4).u32(d.word_5).f32(d.value_9);
        b.boolean(d.flag_4);
    });
}

Resource make_natural_resource_description(const NaturalResourceDescription& d) {
    return make_resource("NaturalResourceDescription", 0, [&](CrsBuilder& b) {
        b.ref(d.reference).f32(d.value_1).f32(d.value_2).f32(d.value_3).f32(d.value_4).f32(d.value_5);
        b.boolean(d.flag_1).f32(d.value_6).f32(d.value_7).f32(d.value_8).f32(d.value_9).u32(d.word_1);
        b.f32(d.value_10).f32(d.value_11).f32(d.value_12).boolean(d.flag_2).u64(d.long_1).u64(d.long_2);
        b.u32(d.word_2).ref(d.reference_2).f32(d.value_13);
    });
}

Resource make_spawn_description(const SpawnDescription& d) {
    return make_resource("SpawnDescription", 0, [&](CrsBuilder& b) {
        b.list(d.entries, [](CrsBuilder& c, const SpawnEntry& e) { c.ref(e.reference).f32(e.value_1).f32(e.value_2); });
    });
}

Resource make_fruit_description(const FruitDescription& d) {
    return make_resource("FruitDescription", 0,
                         [&](CrsBuilder& b) { b.f32(d.value_1).f32(d.value_2).f32(d.value_3).ref(d.reference); });
}

Resource make_herd_description(const HerdDescription& d) {
    return make_resource("HerdDescription", 0, [&](CrsBuilder& b) {
        b.ref(d.reference).u32(d.word_1).u32(d.word_2).f32(d.value_1).f32(d.value_2).u32(d.word_3).f32(d.value_3);
    });
}

Resource make_animal_description(const AnimalDescription& d) {
    return make_resource("AnimalDescription", 0, [&](CrsBuilder& b) {
        // The count is written by hand because an empty string stands for an absent reference
        // here. It is counted too, so later entries keep their position: {"a", "", "b"} writes 3,
        // a reference, an absent one and a reference.
        b.i32(static_cast<std::int32_t>(d.references.size()));
        for (const std::string& r : d.references) b.ref(r.empty() ? std::nullopt : std::optional<std::string>(r));
        b.u32(d.word_1).u32(d.word_2).f32(d.value_1).f32(d.value_2).f32(d.value_3).f32(d.value_4).f32(d.value_5);
        b.boolean(d.flag);
    });
}

Resource make_interact_description(const InteractDescription& d) {
    return make_resource("InteractDescription", 0, [&](CrsBuilder& b) { b.ref(d.point_list); });
}

Resource make_point_list(const PointList& d) {
    // One writer serves both lists below, so points and action points keep the same record layout.
    auto point = [](CrsBuilder& c, const NamedPoint& p) { c.str(p.name).f32(p.x).f32(p.y).f32(p.z).u32(p.w); };
    return make_resource("PointList", 0, [&](CrsBuilder& b) {
        b.str(d.string_1).str(d.string_2).list(d.points, point).list(d.action_points, point);
    });
}

Resource make_character_description(const CharacterDescription& d) {
    return make_resource("CharacterDescription", 0, [&](CrsBuilder& b) {
        b.f32(d.float_1).f32(d.float_2).f32(d.float_3).f32(d.float_4).f32(d.float_5).f32(d.float_6).f32(d.float_7);
        b.boolean(d.flag).f32(d.float_8).f32(d.float_9);
    });
}

Resource make_tornado_description(const TornadoDescription& d) {
    return make_resource("TornadoDescription", 0,
                         [&](CrsBuilder& b) { b.f32(d.value_1).u32(d.word_1).u32(d.word_2).u64(d.long_1).u32(d.word_3); });
}

Resource make_fire_description(const FireDescription& d) {
    return make_resource("FireDescription", 0, [&](CrsBuilder& b) {
        b.f32(d.value_1).f32(d.value_2).u32(d.word_1).u32(d.word_2).f32(d.value_3).f32(d.value_4).u32(d.word_3);
        b.f32(d.value_5).f32(d.value_6).u32(d.word_4).u32(d.word_5);
    });
}

Resource make_particle_description(const ParticleDescription& d) {
    return make_resource("ParticleDescription", 0, [&](CrsBuilder& b) {
        // The long values and flags belong to a single emitter; the reference after the list
        // belongs to the whole description.
        b.list(d.emitters, [](CrsBuilder& c, const ParticleEmitterEntry& e) {
            c.ref(e.reference).str(e.string_1).boolean(e.flag_1).boolean(e.flag_2).boolean(e.flag_3);
            c.boolean(e.flag_4).u64(e.long_1).u64(e.long_2);
        });
        b.ref(d.reference);
    });
}

Resource make_external_list(const std::vector<std::optional<std::string>>& names) {
    return make_resource("ExternalList", 0, [&](CrsBuilder& b) { b.refs(names); });
}

// Builds a mesh with a single node called "root". The node is added even when both lists are
// empty. Triangle indices are 16-bit positions in the vertices given here, and nothing checks them
// against the vertex count.
Resource make_point_template(const std::vector<Vec3f>& vertices,
                             const std::vector<std::array<std::uint16_t, 3>>& triangles) {
    NodeMesh mesh;
    MeshNode node;
    node.name = "root";
    // The identity rotation, with w last, so the vertices are not turned.
    node.rotation = {0, 0, 0, 1};
    node.vertices = vertices;
    // The second triple of each triangle is zero for all of them; just the vertex indices vary.
    for (const auto& t : triangles) node.triangles.push_back({t, {0, 0, 0}});
    mesh.nodes.push_back(std::move(node));
    return make_node_mesh(mesh);
}

// Takes a resource key in either slash style, with or without an object, and turns it into an
// entry name. put_entry below takes the entry name itself.
ResourceSet& ResourceSet::put(std::string_view key, Resource bytes) {
    return put_entry(entry_name_of(key), std::move(bytes));
}

// The entries stay in the order they were first added, while positions_ maps a normalized name to
// its index in entries_. The two must change together, and removing an entry would shift the
// indices after it.
ResourceSet& ResourceSet::put_entry(std::string_view name, Resource bytes) {
    // The size is taken before anything is appended, so it is the index the new entry will get:
    // with two entries present, a third name maps to 2. If the name is known, the map stays as it
    // was.
    const auto [at, added] = positions_.try_emplace(pkg_normalize_name(name), entries_.size());
    if (!added) {
        // A repeated name replaces the bytes but keeps the first entry's place and spelling, so
        // the last put wins without changing the order.
        entries_[at->second].second = std::move(bytes);
        return *this;
    }
    entries_.emplace_back(std::string(name), std::move(bytes));
    return *this;
}

// Builds the package anew from the current entries at each call, so later puts appear in the next
// package and not in one already returned.
std::vector<std::uint8_t> ResourceSet::package() const {
    PkgFile pkg;
    for (const auto& [name, bytes] : entries_) add_entry(pkg, name, bytes);
    return write_package(pkg);
}

// Goes through the packed bytes instead of handing the entries over directly, so whatever is
// mounted has passed through both the writer and the reader.
void ResourceSet::mount_into(ResourceIndex& index) const {
    auto parsed = pkg_parse_header(package());
    // The writer and reader are the project's own: a failure here is a broken
    // test fixture.
    HM_ASSERT(parsed.has_value(), "the resource set's package does not read back");
    pkg_mount(index, std::move(*parsed));
}

// For a set that needs no other content around it; mount_into serves an index the caller already
// has.
ResourceIndex ResourceSet::mount() const {
    ResourceIndex index;
    mount_into(index);
    return index;
}

// Stores the objects as entries of their own and then a component description that lists them, and
// returns the key of that description. The bucket goes into its first word.
std::string put_template(ResourceSet& set, std::string_view path, std::uint32_t bucket,
                         const std::vector<TemplateObject>& objects) {
    std::string base = backslashes(path);
    // Nine is the length of ":resource". With it cut off, "Template\Oak" and
    // "Template\Oak:resource" give the same base, and the object names below can be joined
    // straight to it.
    if (base.ends_with(":resource")) base.resize(base.size() - 9);
    ComponentDescription d;
    d.word_1 = bucket;
    for (const TemplateObject& o : objects) {
        // A nameless object is known by its kind alone. For the base "Template\Oak" and the kind
        // "model" this gives "Template\Oak:model", and with the name "young" it gives
        // "Template\Oak:young:model".
        const std::string reference = base + ":" + (o.name.empty() ? o.kind : o.name + ":" + o.kind);
        d.components.push_back(reference);
        // Two objects with equal name and kind share one entry: the reference is listed twice and
        // the later bytes win. Names therefore have to differ within a kind.
        set.put(reference, o.bytes);
    }
    const std::string key = base + ":resource";
    // Stored after the loop, once all references are known. It takes the name ":resource", so a
    // nameless object of the kind "resource" would be replaced by it.
    set.put(key, make_component_description(d));
    return key;
}

// Packs the template into a package of its own and mounts that into the caller's index. The set
// can end here, as the returned key is a separate string.
std::string mount_template(ResourceIndex& index, std::string_view path, std::uint32_t bucket,
                           const std::vector<TemplateObject>& objects) {
    ResourceSet set;
    std::string key = put_template(set, path, bucket, objects);
    set.mount_into(index);
    return key;
}

// Sets only what callers need to vary, plus a fixed name and icon; the other fields keep the
// defaults of RawMaterialDescription. unit_size goes into storage_units.
Resource make_raw_material(std::uint32_t flags, std::int32_t unit_size, std::uint32_t value_1, std::uint32_t value_2) {
    RawMaterialDescription d;
    d.name = "good";
    d.icon = "good";
    d.word_1 = value_1;
    d.word_2 = value_2;
    d.storage_units = unit_size;
    d.flags = flags;
    return make_description(d);
}

}  // namespace hm::datagen
