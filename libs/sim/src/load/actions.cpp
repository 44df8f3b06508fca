// Saved character actions and action stacks.
#include "hm/sim/load/actions.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;
namespace action = game::action;

namespace {

// Pairs a component's number in the game with its name in the save. The save holds only an id
// computed from the name, so component_code compares ids and never the names themselves.
struct ComponentKindName {
    std::uint8_t kind;
    std::string_view name;
};
// Kinds 6 to 12 and 16 have no saved name.
constexpr std::array<ComponentKindName, 11> kComponentKinds{{
    {0, "CitizenAIComponent"},
    {1, "CitizenComponent"},
    {2, "HappinessComponent"},
    {3, "BuildComponent"},
    {4, "DestroyComponent"},
    {5, "FireComponent"},
    {13, "CropFieldComponent"},
    {14, "OrchardComponent"},
    {15, "PastureComponent"},
    {17, "QuarryComponent"},
    {18, "FishingComponent"},
}};

// A clip index is never negative.
std::int32_t clip_at(const Fields& f, std::string_view path) { return std::max(read_int_field(f, path), 0); }

// Keeps the lowest eight bits, going through unsigned so that negative values are well defined: -1
// becomes 255 and 256 becomes 0.
std::uint8_t low_byte(std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu); }

// The site's inventory when the reference names a placed entity with a site.
std::optional<std::int64_t> storage_inventory(std::optional<std::uint32_t> ref, const EntityIdMap& entities,
                                              const std::map<game::EntityId, game::Site>& sites) {
    // Three lookups in a row: the saved reference gives an entity, the entity its site, and the
    // site its inventory. A miss at any of them gives no value, and the caller decides whether
    // that fails the action.
    if (!ref) return std::nullopt;
    const auto entity = entities.find(*ref);
    if (entity == entities.end()) return std::nullopt;
    const auto site = sites.find(entity->second);
    if (site == sites.end()) return std::nullopt;
    return static_cast<std::int64_t>(site->second.inventory);
}

std::optional<game::EntityId> required_entity(const Fields& f, const EntityIdMap& entities, std::string_view path) {
    return read_entity_field(f, entities, path);
}

// The template that an Ext names, interned by its resource key.
std::optional<std::uint64_t> ext_template(const ActionReadContext& ctx, const Fields& f, std::string_view path) {
    const std::string* name = read_text_field(ctx.save, f, path);
    // An action without a template name fails here, before anything is looked up among the
    // templates.
    if (name == nullptr) return std::nullopt;
    return intern_template(ctx.interning, resource_path_key(*name));
}

std::optional<std::vector<game::MaterialCount>> goods_at(const ActionReadContext& ctx, const Fields& f,
                                                         std::string_view path) {
    const auto goods = read_goods_list(read_list_field(f, path), ctx.save, [&](std::string_view name) {
        return intern_raw_material(ctx.interning, resource_path_key(name));
    });
    // A list that cannot be read is kept apart from one that is read as empty: the first fails the
    // action, the second gives an action with no goods.
    if (!goods) return std::nullopt;
    std::vector<game::MaterialCount> out;
    out.reserve(goods->size());
    for (const GoodsItem& g : *goods)
        out.emplace_back(static_cast<std::int64_t>(g.material), static_cast<std::int32_t>(g.count));
    return out;
}

std::optional<game::CharacterAction> read_move(const Fields& f) {
    const SaveValue* target = formats::fields_find_path(f, saved_path::kMoveTarget);
    const auto* point = target != nullptr ? std::get_if<std::vector<float>>(target) : nullptr;
    // The target is the one thing a move cannot do without: it must be a list of exactly three
    // floats. Everything read after it has a fallback.
    if (point == nullptr || point->size() != 3) return std::nullopt;
    auto move = std::make_unique<action::MoveTo>();
    move->target = game::Vec3{(*point)[0], (*point)[1], (*point)[2]};
    const SaveValue* path = formats::fields_find_path(f, saved_path::kMovePath);
    // A path that is missing or of another type leaves the move with no cells, which is not a
    // failure.
    if (const auto* cells = path != nullptr ? std::get_if<std::vector<std::uint32_t>>(path) : nullptr) {
        // A longer saved path is cut to its first kMaxMovePath cells; the position is then bounded
        // by what was kept.
        const std::size_t n = std::min(cells->size(), action::kMaxMovePath);
        move->path.reserve(n);
        for (std::size_t i = 0; i < n; ++i) move->path.push_back(static_cast<std::int32_t>((*cells)[i]));
    }
    // The walk indexes its path by this position: one taken as saved would
    // walk past the cells that were kept. -1 (not started) and the path's
    // length (walked to its end) are the bounds a running walk uses itself.
    const auto length = static_cast<std::int32_t>(move->path.size());
    // With 30 cells kept, a saved position of 40 becomes 30 and one of -5 becomes -1.
    move->path_index = std::clamp(read_int_field(f, saved_path::kMovePathIndex), -1, length);
    move->walk_clip = clip_at(f, saved_path::kMoveWalkClip);
    move->stand_clip = clip_at(f, saved_path::kMoveStandClip);
    move->flags = read_int_field(f, saved_path::kMoveFlags);
    move->cost_mode = read_int_field(f, saved_path::kMoveCostMode);
    move->speed_factor = formats::fields_read_f32(f, saved_path::kMoveSpeedFactor, 1.0f);
    move->following = read_bool_field(f, saved_path::kMoveFollowing).value_or(false);
    // A move is loaded with no path pending and not waiting, whatever the save says, since a path
    // request from before the save cannot be answered now.
    move->pending_path.reset();
    move->waiting = false;
    return game::CharacterAction{std::move(move)};
}

