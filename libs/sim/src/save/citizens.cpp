// Citizens into the save: their CitizenComponent, the ring links between the
// members of a citizen's ring, their entity's model, character, AI, carried
// goods and status icon, and their action stacks; the town's citizen list;
// homes with their families and service buildings with their visitors.
#include "hm/core/crt.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

// Rebuilds the model's list of clip states from the character's layers. All states share one
// animation value: the one in the first saved state if there is one, else the given reference.
// With neither, the model is left as it was.
void save_model_animations(Fields& model, const game::CharacterRecord& character, bool has_animation,
                           std::uint32_t animation) {
    // Held as a copy rather than a pointer, because the writes further down change the model it
    // was found in.
    std::optional<SaveValue> copy;
    if (const SaveValue* v = formats::fields_find_path(model, saved_path::kModelAnimations)) {
        const auto* list = std::get_if<SaveList>(v);
        if (list != nullptr && !list->items.empty()) {
            // Only the first saved state is searched, and the first `animation` field in it is
            // taken.
            for (const formats::SaveField& f : list->items.front()) {
                if (f.name == "animation") {
                    copy = f.value;
                    break;
                }
            }
        }
    }
    SaveValue value;
    if (copy) {
        value = *copy;
    } else if (has_animation) {
        value = SaveExt{animation};
    } else {
        return;
    }
    const auto& layers = character.animations.layers;
    // The flag is raised only when a model without a saved animation now gains layers. It is not
    // cleared here, and a model that already had an animation keeps its stored flag.
    if (!copy && !layers.empty()) formats::fields_write_flag(model, saved_path::kModelAnimating, true);
    SaveList clips;
    clips.items.reserve(layers.size());
    for (const game::AnimationLayer& layer : layers) clips.items.push_back(build_clip_state_fields(value, layer));
    // The list is replaced whole, so a character without layers ends up with an empty one and no
    // old state lingers.
    formats::fields_replace(model, saved_path::kModelAnimations, std::move(clips));
}

namespace {

// The yaw of a character in degrees: the heading it shows.
float character_yaw(const game::CharacterRecord& c) { return c.turn.displayed_yaw; }

// Yaw and rotation are written together or not at all. When the stored yaw already equals the new
// one, both stay as saved, so the rotation is not recomputed with slightly different rounding;
// `always` forces the write.
void save_character_yaw(Fields& model, float yaw, bool always = false) {
    const SaveValue* v = formats::fields_find_path(model, saved_path::kModelYaw);
    const auto* stored = v != nullptr ? std::get_if<float>(v) : nullptr;
    if (!always && stored != nullptr && *stored == yaw) return;
    // Degrees to radians, then halved, as a quaternion needs the half angle. A yaw of 90 gives
    // about 0.7854 and so the rotation (0, 0, -0.7071, 0.7071). The minus on z matches the flipped
    // signs in build_pose_fields.
    const float h = yaw * 0.017453292f * 0.5f;
    formats::fields_write_f32(model, saved_path::kModelYaw, yaw);
    formats::fields_replace(model, saved_path::kModelRotation,
                            std::vector<float>{0.0f, 0.0f, -core::crt_sinf(h), core::crt_cosf(h)});
}

// Covers the movement values only. Position and yaw belong to the model, and the actions go
// through write_action_stack.
void save_character_component(Fields& fields, const game::CharacterRecord& c) {
    formats::fields_replace(fields, saved_path::kCharacterDirection, std::vector<float>{c.direction.x, c.direction.y, c.direction.z});
    formats::fields_write_f32(fields, saved_path::kCharacterTargetHeading, c.target_heading);
    formats::fields_write_f32(fields, saved_path::kCharacterSpeed, c.speed);
    formats::fields_write_flag(fields, saved_path::kCharacterFlag28, c.flag_28 != 0);
}

std::vector<float> position_of(const game::CharacterRecord& c) { return {c.position.x, c.position.y, c.position.z}; }

}  // namespace

