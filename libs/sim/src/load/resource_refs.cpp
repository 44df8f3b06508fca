// Resource reference lists of a saved town.
#include "hm/sim/load/resource_refs.hpp"

#include "hm/sim/base/keys.hpp"

namespace hm::sim {

// The span views the vector held inside the fields, so it is valid only while they live unchanged.
// A missing path and a value of another type both read as an empty list.
std::span<const std::uint32_t> u32s_at(const formats::Fields& fields, std::string_view path) {
    const formats::SaveValue* v = formats::fields_find_path(fields, path);
    const auto* ids = v != nullptr ? std::get_if<std::vector<std::uint32_t>>(v) : nullptr;
    if (ids == nullptr) return {};
    return *ids;
}

std::vector<std::string> resource_keys_of_names(std::span<const std::string> names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& n : names) out.push_back(resource_path_key(n));
    return out;
}

namespace {

// Goes from id to resource name, to path key, to index. An id without a name or a key the resolver
// rejects is dropped, so the result may be shorter than the ids; order and repeats are kept.
template <class Resolve>
std::vector<std::uint64_t> refs_of_ids(std::span<const std::uint32_t> ids, const LoadedSave& save, Resolve&& resolve) {
    std::vector<std::uint64_t> out;
    for (const std::uint32_t id : ids) {
        const std::string* name = resource_name_of_id(save, id);
        if (name == nullptr) continue;
        if (const auto index = resolve(resource_path_key(*name))) out.push_back(*index);
    }
    return out;
}

}  // namespace

// The order of the ids matters beyond the result, because resolving goes through the interning.
// town_load runs this early for that effect alone and discards the list; load_town_lists runs it
// again to keep the indices.
std::vector<std::uint64_t> read_known_materials(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                             const LoadInterning& interning) {
    return refs_of_ids(ids, save, [&](const std::string& key) { return intern_raw_material(interning, key); });
}

std::vector<std::uint64_t> read_known_templates(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                         const LoadInterning& interning) {
    return refs_of_ids(ids, save, [&](const std::string& key) { return intern_template(interning, key); });
}

std::vector<std::uint64_t> template_refs_of_names(std::span<const std::string> names,
                                                  const LoadInterning& interning) {
    std::vector<std::uint64_t> out;
    for (const std::string& name : names)
        if (const auto index = intern_template(interning, resource_path_key(name))) out.push_back(*index);
    return out;
}

// Only looks positions up in the list of kinds; unlike the two readers above, it does not go
// through an interning call.
std::vector<std::uint64_t> material_kind_refs(std::span<const std::uint32_t> ids, const LoadedSave& save,
                                              const LoadInterning& interning) {
    return refs_of_ids(ids, save, [&](const std::string& key) { return material_kind_position(interning, key); });
}

// Walks the kinds from 0 and returns the first position whose key matches: with keys a, b, c, the
// name c gives 2. The first nullopt from the callback ends the walk, so a callback must return one
// at some point or an unknown name would loop forever.
std::optional<std::uint64_t> material_kind_position(const LoadInterning& interning, std::string_view name) {
    if (!interning.material_kind_key) return std::nullopt;
    const std::string key = resource_path_key(name);
    for (std::size_t i = 0;; ++i) {
        const auto entry = interning.material_kind_key(i);
        if (!entry) return std::nullopt;
        if (*entry == key) return i;
    }
}

}  // namespace hm::sim