// `kind` is the position of the type's name in kActionTypeNames, so the case numbers must keep
// step with the order of that table. `owner` is the saved reference of the acting citizen, used
// only by kind 5. No value from any case costs the citizen its whole stack, so a case gives up
// only where the action would have nothing to work on.
std::optional<game::CharacterAction> read_kind(const ActionReadContext& ctx, std::optional<std::uint32_t> owner,
                                               std::size_t kind, const Fields& f) {
    switch (kind) {
        case 0: return read_move(f);
        case 1:
            return action::PlayAnimation{clip_at(f, saved_path::kPlayClip), formats::fields_read_time(f, saved_path::kPlayDuration),
                                         formats::fields_read_time(f, saved_path::kPlayElapsed)};
        case 2:
            return action::PerformWork{formats::fields_read_f32(f, saved_path::kPerformFacing, 0.0f), clip_at(f, saved_path::kPerformClip),
                                       formats::fields_read_time(f, saved_path::kPerformDuration),
                                       formats::fields_read_time(f, saved_path::kPerformElapsed),
                                       read_bool_field(f, saved_path::kPerformUseTool).value_or(false)};
        case 3: {
            // The type id is read as a signed number and turned back to unsigned, since ids in the
            // upper half of the range are read as negative.
            const auto component = component_code(
                static_cast<std::uint32_t>(read_int_field(f, saved_path::kSendComponentType)));
            if (!component) return std::nullopt;
            game::ComponentMessage m;
            // Kinds 0 and 1 address the acting citizen's own components.
            if (*component > 1) {
                // For other components the receiver must be an entity that was loaded; a message
                // without its receiver fails the action.
                const auto target = read_entity_field(f, ctx.entities, saved_path::kSendEntity);
                if (!target) return std::nullopt;
                m.entity_present = 1;
                m.entity = *target;
            }
            m.message = read_int_field(f, saved_path::kSendMessage);
            m.value_38 = read_int_field(f, saved_path::kSendValue38);
            m.value_3c = read_int_field(f, saved_path::kSendValue3c);
            m.component_type = *component;
            return action::SendComponentMessage{m};
        }
        case 4:
            return action::CompleteRoad{read_int_field(f, saved_path::kRoadCell), low_byte(read_int_field(f, saved_path::kRoadTy)),
                                        low_byte(read_int_field(f, saved_path::kRoadBuilt))};
        case 5: {
            // The source stays -1 when no entity is named or when the named one is the acting
            // citizen itself. Another entity must have a site, whose inventory becomes the source.
            std::int64_t source = -1;
            const auto ref = read_ref(f, saved_path::kConsumeEntity);
            // Both sides are references as saved, so they are compared before either is translated
            // to a loaded entity.
            if (ref && !(owner && *owner == *ref)) {
                const auto inventory = storage_inventory(ref, ctx.entities, ctx.sites);
                if (!inventory) return std::nullopt;
                source = *inventory;
            }
            auto items = goods_at(ctx, f, saved_path::kConsumeItems);
            if (!items) return std::nullopt;
            return action::ConsumeRawMaterial{source, std::move(*items),
                                              read_bool_field(f, saved_path::kConsumeFlag38).value_or(false)};
        }
        case 6: {
            const auto storage = storage_inventory(read_ref(f, saved_path::kPickupStoredStorage), ctx.entities, ctx.sites);
            // Unlike kind 5, there is no fallback here: a missing reference fails just as one that
            // leads to no site does.
            if (!storage) return std::nullopt;
            auto items = read_pickup_stored_items(f, ctx.save, ctx.interning);
            if (!items) return std::nullopt;
            return action::PickupStoredRawMaterial{*storage, std::move(*items),
                                                   read_bool_field(f, saved_path::kPickupStoredFlag40).value_or(false)};
        }
        case 7: return action::ShowTool{read_int_field(f, saved_path::kShowTool)};
        case 8: return action::CompleteTask{read_int_field(f, saved_path::kCompleteWork), read_int_field(f, saved_path::kCompleteParam)};
        case 9: {
            const auto entity = required_entity(f, ctx.entities, saved_path::kAnimateEntity);
            if (!entity) return std::nullopt;
            return action::AnimateNaturalResource{*entity, clip_at(f, saved_path::kAnimateClip),
                                                  read_bool_field(f, saved_path::kAnimateFlag2c).value_or(false)};
        }
        case 10: {
            const auto entity = required_entity(f, ctx.entities, saved_path::kRemoveEntity);
            if (!entity) return std::nullopt;
            return action::RemoveNaturalResource{*entity, read_bool_field(f, saved_path::kRemoveFlag30).value_or(false)};
        }
        case 11: {
            const auto entity = required_entity(f, ctx.entities, saved_path::kPickupEntity);
            if (!entity) return std::nullopt;
            return action::PickupRawMaterial{*entity};
        }
        case 12: {
            const auto index = ext_template(ctx, f, saved_path::kCreateRawTemplate);
            // The template is required, while the workplace below is handed on as read, even when
            // it names no entity.
            if (!index) return std::nullopt;
            return action::CreateRawMaterial{read_int_field(f, saved_path::kCreateRawCell),
                                             read_int_field(f, saved_path::kCreateRawBatch),
                                             formats::fields_read_f32(f, saved_path::kCreateRawFactor, 1.0f), *index,
                                             read_entity_field(f, ctx.entities, saved_path::kCreateRawWorkplace)};
        }
        case 13: {
            // The lodge is named through its HuntComponent object.
            const auto lodge = read_ref(f, saved_path::kHuntLodge);
            if (!lodge) return std::nullopt;
            // Two steps lead to the lodge: the reference finds the component's saved object, and
            // that object's base entity is the one looked up among the loaded entities.
            const auto object = ctx.save.objects.find(*lodge);
            if (object == ctx.save.objects.end()) return std::nullopt;
            const auto entity = read_entity_field(object->second.fields, ctx.entities, saved_path::kBaseEntity);
            if (!entity) return std::nullopt;
            return action::HuntAnimal{*entity, read_bool_field(f, saved_path::kHuntDone).value_or(false)};
        }
        case 14: {
            // The animal is read from the same path as the entity of kind 10.
            const auto entity = required_entity(f, ctx.entities, saved_path::kRemoveEntity);
            if (!entity) return std::nullopt;
            return action::RemoveAnimal{*entity};
        }
        case 15: {
            // As with kind 12, only the template is required; the occupant may be absent.
            const auto index = ext_template(ctx, f, saved_path::kCreateNaturalTemplate);
            if (!index) return std::nullopt;
            return action::CreateNaturalResource{read_int_field(f, saved_path::kCreateNaturalCell), *index,
                                                 read_entity_field(f, ctx.entities, saved_path::kCreateNaturalOccupant)};
        }
        case 16: {
            action::DropOffRawMaterial drop;
            // The reference is tested first because resolve_drop_off_storage gives the same empty
            // answer for no reference and for a broken one. No reference keeps the default
            // storage, while a broken one fails the action.
            if (read_ref(f, saved_path::kDropOffStorage)) {
                const auto storage = resolve_drop_off_storage(f, ctx.entities, ctx.sites);
                if (!storage) return std::nullopt;
                drop.storage = *storage;
            }
            // The material follows the same rule: without a name the default stays, but a name
            // that cannot be interned fails the action.
            if (const std::string* name = read_text_field(ctx.save, f, saved_path::kDropOffMaterial)) {
                const auto material = intern_raw_material(ctx.interning, resource_path_key(*name));
                if (!material) return std::nullopt;
                drop.material = static_cast<std::int64_t>(*material);
            }
            drop.count = read_int_field(f, saved_path::kDropOffCount);
            drop.redirect = read_bool_field(f, saved_path::kDropOffRedirect).value_or(false);
            return drop;
        }
        // Reached only if the table of type names grows beyond the 17 kinds read above.
        default: return std::nullopt;
    }
}

}  // namespace