// Saves a character from its entity alone; citizens take a path of their own in save_citizen. A
// missing model is passed over, but without a CharacterComponent the action stack is not written
// either.
void save_character_entity(SaveContext& ctx, std::uint32_t entity, const game::CharacterRecord& character,
                           std::uint64_t variant, std::optional<std::uint64_t> mesh, bool has_animation,
                           std::uint32_t animation, bool turn_always) {
    if (const auto model = find_component_object(ctx, entity, "ModelComponent")) {
        if (Fields* f = object_fields(ctx.save, *model)) {
            formats::fields_replace(*f, saved_path::kModelPosition, position_of(character));
            save_model_animations(*f, character, has_animation, animation);
            save_character_yaw(*f, character_yaw(character), turn_always);
            // Variant and mesh go together: without a mesh both stay as saved, and `variant` is
            // ignored.
            if (mesh) {
                formats::fields_write_int(*f, saved_path::kModelVariant, static_cast<std::int32_t>(variant));
                formats::fields_write_int(*f, saved_path::kModelMesh, static_cast<std::int32_t>(*mesh));
            }
        }
    }
    const auto component = find_component_object(ctx, entity, "CharacterComponent");
    if (!component) return;
    if (Fields* f = object_fields(ctx.save, *component)) save_character_component(*f, character);
    // The first reference is empty because there is no citizen object behind this character;
    // save_citizen passes its own there.
    write_action_stack(ctx, CharacterSaveRefs{SavePtr{}, entity, component}, character.actions);
}

