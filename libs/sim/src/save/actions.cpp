// Character actions as saved action objects, and the stack lists that name
// them. An action object is rewritten in place when its stack position held
// one of the same kind.
#include "hm/sim/save/actions.hpp"

#include <array>
#include <bit>

#include "hm/core/overloaded.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

// The position is the action kind: 0 gives MoveTo and 16 gives DropOffRawMaterial. The names are
// also the type names of the saved objects, so an entry that is moved or renamed no longer matches
// the objects of existing saves.
constexpr std::array<std::string_view, 17> kActionTypes{
    "MoveTo",           "PlayAnimation",          "PerformWork",           "SendComponentMessage",
    "CompleteRoad",     "ConsumeRawMaterial",     "PickupStoredRawMaterial", "ShowTool",
    "CompleteTask",     "AnimateNaturalResource", "RemoveNaturalResource", "PickupRawMaterial",
    "CreateRawMaterial", "HuntAnimal",            "RemoveAnimal",          "CreateNaturalResource",
    "DropOffRawMaterial",
};

// The component types that a message can address by a saved name.
std::optional<std::string_view> message_component_type(std::uint8_t kind) {
    // Kinds 6 to 12, 16 and those above 18 have no name here. For them action_fields leaves the
    // component type out and marks the action as having a missing reference.
    switch (kind) {
        case 0: return "CitizenAIComponent";
        case 1: return "CitizenComponent";
        case 2: return "HappinessComponent";
        case 3: return "BuildComponent";
        case 4: return "DestroyComponent";
        case 5: return "FireComponent";
        case 13: return "CropFieldComponent";
        case 14: return "OrchardComponent";
        case 15: return "PastureComponent";
        case 17: return "QuarryComponent";
        case 18: return "FishingComponent";
        default: return std::nullopt;
    }
}

// The field list of one action, and whether a reference that the loader
// requires came out empty.
struct ActionFields {
    // Gathered first and applied by write_saved_action afterwards, in the order of the put calls.
    // A field that is not put keeps its value in a reused object.
    std::vector<formats::SaveField> fields;
    // Does not stop the action from being written; it only raises the count of actions with an
    // empty reference.
    bool missing_reference = false;

    void put(std::string_view path, SaveValue value) { fields.push_back({path, std::move(value)}); }
    // A reference that the loader cannot do without.
    void required(std::string_view path, std::optional<std::uint32_t> id) {
        // The mark is all that sets this apart from a plain put: the field is still written, as an
        // empty pointer.
        if (!id) missing_reference = true;
        put(path, SavePtr{id});
    }
    void required_ext(std::string_view path, std::optional<std::uint32_t> id) {
        if (!id) missing_reference = true;
        // An external reference is a plain number, so a missing one is written as 0xFFFFFFFF.
        put(path, SaveExt{id.value_or(0xFFFFFFFFu)});
    }
};

// Goes from template index to key through the town, then from key to a reference in the save. An
// index without a key gives an empty result, which required_ext turns into the missing value.
std::optional<std::uint32_t> template_ref(SaveContext& ctx, std::uint64_t template_index) {
    const auto key = template_key(ctx.town, template_index);
    if (!key) return std::nullopt;
    return save_resource_ref(ctx.lookup, ctx.save, *key);
}

std::vector<Fields> goods_list(SaveContext& ctx, const std::vector<game::MaterialCount>& items) {
    std::vector<std::pair<std::uint64_t, std::int32_t>> pairs;
    pairs.reserve(items.size());
    for (const auto& [material, count] : items) pairs.emplace_back(static_cast<std::uint64_t>(material), count);
    return build_material_count_list(pairs, ctx.town, ctx.save, ctx.lookup);
}

// The saver's own index of entity_of_inventory: one walk of the site map per
// save instead of one per action.
std::optional<std::uint32_t> inventory_entity(SaveContext& ctx, std::int64_t inventory) {
    // Built on first use and kept in the context, so the sites must not change while one context
    // is in use.
    if (!ctx.inventory_sites) {
        ctx.inventory_sites.emplace();
        // try_emplace keeps the first site for an inventory. That matches entity_of_inventory,
        // which returns at the first match, so both must keep the same choice for duplicates.
        for (const auto& [id, site] : ctx.town.sites) ctx.inventory_sites->try_emplace(site.inventory, id);
    }
    // The cast turns -1 into the largest 64-bit value, which finds nothing unless a site carries
    // that very number.
    const auto it = ctx.inventory_sites->find(static_cast<std::uint64_t>(inventory));
    if (it == ctx.inventory_sites->end()) return std::nullopt;
    return table_object(ctx.entities, it->second);
}