// Finds the kind whose name has this type id. The ids are computed once, at the first call, and
// stand in the order of kComponentKinds, so an index into one serves for the other. An id outside
// the table gives no value, which in read_kind fails the message.
std::optional<std::uint8_t> component_code(std::uint32_t type_id) {
    static const auto ids = [] {
        std::array<std::uint32_t, kComponentKinds.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = formats::crs_type_id(kComponentKinds[i].name);
        return out;
    }();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == type_id) return kComponentKinds[i].kind;
    return std::nullopt;
}

std::optional<std::vector<game::MaterialCount>> read_pickup_stored_items(const Fields& action, const LoadedSave& save,
                                                                  const LoadInterning& interning) {
    // The empty maps only complete the context: goods_at uses nothing of it but the save and the
    // interning.
    const EntityIdMap no_entities;
    const std::map<game::EntityId, game::Site> no_sites;
    return goods_at(ActionReadContext{save, no_entities, no_sites, interning}, action, saved_path::kPickupStoredItems);
}

std::optional<std::int64_t> resolve_drop_off_storage(const Fields& action, const EntityIdMap& entities,
                                                     const std::map<game::EntityId, game::Site>& sites) {
    // No value can mean either that no storage is named or that the named one has no site; a
    // caller that must tell them apart has to look at the reference itself.
    return storage_inventory(read_ref(action, saved_path::kDropOffStorage), entities, sites);
}

