// A small saved town for the reader tests: saved objects and field lists built
// by dotted path, an interning that knows every name but those naming
// "Missing", and printers that turn the readers' results into comparable text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/context.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::sim::test {

using formats::Fields;
using formats::SaveBlock;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

// Sets the value at a dotted path, making the blocks on the way; the path
// must outlive the fields (a literal).
inline void put(Fields& fields, std::string_view path, SaveValue value) {
    // One segment is handled per call: for "town.stock" the head is "town", and the rest, "stock",
    // goes to the recursive call. A path without a dot is its own head and names the field to set.
    const std::size_t dot = path.find('.');
    const std::string_view head = dot == std::string_view::npos ? path : path.substr(0, dot);
    auto it = std::find_if(fields.begin(), fields.end(), [&](const formats::SaveField& f) { return f.name == head; });
    if (dot == std::string_view::npos) {
        if (it == fields.end()) fields.push_back({head, std::move(value)});
        else it->value = std::move(value);
        return;
    }
    // A field in the middle of the path that holds a number, a list or another non-block gives way
    // to an empty block: after "a" was set to 5, setting "a.b" loses the 5.
    if (it == fields.end() || !std::holds_alternative<SaveBlock>(it->value)) {
        if (it == fields.end()) {
            fields.push_back({head, SaveBlock{}});
            // push_back may move the fields to new storage and leaves the old iterator invalid, so
            // it is taken again for the field just added.
            it = fields.end() - 1;
        } else {
            it->value = SaveBlock{};
        }
    }
    put(std::get<SaveBlock>(it->value).fields, path.substr(dot + 1), std::move(value));
}

// Takes the value at a dotted path out; nothing when it is not there.
inline void drop(Fields& fields, std::string_view path) {
    const std::size_t dot = path.find('.');
    const std::string_view head = dot == std::string_view::npos ? path : path.substr(0, dot);
    auto it = std::find_if(fields.begin(), fields.end(), [&](const formats::SaveField& f) { return f.name == head; });
    if (it == fields.end()) return;
    if (dot == std::string_view::npos) {
        // Just the last segment's field goes; the blocks above it stay, even when this leaves them
        // empty.
        fields.erase(it);
        return;
    }
    if (auto* block = std::get_if<SaveBlock>(&it->value)) drop(block->fields, path.substr(dot + 1));
}

// An empty resource index, for passes that read no resources.
inline const formats::ResourceIndex& no_resources() {
    static const formats::ResourceIndex index;
    return index;
}

// An object id that no save of the tests holds.
inline constexpr std::uint32_t kNoSuchObject = 0x7FFF0000u;

using Entries = std::initializer_list<std::pair<std::string_view, SaveValue>>;

// Entries are applied in order through put, so those with a common prefix share one block: "map.x"
// and "map.y" give a single "map" with two fields. A path given twice keeps its later value. The
// elements of an initializer_list are const, so the values are copied in.
inline Fields fields_of(Entries entries) {
    Fields f;
    for (const auto& [path, value] : entries) put(f, path, value);
    return f;
}

// Each item of the list is a field list of its own. Dotted paths do not reach into lists, as put
// and drop descend through blocks alone, so build an item completely before wrapping it here.
inline SaveValue list_of(std::vector<Fields> items) { return SaveList{std::move(items)}; }

// The interned keys are kept in order of interning; a name holding
// "Missing" cannot be read.
class LoadFixture {
public:
    LoadFixture() { bind(); }
    // A copy interns into its own lists.
    LoadFixture(const LoadFixture& other)
        : save(other.save),
          entities(other.entities),
          citizens(other.citizens),
          sites(other.sites),
          templates(other.templates),
          materials(other.materials),
          kinds(other.kinds) {
        // interning is not among the copied members: its callbacks hold the address of their
        // fixture, so copied ones would add names to the lists of the other fixture and dangle
        // once it is gone.
        bind();
    }
    // Memberwise assignment would bring over callbacks that point at the other fixture. With the
    // copy constructor declared there is no implicit move either: moving makes a copy and binds it
    // anew.
    LoadFixture& operator=(const LoadFixture&) = delete;

    // A new object with the given fields under the next free id.
    std::uint32_t object(std::string_view type_name, Fields fields) {
        // The map is ordered by id, so its last key is the highest: with objects 1 and 7 the next
        // id is 8, and gaps are not filled. Ids start at 1 in an empty save.
        const std::uint32_t id = save.objects.empty() ? 1 : save.objects.rbegin()->first + 1;
        formats::SavedObject o;
        o.index = id;
        o.second_index = id;
        o.type_name = type_name;
        o.type_id = formats::crs_type_id(type_name);
        o.fields = std::move(fields);
        save.objects.emplace(id, std::move(o));
        return id;
    }
    Fields& fields(std::uint32_t id) { return save.objects.at(id).fields; }