namespace {

// Goes from building to entity object to its AttendanceComponent. The result is empty as soon as
// one step finds nothing, which the caller stores as an empty SavePtr.
std::optional<std::uint32_t> attendance_object(SaveContext& ctx, std::optional<game::EntityId> building) {
    const auto entity = table_object(ctx.entities, building);
    return entity ? find_component_object(ctx, *entity, "AttendanceComponent") : std::nullopt;
}

// A missing or out-of-range profession gives -1 and requests no reference. A real id is cast to
// signed because the field is written as an integer.
std::int32_t profession_ref(SaveContext& ctx, std::optional<std::uint64_t> profession) {
    const auto& professions = ctx.town.profession_settings.professions;
    if (!profession || *profession >= professions.size()) return -1;
    return static_cast<std::int32_t>(save_resource_ref(ctx.lookup, ctx.save, professions[*profession].key));
}

// Expects k to be inside both citizen lists and ctx.citizens[k] to hold an object, which
// save_citizens checks before the call. Resource references come first, then the citizen's own
// fields, the ring links, and last the components of its entity.
void save_citizen(SaveContext& ctx, std::size_t k, std::span<const std::string> disease_names) {
    const game::Town& town = ctx.town;
    const auto& agents = town.agents;
    // Every citizen has its records (an invariant of the town); one that does
    // not is passed over rather than read past its list.
    if (k >= agents.citizen_records.size() || k >= agents.character_records.size() || k >= agents.ai_records.size())
        return;
    const game::CitizenBase& base = town.citizens[k];
    const game::CitizenRecord& record = agents.citizen_records[k];
    const game::CharacterRecord& character = agents.character_records[k];
    const game::CitizenAIComponent& ai = agents.ai_records[k];
    const std::uint32_t object = *ctx.citizens[k];

    // Resource ids first, in this order, so that a save hands out new ids in
    // the same order whether or not the object exists.
    const bool has_profession = record.profession < town.profession_settings.professions.size();
    const std::int32_t profession = has_profession ? profession_ref(ctx, record.profession) : -1;
    const std::int32_t accident = profession_ref(ctx, record.accident);
    std::vector<std::uint32_t> foods = build_food_list(record.foods, town, ctx.save, ctx.lookup);
    std::int32_t disease = -1;
    // A disease without a name in the list is saved as -1, the same as no disease.
    if (record.disease && *record.disease < disease_names.size()) {
        disease = static_cast<std::int32_t>(save_resource_ref(ctx.lookup, ctx.save, disease_names[*record.disease]));
    }
    const auto school = attendance_object(ctx, record.school);
    const auto doctor = attendance_object(ctx, record.doctor);
    const auto priest = attendance_object(ctx, record.priest);
    const std::vector<game::CitizenIndex>& ring = record.children;
    // Built here, ahead of the early returns, so its references are handed out even when the
    // entity turns out to have no storage.
    std::vector<Fields> carried = build_carried_goods_list(record.carried, town, ctx.save, ctx.lookup);

    Fields* fields = object_fields(ctx.save, object);
    if (fields == nullptr) return;
    Fields& f = *fields;
    formats::fields_replace(f, saved_path::kCitizenName, base.name);
    formats::fields_write_int(f, saved_path::kCitizenSex, base.sex);
    formats::fields_write_f32(f, saved_path::kCitizenAge, base.age);
    formats::fields_write_f32(f, saved_path::kCitizenLifespan, base.lifespan);
    formats::fields_write_int(f, saved_path::kCitizenAppearance, base.appearance);
    formats::fields_write_int(f, saved_path::kCitizenEducation, base.education);
    formats::fields_write_f32(f, saved_path::kCitizenHunger, record.hunger);
    formats::fields_write_f32(f, saved_path::kCitizenCold, record.cold);
    formats::fields_write_f32(f, saved_path::kCitizenReproduction, record.reproduction);
    formats::fields_write_f32(f, saved_path::kCitizenHealth, record.health);
    formats::fields_write_int(f, saved_path::kCitizenHealthEvents, static_cast<std::int32_t>(record.health_events));
    formats::fields_write_time(f, saved_path::kCitizenHealthTimer, record.health_timer);
    formats::fields_write_time(f, saved_path::kCitizenDiseaseClock, record.disease_clock);
    formats::fields_write_int(f, saved_path::kCitizenDisease, disease);
    // One saved clock serves two purposes: the time left of the disease while there is one,
    // otherwise the time left of immunity.
    formats::fields_write_time(f, saved_path::kCitizenDiseaseLeft, record.disease ? record.disease_left : record.immunity_left);
    formats::fields_write_time(f, saved_path::kCitizenSpread, record.spread);
    formats::fields_write_f32(f, saved_path::kCitizenHappiness, record.happiness);
    // The town keeps a citizen's education apart from its flags; the save
    // holds it as one of them, which the loader reads back.
    // The educated mark travels as the schooled bit of the saved flags.
    constexpr std::uint32_t kSchooled = game::bits_of(game::CitizenFlag::Schooled);
    // The bit is cleared and then set from `base.educated` alone. A stale bit in `record.flags`
    // therefore has no effect: if it is set there but the citizen is not educated, it is saved as
    // clear.
    const std::uint32_t citizen_flags = (record.flags & ~kSchooled) | (base.educated ? kSchooled : 0u);
    formats::fields_write_int(f, saved_path::kCitizenFlags, static_cast<std::int32_t>(citizen_flags));
    formats::fields_write_time(f, saved_path::kCitizenHappinessTimer, record.happiness_timer);
    // The count has to be written before the next line moves `foods` away.
    formats::fields_write_int(f, saved_path::kCitizenFoodCount, static_cast<std::int32_t>(foods.size()));
    formats::fields_replace(f, saved_path::kCitizenFoods, std::move(foods));
    if (has_profession) formats::fields_write_int(f, saved_path::kCitizenProfession, profession);
    formats::fields_write_int(f, saved_path::kCitizenToolUses, record.tool_uses);
    formats::fields_write_int(f, saved_path::kCitizenToolStatus, record.tool_status);
    formats::fields_write_int(f, saved_path::kCitizenClothing, record.clothing);
    formats::fields_write_time(f, saved_path::kCitizenClothingRemaining, record.clothing_remaining);
    formats::fields_write_int(f, saved_path::kCitizenClothingStatus, record.clothing_status);
    formats::fields_write_int(f, saved_path::kCitizenSupplyActivity, record.supply_activity);
    formats::fields_write_int(f, saved_path::kCitizenJob, record.job);
    formats::fields_replace(f, saved_path::kCitizenHome, table_ref(ctx.entities, record.home));
    formats::fields_write_int(f, saved_path::kCitizenHomeSlot, record.home_slot);
    formats::fields_replace(f, saved_path::kCitizenSpouse, table_ref(ctx.citizens, base.spouse));
    formats::fields_replace(f, saved_path::kCitizenGuardian, table_ref(ctx.citizens, base.guardian));
    // The head is the first of the citizen's children; the others are reached from it through the
    // next and previous links written below.
    formats::fields_replace(f, saved_path::kCitizenRingHead,
                            ring.empty() ? SavePtr{} : table_ref(ctx.citizens, ring.front()));
    formats::fields_replace(f, saved_path::kCitizenWorkplace, table_ref(ctx.entities, record.workplace));
    formats::fields_write_int(f, saved_path::kCitizenAccident, accident);
    formats::fields_replace(f, saved_path::kCitizenSchool, SavePtr{school});
    formats::fields_write_time(f, saved_path::kCitizenSchoolTime, record.school_time);
    // Taken from `record.schooled`, which is separate from the bit in the flags that
    // `base.educated` decides.
    formats::fields_write_flag(f, saved_path::kCitizenSchooled, record.schooled);
    formats::fields_replace(f, saved_path::kCitizenDoctor, SavePtr{doctor});
    formats::fields_replace(f, saved_path::kCitizenPriest, SavePtr{priest});

    // The ring's members point at their neighbours in their own objects.
    const std::size_t n = ring.size();
    // Links the children in a circle. With three of them, member 0 gets 1 as next and 2 as
    // previous; a single child points at itself both ways. These writes go to the children's
    // objects, not to this citizen's.
    for (std::size_t m = 0; m < n; ++m) {
        const auto member = table_object(ctx.citizens, ring[m]);
        // A child without an object has nowhere to store links and is skipped, though it still
        // counts as a neighbour when the others are linked.
        if (!member) continue;
        Fields* mf = object_fields(ctx.save, *member);
        if (mf == nullptr) continue;
        formats::fields_replace(*mf, saved_path::kCitizenRingNext, table_ref(ctx.citizens, ring[(m + 1) % n]));
        // Adding n before taking 1 away keeps the unsigned index from wrapping below zero when m
        // is 0.
        formats::fields_replace(*mf, saved_path::kCitizenRingPrev, table_ref(ctx.citizens, ring[(m + n - 1) % n]));
    }

    // The citizen's object names its entity, and everything below hangs on it; without one, the
    // fields and ring links written so far are all that is saved.
    const auto entity = formats::fields_get_ptr(*object_fields(ctx.save, object), saved_path::kBaseEntity);
    if (!entity) return;
    const auto character_component = find_component_object(ctx, *entity, "CharacterComponent");
    // The status icon and AI components are ensured, while the character component is only looked
    // up and may be missing.
    const auto status = ensure_component(ctx, *entity, "StatusIconComponent");
    ensure_component(ctx, *entity, "CitizenAIComponent");
    // Fetched anew after the ensure_component calls, so that no field pointer from before them is
    // relied on.
    Fields& again = *object_fields(ctx.save, object);
    formats::fields_replace(again, saved_path::kCitizenCharacter, SavePtr{character_component});
    formats::fields_replace(again, saved_path::kCitizenStatusIcon, SavePtr{status});

    // A citizen's model variant is its sex with the lowest bit turned over.
    const std::uint64_t variant = static_cast<std::uint64_t>(base.sex ^ 1u);
    bool has_animation = false;
    std::uint32_t animation = 0;
    // The tests run in this order for a reason: the index must be in range before the entry is
    // read, and the entry present before its animation set is.
    if (variant < town.shared_characters.size() && town.shared_characters[variant] &&
        !town.shared_characters[variant]->animation_set.empty()) {
        has_animation = true;
        animation = save_resource_ref(ctx.lookup, ctx.save, town.shared_characters[variant]->animation_set);
    }
    // Unlike save_character_entity, this writes the variant every time and leaves the mesh as
    // saved. The yaw is written only if it changed.
    if (const auto model = find_component_object(ctx, *entity, "ModelComponent")) {
        if (Fields* mf = object_fields(ctx.save, *model)) {
            formats::fields_replace(*mf, saved_path::kModelPosition, position_of(character));
            formats::fields_write_int(*mf, saved_path::kModelVariant, static_cast<std::int32_t>(variant));
            save_model_animations(*mf, character, has_animation, animation);
            save_character_yaw(*mf, character_yaw(character));
        }
    }
    if (character_component) {
        if (Fields* cf = object_fields(ctx.save, *character_component)) save_character_component(*cf, character);
    }
    if (const auto ai_object = find_component_object(ctx, *entity, "CitizenAIComponent")) {
        if (Fields* af = object_fields(ctx.save, *ai_object)) {
            formats::fields_write_int(*af, saved_path::kAiCurrentActivity, static_cast<std::int32_t>(ai.current_goal));
            // An empty queue is saved as -1.
            formats::fields_write_int(*af, saved_path::kAiQueuedActivity,
                                      ai.queued_goal ? static_cast<std::int32_t>(*ai.queued_goal) : -1);
            // In place: a stored list keeps its length, longer or shorter.
            if (SaveValue* v = formats::fields_get_path(*af, saved_path::kAiCooldowns)) {
                if (auto* cooldowns = std::get_if<std::vector<std::int64_t>>(v)) {
                    // Only the shared part is copied. With 5 stored and 8 in the town, the first 5
                    // are written; with 8 stored and 5 in the town, the last 3 keep their saved
                    // values.
                    const std::size_t m = std::min(cooldowns->size(), ai.cooldowns.size());
                    for (std::size_t i = 0; i < m; ++i) (*cooldowns)[i] = ai.cooldowns[i];
                }
            }
            formats::fields_write_flag(*af, saved_path::kAiUrgentEating, ai.urgent_eating);
            formats::fields_write_flag(*af, saved_path::kAiUrgentWarming, ai.urgent_warming);
            formats::fields_write_time(*af, saved_path::kAiSinceLoiter, ai.since_loiter);
            formats::fields_write_time(*af, saved_path::kAiCarryingTime, ai.carrying_time);
        }
    }
    if (const auto storage = find_component_object(ctx, *entity, "StorageComponent")) {
        if (Fields* sf = object_fields(ctx.save, *storage)) {
            // The carried goods replace the stored items whole, so goods no longer carried
            // disappear from the save.
            formats::fields_replace(*sf, saved_path::kStorageItems, SaveList{std::move(carried)});
            formats::fields_write_int(*sf, saved_path::kStorageCapacity, record.capacity);
            // The town keeps no accepted-goods word for carried goods:
            // `storage.accepts` stays as saved.
        }
    }
    if (status) {
        if (Fields* sf = object_fields(ctx.save, *status)) {
            formats::fields_write_int(*sf, saved_path::kStatusBits, static_cast<std::int32_t>(record.status_bits));
        }
    }
    // Comes last, and only with a character component, since the action stack is given that
    // component along with the citizen's object and entity.
    if (character_component) {
        write_action_stack(ctx, CharacterSaveRefs{SavePtr{object}, *entity, character_component}, character.actions);
    }
}

}  // namespace