std::optional<std::uint32_t> entity_object(SaveContext& ctx, game::EntityId entity) {
    return table_object(ctx.entities, entity);
}

// Builds the fields for one action without applying them. `current` is the object's present
// content and is read only for ConsumeRawMaterial; `animations` is used only by MoveTo.
ActionFields action_fields(SaveContext& ctx, const CharacterSaveRefs& refs, const game::CharacterAction& action,
                           std::int32_t animations, const Fields& current) {
    namespace a = game::action;
    ActionFields out;
    // May be empty. It is written with put, so an absent citizen does not count as a missing
    // reference.
    const SavePtr citizen = refs.citizen;
    std::visit(
        core::Overloaded{
            [&](const std::unique_ptr<a::MoveTo>& m) {
                // An empty box writes a move at rest.
                static const a::MoveTo kAtRest{};
                const a::MoveTo& move = m ? *m : kAtRest;
                // A path longer than kMaxMovePath is cut at the end, and the saved length is the
                // cut one, so it agrees with the saved path.
                const std::size_t n = std::min(move.path.size(), game::action::kMaxMovePath);
                std::vector<std::uint32_t> path(n);
                for (std::size_t i = 0; i < n; ++i) path[i] = static_cast<std::uint32_t>(move.path[i]);
                out.put(saved_path::kMoveTarget, std::vector<float>{move.target.x, move.target.y, move.target.z});
                out.put(saved_path::kMovePath, std::move(path));
                out.put(saved_path::kMovePathLen, static_cast<std::int32_t>(n));
                out.put(saved_path::kMovePathIndex, move.path_index);
                out.put(saved_path::kMoveWalkClip, move.walk_clip);
                out.put(saved_path::kMoveStandClip, move.stand_clip);
                out.put(saved_path::kMoveFlags, static_cast<std::uint32_t>(move.flags));
                out.put(saved_path::kMoveCostMode, move.cost_mode);
                out.put(saved_path::kMoveSpeedFactor, move.speed_factor);
                out.put(saved_path::kMoveFollowing, move.following);
                out.put(saved_path::kMoveOwner, SavePtr{refs.character_component});
                // When no animations number was found, the -1 becomes 0xFFFFFFFF, the same value
                // that required_ext writes for a missing reference.
                out.put(saved_path::kMoveAnimations, SaveExt{static_cast<std::uint32_t>(animations)});
            },
            [&](const a::PlayAnimation& p) {
                out.put(saved_path::kPlayClip, p.clip);
                out.put(saved_path::kPlayDuration, p.duration);
                out.put(saved_path::kPlayElapsed, p.elapsed);
                out.put(saved_path::kPlayOwner, SavePtr{refs.entity});
            },
            [&](const a::PerformWork& p) {
                out.put(saved_path::kPerformFacing, p.facing);
                out.put(saved_path::kPerformClip, p.clip);
                out.put(saved_path::kPerformDuration, p.duration);
                out.put(saved_path::kPerformElapsed, p.elapsed);
                out.put(saved_path::kPerformUseTool, p.use_tool);
                out.put(saved_path::kPerformOwner, citizen);
            },
            [&](const a::SendComponentMessage& s) {
                const game::ComponentMessage& m = s.message;
                const auto type = message_component_type(m.component_type);
                // A kind without a saved name cannot be read back.
                if (type) {
                    out.put(saved_path::kSendComponentType, formats::crs_type_id(*type));
                } else {
                    // The component type is not put in this case, so a reused object keeps the one
                    // it had, and the action is counted.
                    out.missing_reference = true;
                }
                // Kinds 0 and 1 are the character's own components, so the message goes to the
                // character's entity, whatever entity the message itself names. Other kinds need
                // an entity of their own.
                if (m.component_type <= 1) {
                    out.put(saved_path::kSendEntity, SavePtr{refs.entity});
                } else if (m.entity_present != 0) {
                    out.required(saved_path::kSendEntity, entity_object(ctx, m.entity));
                } else {
                    // Passing an empty id writes an empty pointer and sets the mark in one step.
                    out.required(saved_path::kSendEntity, std::nullopt);
                }
                out.put(saved_path::kSendMessage, m.message);
                out.put(saved_path::kSendValue38, static_cast<std::uint32_t>(m.value_38));
                out.put(saved_path::kSendValue3c, static_cast<std::uint32_t>(m.value_3c));
            },
            [&](const a::CompleteRoad& r) {
                out.put(saved_path::kRoadCell, r.cell);
                out.put(saved_path::kRoadTy, static_cast<std::int32_t>(r.ty));
                out.put(saved_path::kRoadBuilt, static_cast<std::int8_t>(r.built));
            },
            [&](const a::ConsumeRawMaterial& c) {
                // From the character's own goods over an object that already
                // names the character's entity: that reference stays.
                const auto stored = formats::fields_get_ptr(current, saved_path::kConsumeEntity);
                // Example: with inventory -1, and both the stored reference and the character's
                // entity being object 40, the entity field is left alone. If the stored reference
                // were 41, the result of the inventory lookup would replace it.
                const bool own_kept = c.inventory == -1 && stored && refs.entity && *stored == *refs.entity;
                if (!own_kept) out.put(saved_path::kConsumeEntity, SavePtr{inventory_entity(ctx, c.inventory)});
                out.put(saved_path::kConsumeItems, SaveList{goods_list(ctx, c.items)});
                out.put(saved_path::kConsumeFlag38, c.reserved);
            },
            [&](const a::PickupStoredRawMaterial& p) {
                // Unlike the entity of ConsumeRawMaterial, the storage has to resolve to an
                // object; otherwise the action is counted as having an empty reference.
                out.required(saved_path::kPickupStoredStorage, inventory_entity(ctx, p.storage));
                out.put(saved_path::kPickupStoredItems, SaveList{goods_list(ctx, p.items)});
                out.put(saved_path::kPickupStoredFlag40, p.flag_40);
                out.put(saved_path::kPickupStoredCitizen, citizen);
            },
            [&](const a::ShowTool& s) {
                out.put(saved_path::kShowTool, s.tool);
                out.put(saved_path::kShowOwner, citizen);
            },
            [&](const a::CompleteTask& c) {
                out.put(saved_path::kCompleteWork, c.job);
                out.put(saved_path::kCompleteParam, c.param);
                out.put(saved_path::kCompleteCitizen, citizen);
            },
            [&](const a::AnimateNaturalResource& n) {
                out.required(saved_path::kAnimateEntity, entity_object(ctx, n.entity));
                out.put(saved_path::kAnimateClip, n.clip);
                out.put(saved_path::kAnimateFlag2c, n.wait);
            },
            [&](const a::RemoveNaturalResource& r) {
                out.required(saved_path::kRemoveEntity, entity_object(ctx, r.entity));
                out.put(saved_path::kRemoveFlag30, r.flag_30);
                out.put(saved_path::kRemoveCitizen, citizen);
            },
            [&](const a::PickupRawMaterial& p) {
                out.required(saved_path::kPickupEntity, entity_object(ctx, p.entity));
                out.put(saved_path::kPickupCitizen, citizen);
            },
            [&](const a::CreateRawMaterial& c) {
                out.required_ext(saved_path::kCreateRawTemplate, template_ref(ctx, c.template_index));
                out.put(saved_path::kCreateRawCell, c.cell);
                out.put(saved_path::kCreateRawBatch, c.batch);
                // A workplace that is not set and one that has no saved object both end as an
                // empty pointer, and neither is counted as missing.
                out.put(saved_path::kCreateRawWorkplace, SavePtr{c.workplace ? entity_object(ctx, *c.workplace) : std::nullopt});
                out.put(saved_path::kCreateRawFactor, c.factor);
                out.put(saved_path::kCreateRawCitizen, citizen);
            },
            [&](const a::HuntAnimal& h) {
                const auto lodge = entity_object(ctx, h.lodge);
                // The reference names the lodge's HuntComponent object, not the lodge entity. If
                // the lodge itself is not found, its empty id is passed on, so a failure at either
                // step is marked as missing.
                out.required(saved_path::kHuntLodge, lodge ? find_component_object(ctx, *lodge, "HuntComponent") : lodge);
                out.put(saved_path::kHuntDone, h.done);
                out.put(saved_path::kHuntHunter, citizen);
            },
            [&](const a::RemoveAnimal& r) { out.required(saved_path::kRemoveEntity, entity_object(ctx, r.entity)); },
            [&](const a::CreateNaturalResource& c) {
                out.required_ext(saved_path::kCreateNaturalTemplate, template_ref(ctx, c.template_index));
                out.put(saved_path::kCreateNaturalCell, c.cell);
                out.put(saved_path::kCreateNaturalOccupant,
                        SavePtr{c.occupant ? entity_object(ctx, *c.occupant) : std::nullopt});
            },
            [&](const a::DropOffRawMaterial& d) {
                // A storage of -1 means none and skips the lookup. An inventory without a site
                // also gives an empty pointer, without being counted.
                out.put(saved_path::kDropOffStorage, SavePtr{d.storage == -1 ? std::nullopt : inventory_entity(ctx, d.storage)});
                std::optional<std::string_view> key;
                // A negative material means none. The key then stays empty and the reference below
                // becomes 0xFFFFFFFF, as it does for a material without a key.
                if (d.material >= 0) key = raw_material_key(ctx.town, static_cast<std::uint64_t>(d.material));
                out.put(saved_path::kDropOffMaterial, SaveExt{key ? save_resource_ref(ctx.lookup, ctx.save, *key) : 0xFFFFFFFFu});
                out.put(saved_path::kDropOffCount, d.count);
                out.put(saved_path::kDropOffRedirect, d.redirect);
                out.put(saved_path::kDropOffCitizen, citizen);
            },
            [&](const a::None&) {},
        },
        action);
    return out;
}

}  // namespace