    // A placed entity `entity` for a new entity object (with a component
    // object of `component_type` when given, whose id is returned second).
    std::pair<std::uint32_t, std::uint32_t> entity(game::EntityId entity, std::string_view component_type = {}) {
        // The entity object comes first because the component points back to it through
        // base.entity; the entity's component list can be written only once the component has its
        // id. This enters the entity in the fixture's entities map but, unlike saved_entity, not
        // in the save's own entity and scheduling lists.
        const std::uint32_t e = object("ComponentEntity", {});
        entities[e] = entity;
        std::uint32_t c = 0;
        if (!component_type.empty()) {
            c = object(component_type, fields_of({{"base.entity", SavePtr{e}}}));
            put(fields(e), "entity.components", list_of({fields_of({{"component", SavePtr{c}}})}));
        }
        return {e, c};
    }
    // A placed entity with a site record whose inventory is `inventory`.
    std::uint32_t site(game::EntityId entity_id, std::uint64_t inventory) {
        const auto [e, c] = entity(entity_id);
        game::Site s;
        s.entity = entity_id;
        s.inventory = inventory;
        sites[entity_id] = s;
        return e;
    }

    // A saved entity of the template in the object list (with a scheduling
    // entry of class `scheduler_class`) and one component object of each
    // (type, fields); returns the entity's id and the components' ids in order.
    std::pair<std::uint32_t, std::vector<std::uint32_t>> saved_entity(
        std::optional<std::string_view> template_name, std::vector<std::pair<std::string_view, Fields>> components,
        std::uint32_t scheduler_class = 0) {
        Fields entity_fields;
        if (template_name) put(entity_fields, "entity.template", ext(*template_name));
        const std::uint32_t e = object("ComponentEntity", std::move(entity_fields));
        std::vector<std::uint32_t> ids;
        std::vector<Fields> list;
        for (auto& [type, fields] : components) {
            put(fields, "base.entity", SavePtr{e});
            ids.push_back(object(type, std::move(fields)));
            list.push_back(fields_of({{"component", SavePtr{ids.back()}}}));
        }
        put(this->fields(e), "entity.components", list_of(std::move(list)));
        save.entities.push_back(SavePtr{e});
        // Entities and scheduling entries are added in pairs, one of each per call. No game id is
        // recorded here: a test that needs the mapping enters the returned id in an entity map
        // itself.
        save.scheduling.push_back(formats::SchedulingEntry{0, 0, scheduler_class, 0});
        return {e, ids};
    }

    std::uint32_t ref(std::string_view name) { return testkit::save_reference(save, name); }
    SaveExt ext(std::string_view name) { return SaveExt{ref(name)}; }

    ActionReadContext actions() const { return ActionReadContext{save, entities, sites, interning}; }

    LoadedSave save = testkit::make_minimal_state();
    EntityIdMap entities;
    CitizenIdMap citizens;
    std::map<game::EntityId, game::Site> sites;
    std::vector<std::string> templates;
    std::vector<std::string> materials;
    std::vector<std::string> kinds;
    LoadInterning interning;

private:
    // The callbacks capture this and change the fixture's lists while a reader runs, so the
    // fixture must outlive the readers that use them. Templates and raw materials are numbered
    // separately.
    void bind() {
        interning.template_index = [this](std::string_view name) { return intern(templates, name); };
        interning.raw_material_index = [this](std::string_view name) { return intern(materials, name); };
        // This one only looks up: a test fills kinds itself, and an index at or past its end gives
        // nothing. The returned view points into kinds, so it holds only while that list is
        // unchanged.
        interning.material_kind_key = [this](std::size_t i) -> std::optional<std::string_view> {
            if (i >= kinds.size()) return std::nullopt;
            return kinds[i];
        };
    }
    // Returns the name's position in the list, adding it at the end when new: the first name gets
    // 0, the next new one 1, and a repeat gets its old number. Names are compared as resource
    // keys, so "Game/Logs.rsc" is kept as "Game\Logs.rsc:resource".
    static std::optional<std::uint64_t> intern(std::vector<std::string>& list, std::string_view name) {
        const std::string key = resource_path_key(name);
        // Tested before the search, so a refused name enters no list and uses up no number.
        if (key.find("Missing") != std::string::npos) return std::nullopt;
        const auto it = std::find(list.begin(), list.end(), key);
        if (it != list.end()) return static_cast<std::uint64_t>(it - list.begin());
        list.push_back(key);
        return list.size() - 1;
    }
};

// --- Results as text, for comparisons and failure messages. ---

inline std::string text(const game::ComponentMessage& m) {
    return fmt::format("msg(present={} entity={} message={} a={} b={} type={})", m.entity_present, m.entity,
                       m.message, m.value_38, m.value_3c, m.component_type);
}