// Stops at the shorter of the two lists and skips citizens without an object. The check here is
// what allows save_citizen to read ctx.citizens[k] without asking.
void save_citizens(SaveContext& ctx, std::span<const std::string> disease_names) {
    for (std::size_t k = 0; k < ctx.town.citizens.size() && k < ctx.citizens.size(); ++k) {
        if (ctx.citizens[k]) save_citizen(ctx, k, disease_names);
    }
}

// Replaces the town's list with the living citizens in the town's own order, so the dead drop out
// even if their objects are still in the save.
void save_town_citizens(SaveContext& ctx) {
    formats::fields_replace(ctx.save.town, saved_path::kTownCitizens,
                            SaveList{build_town_citizen_list(ctx.town.agents.order, ctx.town.citizens, ctx.citizens)});
}

// Residences live in two places in the town, the building records and the sites that carry one.
// Both are gathered first so that a single loop can write them.
void save_residences(SaveContext& ctx) {
    struct Home {
        game::EntityId entity;
        const game::ResidenceRecord* record;
    };
    std::vector<Home> homes;
    // Bound by reference on purpose: the stored pointer must aim at the town's own record, not at
    // a copy that ends with the loop step.
    for (const auto& [entity, record] : ctx.town.building_records) homes.push_back({entity, &record});
    for (const auto& [entity, site] : ctx.town.sites) {
        if (site.residence) homes.push_back({entity, &*site.residence});
    }
    for (const Home& home : homes) {
        const auto object = table_object(ctx.entities, home.entity);
        // A home without an object, component or fields is skipped, and the remaining ones are
        // still saved.
        if (!object) continue;
        const auto residence = find_component_object(ctx, *object, "ResidenceComponent");
        if (!residence) continue;
        Fields* f = object_fields(ctx.save, *residence);
        if (f == nullptr) continue;
        // The families are replaced as a whole, with empty ones kept as empty member lists.
        formats::fields_replace(*f, saved_path::kResidenceFamilies, SaveList{build_family_list(home.record->families, ctx.citizens)});
        formats::fields_write_time(*f, saved_path::kResidenceFuel, home.record->fuel);
    }
}

// Writes only the visitors of each service building; other fields of its AttendanceComponent stay
// as saved, and a building without an object or component is skipped.
void save_attendance(SaveContext& ctx) {
    for (const auto& [entity, attendance] : ctx.town.attendances) {
        const auto object = table_object(ctx.entities, entity);
        if (!object) continue;
        const auto component = find_component_object(ctx, *object, "AttendanceComponent");
        if (!component) continue;
        if (Fields* f = object_fields(ctx.save, *component)) {
            formats::fields_replace(*f, saved_path::kAttendanceVisitors,
                                    SaveList{build_citizen_reference_list(attendance.visitors, ctx.citizens)});
        }
    }
}

}  // namespace hm::sim