// Kinds from 17 up give an empty name, which write_saved_action takes as an action that cannot be
// saved.
std::string_view action_type_name(std::uint8_t kind) { return kind < kActionTypes.size() ? kActionTypes[kind] : ""; }

std::optional<std::uint32_t> entity_of_inventory(const std::map<game::EntityId, game::Site>& sites,
                                                 const ObjectTable& entities, std::int64_t inventory) {
    // Walks the sites on each call and needs no SaveContext. The first match decides: if that site
    // has no saved object, the result is empty and the search does not go on.
    for (const auto& [id, site] : sites) {
        if (site.inventory == static_cast<std::uint64_t>(inventory)) return table_object(entities, id);
    }
    return std::nullopt;
}

// Returns the id of the object that now holds the action, or nothing when none could be written.
// An empty `started` leaves the stored flag as it is.
std::optional<std::uint32_t> write_saved_action(SaveContext& ctx, const CharacterSaveRefs& refs,
                                                const game::CharacterAction& action, std::optional<bool> started,
                                                std::optional<std::uint32_t> previous) {
    const std::string_view type = action_type_name(game::action_kind(action));
    if (type.empty()) {
        ++ctx.counts.actions_not_written;
        return std::nullopt;
    }
    // A stack position keeps its object while the kind stays; each object of
    // the base save takes one action only, even when a damaged save names it
    // from two stacks.
    std::optional<std::uint32_t> id;
    // Reuse needs three things: the object is not yet taken during this save, it exists, and its
    // type is the same. A position that held MoveTo and now holds PerformWork gets a new object.
    if (previous && !ctx.reused_actions.contains(*previous)) {
        const auto it = ctx.save.objects.find(*previous);
        if (it != ctx.save.objects.end() && it->second.type_name == type) id = previous;
    }
    bool created = false;
    if (!id) {
        id = formats::save_new_object(ctx.save, type);
        if (!id) {
            ++ctx.counts.actions_not_written;
            return std::nullopt;
        }
        created = true;
    }
    // New objects are entered as well as reused ones, so no later action in this save can be
    // written over this one.
    ctx.reused_actions.insert(*id);
    // Set only on a new object; a reused one keeps the value it was loaded with. action_fields
    // does not put this field.
    if (created && type == "PerformWork") formats::fields_write_int(*object_fields(ctx.save, *id), saved_path::kPerformValue44, -1);

    // Stays -1 without a character component, without the field, or when its value does not read
    // as an integer.
    std::int32_t animations = -1;
    if (refs.character_component) {
        if (const Fields* component = object_fields(ctx.save, *refs.character_component)) {
            const auto* v = formats::fields_find_path(*component, saved_path::kBaseDescription);
            if (const auto n = v != nullptr ? formats::read_int_value(*v) : std::nullopt) animations = *n;
        }
    }
    ActionFields built = action_fields(ctx, refs, action, animations, *object_fields(ctx.save, *id));
    if (built.missing_reference) ++ctx.counts.actions_with_empty_reference;

    // Fetched after action_fields has finished, because that call works on the same save through
    // ctx.
    Fields& fields = *object_fields(ctx.save, *id);
    if (started) formats::fields_write_flag(fields, saved_path::kActionStarted, *started);
    for (formats::SaveField& f : built.fields) {
        // Flags go through their own writer, while other values replace the field whole and are
        // moved out of `built`, which is spent after the loop.
        if (const auto* b = std::get_if<bool>(&f.value)) {
            formats::fields_write_flag(fields, f.name, *b);
        } else {
            formats::fields_replace(fields, f.name, std::move(f.value));
        }
    }
    return id;
}