inline std::string text(const game::CharacterAction& a) {
    namespace act = game::action;
    // The variant's alternatives are told apart at compile time. One without a branch of its own
    // falls through to "None", so an action type added later needs a branch here, or different
    // actions will compare equal as text.
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::unique_ptr<act::MoveTo>>) {
                // MoveTo is the one alternative matched here through a unique_ptr, so it can be
                // null and has to be tested before its fields are read.
                if (!x) return "MoveTo(null)";
                return fmt::format("MoveTo(walk={} stand={} path={} index={} target=({},{},{}) flags={} cost={} "
                                   "speed={} following={} pending={} waiting={})",
                                   x->walk_clip, x->stand_clip, x->path, x->path_index, x->target.x, x->target.y,
                                   x->target.z, x->flags, x->cost_mode, x->speed_factor, x->following,
                                   x->pending_path.has_value(), x->waiting);
            } else if constexpr (std::is_same_v<T, act::PlayAnimation>) {
                return fmt::format("PlayAnimation({} {} {})", x.clip, x.duration, x.elapsed);
            } else if constexpr (std::is_same_v<T, act::PerformWork>) {
                return fmt::format("PerformWork({} {} {} {} {})", x.facing, x.clip, x.duration, x.elapsed, x.use_tool);
            } else if constexpr (std::is_same_v<T, act::SendComponentMessage>) {
                return "SendComponentMessage(" + text(x.message) + ")";
            } else if constexpr (std::is_same_v<T, act::CompleteRoad>) {
                return fmt::format("CompleteRoad({} {} {})", x.cell, x.ty, x.built);
            } else if constexpr (std::is_same_v<T, act::ConsumeRawMaterial>) {
                return fmt::format("ConsumeRawMaterial({} {} {})", x.inventory, x.items, x.reserved);
            } else if constexpr (std::is_same_v<T, act::PickupStoredRawMaterial>) {
                return fmt::format("PickupStoredRawMaterial({} {} {})", x.storage, x.items, x.flag_40);
            } else if constexpr (std::is_same_v<T, act::ShowTool>) {
                return fmt::format("ShowTool({})", x.tool);
            } else if constexpr (std::is_same_v<T, act::CompleteTask>) {
                return fmt::format("CompleteTask({} {})", x.job, x.param);
            } else if constexpr (std::is_same_v<T, act::AnimateNaturalResource>) {
                return fmt::format("AnimateNaturalResource({} {} {})", x.entity, x.clip, x.wait);
            } else if constexpr (std::is_same_v<T, act::RemoveNaturalResource>) {
                return fmt::format("RemoveNaturalResource({} {})", x.entity, x.flag_30);
            } else if constexpr (std::is_same_v<T, act::PickupRawMaterial>) {
                return fmt::format("PickupRawMaterial({})", x.entity);
            } else if constexpr (std::is_same_v<T, act::CreateRawMaterial>) {
                return fmt::format("CreateRawMaterial({} {} {} {} {})", x.cell, x.batch, x.factor, x.template_index,
                                   x.workplace ? fmt::format("{}", *x.workplace) : "none");
            } else if constexpr (std::is_same_v<T, act::HuntAnimal>) {
                return fmt::format("HuntAnimal({} {})", x.lodge, x.done);
            } else if constexpr (std::is_same_v<T, act::RemoveAnimal>) {
                return fmt::format("RemoveAnimal({})", x.entity);
            } else if constexpr (std::is_same_v<T, act::CreateNaturalResource>) {
                return fmt::format("CreateNaturalResource({} {} {})", x.cell, x.template_index,
                                   x.occupant ? fmt::format("{}", *x.occupant) : "none");
            } else if constexpr (std::is_same_v<T, act::DropOffRawMaterial>) {
                return fmt::format("DropOffRawMaterial({} {} {} {})", x.storage, x.material, x.count, x.redirect);
            } else {
                return "None";
            }
        },
        a);
}

inline std::string text(const std::optional<game::CharacterAction>& a) { return a ? text(*a) : "none"; }

inline std::string text(const game::ActionStack& s) {
    // An entry is written with a * when started and a space after it, and each level has its own
    // parentheses. A first level holding a started pickup of entity 7 and an empty second one give
    // "levels[(PickupRawMaterial(7)* )()] empty[]".
    std::string out = "levels[";
    for (const auto& level : s.levels) {
        out += "(";
        for (const game::ActionEntry& e : level) out += fmt::format("{}{} ", text(e.action), e.started ? "*" : "");
        out += ")";
    }
    out += "] empty[";
    for (const game::ActionEntry& e : s.on_empty) out += fmt::format("{}{} ", text(e.action), e.started ? "*" : "");
    return out + "]";
}

inline std::string text(const std::expected<game::ActionStack, std::string>& s) {
    // The prefix keeps a failed read from matching the text of a stack, which begins with
    // "levels[".
    return s ? text(*s) : "error: " + s.error();
}

}  // namespace hm::sim::test
