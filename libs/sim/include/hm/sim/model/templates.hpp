// Entity templates by resource key: interning a template resource into the
// town's template list (with the templates it links to), the read-only lookup
// of one peer, and the small key helpers that all template code shares.
//
// The interning order is state: template indices are saved and sent in
// commands, so only the commands, loading and the town's assembly intern.
// Previews, the HUD and anything else one peer runs alone use `find_template`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/keys.hpp"

namespace hm::sim {

// Whether the object a key names is in the packages (nothing is decoded).
bool resource_exists(const formats::ResourceIndex& resources, std::string_view key);

// The key with every ":resource" replaced by `suffix` (":character",
// ":storage", ...); a key without ":resource" comes back unchanged.
std::string replace_resource_suffix(std::string_view key, std::string_view suffix);

// The kind of a component reference: the text after its last ':', the whole
// reference without one.
std::string_view component_kind(std::string_view reference);

// The template of a resource path or key, read and appended on first use
// together with the templates it links to (its natural resource, fruit and
// spawned children, depth first in that order). None when the resource is
// missing or its component description is refused (a warning names it).
// Keys are compared byte for byte, so other letter case is another template.
std::optional<std::uint64_t> template_index(const formats::ResourceIndex& resources, std::string_view path,
                                            std::vector<game::EntityTemplate>& templates);

// The index of an interned template by path or key; reads nothing and
// appends nothing.
std::optional<std::uint64_t> find_template(const std::vector<game::EntityTemplate>& templates, std::string_view path);

// The indices of the paths that name a template, in order; the others are
// skipped (loading's known kinds, saved lists).
std::vector<std::uint64_t> resolve_template_list(const formats::ResourceIndex& resources,
                                                 const std::vector<std::string>& paths,
                                                 std::vector<game::EntityTemplate>& templates);

// As `resolve_template_list` over optional paths; absent ones are skipped.
std::vector<std::uint64_t> template_indices_of(const formats::ResourceIndex& resources,
                                               const std::vector<std::optional<std::string>>& paths,
                                               std::vector<game::EntityTemplate>& templates);

// Gives every template whose raw material is not resolved and whose two
// raw-material values are not both 0 its raw material (interned by the
// template's key), in list order; one that cannot be read is tried again at
// the next call. Also resolves the clearing professions against the town's
// profession list. Call it after adding templates.
void resolve_template_materials(game::Town& town, const formats::ResourceIndex& resources);

// The index of a raw material by resource path or template key, its
// ":rawmaterial" object read and appended on first use; none when it cannot
// be read.
std::optional<std::uint64_t> raw_material_index(const formats::ResourceIndex& resources,
                                                std::vector<game::RawMaterial>& materials, std::string_view path);

// The index of a raw material already in the list; reads nothing.
std::optional<std::uint64_t> find_raw_material(const std::vector<game::RawMaterial>& materials,
                                               std::string_view path);

}  // namespace hm::sim