void write_action_stack(SaveContext& ctx, const CharacterSaveRefs& refs, const game::ActionStack& stack) {
    std::vector<const game::ActionEntry*> levels;
    for (const auto& level : stack.levels) {
        // Only the front entry of a level is saved, and empty levels are dropped. Levels A, empty,
        // C therefore take saved positions 0 and 1.
        if (!level.empty()) levels.push_back(&level.front());
    }
    std::vector<std::optional<std::uint32_t>> previous;
    std::optional<std::uint32_t> previous_on_empty;
    if (refs.character_component) {
        if (const Fields* component = object_fields(ctx.save, *refs.character_component)) {
            const auto* list = formats::fields_find_path(*component, saved_path::kCharacterStack);
            if (const auto* items = list != nullptr ? std::get_if<SaveList>(list) : nullptr) {
                // The old references must be read before the list is replaced at the end, since
                // they decide which objects can be reused. Without a component or a list,
                // `previous` stays empty and new objects are made.
                previous = action_refs_of_list(items->items);
            }
            previous_on_empty = formats::fields_get_ptr(*component, saved_path::kCharacterOnEmpty);
        }
    }

    std::vector<std::optional<std::uint32_t>> refs_out;
    const std::size_t n = levels.size();
    const std::size_t m = previous.size();
    refs_out.reserve(std::max(n, m));
    for (std::size_t i = 0; i < n; ++i) {
        // Position i is offered the object that the same position held before; positions past the
        // old list get none. An action that cannot be written leaves an empty reference, so those
        // above it keep their places.
        refs_out.push_back(write_saved_action(ctx, refs, levels[i]->action, levels[i]->started,
                                              i < m ? previous[i] : std::nullopt));
    }
    // The list never shrinks and grows in steps of 16, 32, 64 ...
    std::size_t length = m;
    if (n > m) {
        // Examples: 5 stored and 6 needed gives 16; 16 stored and 17 needed gives 32; 20 stored
        // and 21 needed gives 40, as a length of 17 or more is doubled from where it stands.
        length = m >= 17 ? m : 16;
        while (length < n) length *= 2;
    }
    // Positions above the top are filled with empty references, so actions that have left the
    // stack are no longer named by it.
    refs_out.resize(length);

    std::optional<std::uint32_t> on_empty;
    if (!stack.on_empty.empty()) {
        // Written after the stack, so if a stack position named the same old object and reused it,
        // this action gets another. It passes no started flag, so that field is not written here.
        on_empty = write_saved_action(ctx, refs, stack.on_empty.front().action, std::nullopt, previous_on_empty);
    }

    // Without a component there is no place for the list, the top or the on-empty reference; only
    // the action objects have been written.
    if (!refs.character_component) return;
    // Looked up again, because writing the actions may have added objects to the save since the
    // first lookup.
    Fields* component = object_fields(ctx.save, *refs.character_component);
    if (component == nullptr) return;
    // The top is the index of the last used position: 2 for three actions and -1 for an empty
    // stack. It is needed because the list can be longer than the stack.
    formats::fields_write_int(*component, saved_path::kCharacterStackTop, static_cast<std::int32_t>(n) - 1);
    formats::fields_replace(*component, saved_path::kCharacterStack, SaveList{build_reference_list(refs_out, "action")});
    // Written even when empty, which clears the reference to an earlier on-empty action.
    formats::fields_replace(*component, saved_path::kCharacterOnEmpty, SavePtr{on_empty});
}

}  // namespace hm::sim
