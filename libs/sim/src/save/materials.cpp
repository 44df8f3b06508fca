// Every model's material list, from its description's variant and mesh: the
// town keeps no material lists, so the save takes them from the mesh
// resources, each (description, variant, mesh) read once per save.
#include <unordered_map>

#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SaveValue;

namespace {

// Gives the ModelComponent objects of a loaded save the material names found in the mesh
// resources. save_model_materials gathers the component ids, reads each one's description
// reference, variant and mesh number, and turns them into a MaterialKey. resolve_materials follows
// such a key from description to variant to mesh file. Its answers, failures included, stay in a
// cache that lives for one call. A model whose key cannot be built or resolved keeps the list it
// was saved with.
struct MaterialKey {
    std::string description;
    std::int16_t variant = 0;
    std::int16_t mesh = 0;
    bool operator==(const MaterialKey&) const = default;
};

struct MaterialKeyHash {
    std::size_t operator()(const MaterialKey& k) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(k.description);
        // The casts to uint16_t keep a negative variant from spreading its sign over the upper
        // bits. Variant 2 with mesh 5 packs to 0x20005 before it is mixed with the description's
        // hash.
        h ^= (static_cast<std::size_t>(static_cast<std::uint16_t>(k.variant)) << 16 |
              static_cast<std::uint16_t>(k.mesh)) +
             0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h;
    }
};

using MaterialNames = std::optional<std::vector<std::string>>;

MaterialNames resolve_materials(const formats::ResourceIndex& resources, const MaterialKey& key) {
    const auto bytes = read_resource_by_key(resources, key.description);
    if (!bytes) return std::nullopt;
    const auto model = formats::parse_model_description(*bytes);
    if (!model) return std::nullopt;
    const auto variant = static_cast<std::size_t>(key.variant);
    // A negative variant has already wrapped to a huge index above, so it must be turned away
    // before anything is indexed with it.
    if (key.variant < 0 || variant >= model->variants.size()) return std::nullopt;
    const auto& meshes = model->variants[variant].meshes;
    const auto mesh = static_cast<std::size_t>(key.mesh);
    // Mesh needs no sign test: a negative number wraps past the end of the list. An entry may also
    // be empty, and then there is no file to read.
    if (mesh >= meshes.size() || !meshes[mesh]) return std::nullopt;
    const auto mesh_bytes = read_resource_by_key(resources, *meshes[mesh]);
    if (!mesh_bytes) return std::nullopt;
    const auto graphics = formats::parse_graphics_mesh(*mesh_bytes);
    if (!graphics || graphics->material_sets.empty()) return std::nullopt;
    std::vector<std::string> names;
    // Only the first material set is used. An unnamed material becomes an empty string instead of
    // being dropped, so the later names keep their positions.
    for (const auto& m : graphics->material_sets.front()) names.push_back(m.value_or(std::string{}));
    return names;
}

}  // namespace

MaterialCacheStats save_model_materials(const formats::ResourceIndex& resources, LoadedSave& save,
                                        ResourceLookup& lookup) {
    MaterialCacheStats stats;
    // Looked up by key only, never walked.
    std::unordered_map<MaterialKey, MaterialNames, MaterialKeyHash> cache;
    // Ids are collected first, so the loop below holds no iterator into save.objects while it
    // hands the save to other functions.
    std::vector<std::uint32_t> models;
    for (const auto& [id, object] : save.objects) {
        if (object.type_name == "ModelComponent") models.push_back(id);
    }
    for (const std::uint32_t id : models) {
        Fields& f = *object_fields(save, id);
        const SaveValue* description = formats::fields_find_path(f, saved_path::kBaseDescription);
        std::optional<std::uint32_t> description_id;
        // The reference may be stored as an Ext or as a plain 32-bit integer; both give an id into
        // save.references.
        if (const auto* ext = description != nullptr ? std::get_if<SaveExt>(description) : nullptr) {
            description_id = ext->id;
        } else if (const auto* i = description != nullptr ? std::get_if<std::int32_t>(description) : nullptr) {
            description_id = static_cast<std::uint32_t>(*i);
        }
        if (!description_id) continue;
        const auto name = save.references.find(*description_id);
        if (name == save.references.end()) continue;
        const SaveValue* variant_value = formats::fields_find_path(f, saved_path::kModelVariant);
        const SaveValue* mesh_value = formats::fields_find_path(f, saved_path::kModelMesh);
        const auto* variant = variant_value != nullptr ? std::get_if<std::int16_t>(variant_value) : nullptr;
        const auto* mesh = mesh_value != nullptr ? std::get_if<std::int16_t>(mesh_value) : nullptr;
        // A missing variant counts as 0, but a missing or negative mesh leaves the model as it was
        // saved.
        if (mesh == nullptr || *mesh < 0) continue;
        MaterialKey key{name->second, variant != nullptr ? *variant : std::int16_t{0}, *mesh};
        ++stats.lookups;
        auto it = cache.find(key);
        if (it == cache.end()) {
            // Three models sharing one new key give three lookups and one miss.
            ++stats.misses;
            MaterialNames names = resolve_materials(resources, key);
            // A failed result is stored too, so a broken description is tried once per save. The
            // key is moved only here, after its last use.
            it = cache.emplace(std::move(key), std::move(names)).first;
        }
        if (!it->second) continue;
        SaveList materials;
        for (const std::string& material : *it->second) {
            materials.items.push_back(Fields{{"material", SaveExt{save_resource_ref(lookup, save, material)}}});
        }
        formats::fields_replace(f, saved_path::kModelMaterials, std::move(materials));
        formats::fields_write_flag(f, saved_path::kModelPicking, true);
    }
    return stats;
}

}  // namespace hm::sim