std::optional<game::CharacterAction> read_saved_action(const ActionReadContext& ctx,
                                                       std::optional<std::uint32_t> owner,
                                                       const formats::SavedObject& object) {
    // The place of the type's name in the table becomes the kind for read_kind; a type not listed
    // there cannot be rebuilt.
    const auto it = std::find(kActionTypeNames.begin(), kActionTypeNames.end(), object.type_name);
    if (it == kActionTypeNames.end()) return std::nullopt;
    return read_kind(ctx, owner, static_cast<std::size_t>(it - kActionTypeNames.begin()), object.fields);
}

std::expected<game::ActionStack, std::string> read_action_stack(const ActionReadContext& ctx,
                                                                const Fields& character) {
    // The character's base entity, kept as a saved reference, lets kind 5 recognise its own
    // citizen.
    const auto owner = read_ref(character, saved_path::kBaseEntity);
    // In 32 bits as saved; the largest top wraps to no levels at all.
    const std::int32_t count = core::wrapping_add(read_int_field(character, saved_path::kCharacterStackTop), std::int32_t{1});
    std::vector<game::ActionEntry> entries;
    std::size_t taken = 0;
    for (const Fields& record : read_list_field(character, saved_path::kCharacterStack)) {
        // The saved top is the index of the highest level in use: a top of 2 gives a count of 3,
        // and a top of -1 gives 0 and an empty stack. Records beyond the count are not read.
        if (count <= 0 || taken >= static_cast<std::size_t>(count)) break;
        // A level is counted before it is looked at, so one that is skipped still uses up its
        // place: with a count of 3 and no action in the second record, two entries result and the
        // fourth record stays unread.
        ++taken;
        const auto ref = read_ref(record, "action");
        if (!ref) continue;
        const auto object = ctx.save.objects.find(*ref);
        if (object == ctx.save.objects.end()) continue;
        // The object is claimed before it is read, so a later reference to it is skipped even if
        // the reading fails. Without a set to share, nothing is held back.
        if (ctx.taken != nullptr && !ctx.taken->insert(*ref).second) continue;
        auto action = read_saved_action(ctx, owner, object->second);
        // One action that cannot be rebuilt gives up the whole stack, since the levels around it
        // would otherwise run without the step between them. The error carries its type name for
        // the caller's count.
        if (!action) return std::unexpected(std::string(object->second.type_name));
        // Whether the action had started is stored with the action object, not with the stack's
        // record; a missing flag means it had not.
        const bool started = read_bool_field(object->second.fields, saved_path::kActionStarted).value_or(false);
        entries.push_back(game::ActionEntry{std::move(*action), started});
    }
    // The entries are handed over in their saved order, after the skipped levels have been closed
    // up.
    game::ActionStack stack = game::wrap_loaded_orders(std::move(entries));
    if (const auto ref = read_ref(character, saved_path::kCharacterOnEmpty)) {
        // A reference that leads nowhere, or to an action already claimed, just leaves this part
        // as it is.
        if (const auto object = ctx.save.objects.find(*ref);
            object != ctx.save.objects.end() && (ctx.taken == nullptr || ctx.taken->insert(*ref).second)) {
            auto action = read_saved_action(ctx, owner, object->second);
            // An action that is found but cannot be rebuilt fails the whole result, including the
            // levels already read.
            if (!action) return std::unexpected(std::string(object->second.type_name));
            // This action is entered as not started, and its saved flag is not consulted.
            stack.on_empty.push_back(game::ActionEntry{std::move(*action), false});
        }
    }
    return stack;
}

}  // namespace hm::sim
