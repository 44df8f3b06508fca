// The town's model requests: seven sources in a fixed order (placed
// entities, storage piles, citizens with what they carry, animals, trade
// boats, nomads, the tool preview), collected by key and sorted once.
// Display only: platform maths is fine, nothing here decides the town.
#include "hm/app/view/town_models.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "hm/core/assert.hpp"
#include "hm/core/env.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/gfx/skin/skin.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/transform.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::app {
namespace {

// Collects what the town shows as models into a sorted list of requests, each a model with its
// instances. build_town_models runs the add functions over one Requests object, which merges equal
// models by key, and one ClipSampler, which converts each animation clip once. An instance gets a
// placement matrix and, where one can be found, a pose; an entity whose model cannot be named is
// left out. The view cache is only read during a build, so load_model_resources must have run
// before for carried goods to show.
constexpr std::uint32_t kCarriesGoods = 0xFFFFFFFEu;
// Inclusive: carried_thing accepts tool kinds 0 to 10.
constexpr std::uint32_t kLastToolKind = 10;

formats::PoseTransform to_pose(const core::PoseTransform& t) {
    return {{t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w}, {t.translation.x, t.translation.y, t.translation.z}};
}

std::vector<formats::PoseTransform> to_pose(const std::vector<core::PoseTransform>& pose) {
    std::vector<formats::PoseTransform> out;
    out.reserve(pose.size());
    for (const auto& t : pose) out.push_back(to_pose(t));
    return out;
}

// Clips converted to the animation code's form once per rebuild: the
// entities that play one clip share it.
class ClipSampler {
public:
    // Gives no pose for a missing group, a clip index past the group's animations or an empty
    // sample; the entity is then drawn without one.
    std::optional<std::vector<formats::PoseTransform>> pose(const game::AnimationGroupData* group, std::uint64_t clip,
                                                            game::Micros t, game::Micros step) {
        if (group == nullptr || !group->group || clip >= group->group->animations.size()) return std::nullopt;
        const formats::Animation* animation = &group->group->animations[clip];
        auto found = clips_.find(animation);
        // Only the conversion is shared. Sampling is done on each call, since entities playing one
        // clip can be at different times.
        if (found == clips_.end()) found = clips_.emplace(animation, sim::animation_clip_of(*animation)).first;
        const game::Pose sampled = game::sample_animation_pose(found->second, t, step);
        if (sampled.empty()) return std::nullopt;
        return to_pose(sampled);
    }

private:
    // Keyed by address, so the sampler must not outlive the town's animation groups or see them
    // change. build_town_models makes a new one for each build.
    std::map<const formats::Animation*, game::AnimationClipData> clips_;
};

// A building under demolition shows the material set its destroy component
// names; a template without one has none.
std::optional<std::int32_t> damaged_material_set(const game::SiteTemplate& st) {
    if (st.destroy.kind == game::DestroyKind::NoDestroy) return std::nullopt;
    // May be negative; add_placed_entities raises such a value to 0.
    return st.destroy_values[0];
}

// The nomad table keeps two material names per arriving people's template,
// one for each of its first two variants.
std::optional<std::string> nomad_material(const game::Town& town, std::uint64_t template_index, std::uint64_t variant) {
    const auto found = town.nomad_descriptions.find(template_index);
    if (found == town.nomad_descriptions.end()) return std::nullopt;
    // Any variant other than 0 gets the second name, so the caller has to rule out variants above
    // 1, as add_characters does.
    return variant == 0 ? found->second.reference_b : found->second.reference_c;
}

std::optional<std::vector<formats::PoseTransform>> explicit_pose(const game::CharacterRecord& c) {
    if (c.pose.empty()) return std::nullopt;
    return to_pose(c.pose);
}

// Animals, boats and nomads: only characters of a model with an animation
// group are posed, by their explicit pose, else by their newest layer.
std::optional<std::vector<formats::PoseTransform>> pose_by_model(ClipSampler& clips, const game::Town& town,
                                                                 std::uint64_t template_index, std::uint64_t variant,
                                                                 const game::CharacterRecord& c) {
    const auto group = town.character_animation_groups.find({template_index, variant});
    if (group == town.character_animation_groups.end()) return std::nullopt;
    if (auto pose = explicit_pose(c)) return pose;
    if (c.animations.layers.empty()) return std::nullopt;
    // New layers stand at the front of the list, so front() is the newest.
    const game::AnimationLayer& newest = c.animations.layers.front();
    if (newest.shared) {
        // A shared layer is not sampled here: its pose is kept by the town and looked up by
        // instance. If it is gone the character has no pose, whereas drawn_citizen_pose falls back
        // to the explicit one.
        const game::Pose* p = game::shared_animation_pose(town.shared_animations, newest.instance);
        return p != nullptr ? std::optional(to_pose(*p)) : std::nullopt;
    }
    return clips.pose(group->second.get(), newest.clip, newest.previous, newest.last_step);
}

// A citizen's pose as drawn. The town keeps of a walker's pose only the
// root, the one key its rules read; the limbs are sampled here from the
// newest layer's clip at the time the town's own sample was taken.
std::optional<std::vector<formats::PoseTransform>> drawn_citizen_pose(const game::Town& town, std::size_t citizen,
                                                                const game::CharacterRecord& c) {
    // The reverse preference of pose_by_model: the animation comes first, and the stored pose
    // serves when there is no layer, no set, no such clip or no frames.
    if (c.animations.layers.empty()) return explicit_pose(c);
    const game::AnimationLayer& newest = c.animations.layers.front();
    if (newest.shared) {
        if (const game::Pose* p = game::shared_animation_pose(town.shared_animations, newest.instance)) return to_pose(*p);
        return explicit_pose(c);
    }
    const game::CitizenSet set = game::citizen_animation_set(town, citizen);
    if (!set.present || set.set == nullptr || newest.clip >= set.set->clips.size()) return explicit_pose(c);
    const game::AnimationClipData& clip = set.set->clips[newest.clip];
    if (clip.frames.empty()) return explicit_pose(c);
    // The citizen sets already hold clips in the animation code's form, so no ClipSampler is
    // needed here.
    return to_pose(game::sample_animation_pose(clip, newest.previous, newest.last_step));
}

// Null when the template has no model or the variant is out of range. The pointer leads into the
// town's own template, so it holds as long as that is unchanged.
const std::vector<std::optional<std::string>>* variant_names(const game::EntityTemplate& t, std::uint64_t variant) {
    if (!t.model || variant >= t.model->variants.size()) return nullptr;
    return &t.model->variants[variant].models;
}

// Keeps the requests in a list in order of first use, with a map from key to position in that
// list. Positions rather than pointers are handed out, since the list moves its elements as it
// grows. They hold until sorted() is called.
class Requests {
public:
    // The request of a key, made on first use.
    std::size_t of(const std::string& name, const std::optional<std::string>& material_override, std::uint64_t set) {
        ModelKey key{name, material_override, set};
        // list_.size() is read before the new request is pushed, so it is the position the request
        // is about to take. For a known key the map is left alone and the old position is
        // returned.
        auto [it, made] = index_.try_emplace(std::move(key), list_.size());
        if (made) {
            ModelRequest r;
            r.name = name;
            r.material_override = material_override;
            r.material_set = set;
            list_.push_back(std::move(r));
        }
        return it->second;
    }
    void add(std::size_t request, std::optional<std::vector<formats::PoseTransform>> pose, const gfx::Mat4& m) {
        list_[request].instances.push_back(ModelInstance{std::move(pose), m});
    }
    void add(const std::string& name, const std::optional<std::string>& material_override, std::uint64_t set,
             std::optional<std::vector<formats::PoseTransform>> pose, const gfx::Mat4& m) {
        add(of(name, material_override, set), std::move(pose), m);
    }
    // Callable on an expiring object only, because sorting breaks the positions held in index_ and
    // the list is then moved out.
    std::vector<ModelRequest> sorted() && {
        // Two requests differ in at least one of the three compared parts, so the order does not
        // depend on which was made first. The instances inside a request keep the order in which
        // they were added.
        std::sort(list_.begin(), list_.end(), [](const ModelRequest& a, const ModelRequest& b) {
            if (a.name != b.name) return a.name < b.name;
            if (a.material_set != b.material_set) return a.material_set < b.material_set;
            return a.material_override < b.material_override;  // absent first
        });
        return std::move(list_);
    }

private:
    std::map<ModelKey, std::size_t> index_;
    std::vector<ModelRequest> list_;
};

void add_placed_entities(Requests& out, ClipSampler& clips, const game::Town& town) {
    // The request of each (template, variant, mesh, set) found so far: the
    // key string is built once per combination, not once per entity.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>, std::size_t> seen;
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        const game::PlacedEntity& p = town.placed[i];
        // Exactly 1 is wanted here, whereas the storage piles only turn away 0.
        if (p.alive != 1) continue;
        HM_ASSERT(p.template_index < town.templates.size(), "an active placed entity names a template of the town");
        const game::EntityTemplate& t = town.templates[p.template_index];
        const auto* names = variant_names(t, p.variant);
        // A building's mesh is its construction stage, which the town keeps
        // apart from the mesh of other entities.
        const std::uint64_t mesh = p.stage != game::kNoIndex ? p.stage : p.model;
        // A mesh index past the variant's list, or an entry without a name, draws nothing.
        if (names == nullptr || mesh >= names->size() || !(*names)[mesh]) continue;
        std::uint64_t set = 0;
        if (const auto site = town.sites.find(i);
            site != town.sites.end() && site->second.demolition && site->second.demolition->damaged) {
            HM_ASSERT(site->second.template_index < town.site_templates.size(), "a site names a site template of the town");
            if (const auto d = damaged_material_set(town.site_templates[site->second.template_index])) {
                // Raised to 0 first, because casting -1 to an unsigned 64-bit number would ask for
                // set 18446744073709551615.
                set = static_cast<std::uint64_t>(std::max(*d, 0));
            }
        }
        const auto key = std::make_tuple(p.template_index, p.variant, mesh, set);
        auto found = seen.find(key);
        // The material set is part of the key, so a damaged building does not share the request of
        // an intact one with the same mesh.
        if (found == seen.end()) found = seen.emplace(key, out.of(*(*names)[mesh], std::nullopt, set)).first;
        std::optional<std::vector<formats::PoseTransform>> pose;
        // Without this condition met the pose stays absent and the model is drawn unposed.
        if (p.animation_playing != 0 && p.variant < t.variant_animations.size()) {
            pose = clips.pose(t.variant_animations[p.variant].get(), p.clip, p.time, p.last_step);
        }
        out.add(found->second, std::move(pose),
                instance_matrix(sim::model_matrix_yaw(p.position, {p.scale[0], p.scale[1], p.scale[2]}, p.yaw)));
    }
}

// The fill models of a material: the first variant of the first template
// that is that material and has a model.
const std::vector<std::optional<std::string>>* fill_models(const game::Town& town, std::uint64_t material) {
    static const std::vector<std::optional<std::string>> kNone;
    for (const auto& t : town.templates) {
        if (t.raw_material && *t.raw_material == material && t.model) {
            return t.model->variants.empty() ? &kNone : &t.model->variants[0].models;
        }
    }
    return &kNone;
}

// Truncation toward zero with NaN as 0 and saturation at the ends.
std::int64_t truncate_saturating(double v) {
    // NaN is the one value that does not equal itself.
    if (!(v == v)) return 0;
    // The limits lie just inside the 64-bit range, which ends near 9.22e18, because casting a
    // double beyond that range is undefined.
    if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.0e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// A storage's slots filled in order with the pile models its goods show.
std::vector<const std::optional<std::string>*> fill_slots(const game::Town& town, const game::Inventory& storage,
                                                          std::int64_t slots) {
    static const std::optional<std::string> kNoModel;
    std::vector<const std::optional<std::string>*> filled;
    const auto free = [&] { return static_cast<std::int64_t>(filled.size()) < slots; };
    for (const auto& item : storage.items) {
        if (!free()) break;
        if (item.count == 0) continue;
        const auto& names = *fill_models(town, item.material);
        // A material the town does not list has size 0, which makes f 0 and leaves the item with
        // the single remainder slot.
        const std::int64_t size = item.material < town.raw_materials.size() ? town.raw_materials[item.material].unit_size : 0;
        // In 64-bit integers and double precision: the product of a count
        // and a size from the data never wraps, and a capacity below 2
        // counts as 1, so nothing divides by zero.
        const std::int64_t capacity = storage.capacity >= 2 ? storage.capacity : 1;
        // The item's share of the capacity, in slots. 30 pieces of size 2 in a capacity of 100
        // over 4 slots give 60 / 100 * 4 = 2.4: two full slots and 0.4 of another.
        const double f = static_cast<double>(std::int64_t{item.count} * size) / static_cast<double>(capacity) *
                         static_cast<double>(slots);
        const std::int64_t n = truncate_saturating(f);
        // Full slots show the last model in the list. With no models the slots are still taken, by
        // an empty name, which keeps the items that follow from moving up.
        const auto* last = names.empty() ? &kNoModel : &names.back();
        // Ends at the last free slot, so even a saturated n cannot run long.
        for (std::int64_t k = 0; k < n && free(); ++k) filled.push_back(last);
        if (free()) {
            const auto len = static_cast<std::int64_t>(names.size());
            // The remainder picks a model by its fraction: 0.4 with three models gives 0.4 * 3 =
            // 1.2, so index 1. The clamp keeps rounding inside the list, and for an empty list
            // gives 0, which the next line turns into the empty name.
            const std::int64_t at = std::clamp<std::int64_t>(truncate_saturating((f - static_cast<double>(n)) * static_cast<double>(len)), 0,
                                                             std::max<std::int64_t>(len - 1, 0));
            filled.push_back(at < len ? &names[static_cast<std::size_t>(at)] : &kNoModel);
        }
    }
    return filled;
}

// Turns a row-by-row cell index into the centre of that cell, with the map centred on the origin.
// For width 256, half is 127.5, and cell 257 is column 1, row 1, at (-126.5, -126.5). Width must
// be at least 1, as it divides.
core::Vec3 cell_position(const sim::SimState& sim, std::int32_t width, std::int32_t cell) {
    const float half = static_cast<float>(width / 2) - 0.5f;
    const float x = static_cast<float>(cell % width) - half, y = static_cast<float>(cell / width) - half;
    // Without a terrain the pile stands at height 0.
    const float z = sim.terrain ? terrain::ground_height_below(*sim.terrain, x, y) : 0.0f;
    return {x, y, z};
}

void add_storage_piles(Requests& out, const sim::SimState& sim) {
    const game::Town& town = *sim.town;
    std::vector<std::pair<game::EntityId, std::uint64_t>> pairs;
    // Storages are listed before sites, so an entity that appears in both is shown with its
    // storage's inventory.
    for (const auto& e : town.storages) pairs.emplace_back(e.placed, e.inventory);
    for (const auto& [key, site] : town.sites) pairs.emplace_back(site.entity, site.inventory);
    std::set<game::EntityId> handled;
    // Held to 1 for an empty map, since cell_position divides by it.
    const std::int32_t width = std::max<std::int32_t>(town.town_map.side(), 1);
    for (const auto& [entity, storage] : pairs) {
        HM_ASSERT(entity < town.placed.size(), "a storage pair names a placed entity of the town");
        const game::PlacedEntity& p = town.placed[entity];
        if (p.alive == 0) continue;
        HM_ASSERT(p.template_index < town.templates.size(), "a storage's entity names a template of the town");
        if (!town.templates[p.template_index].storage_display) continue;
        // The insert runs first, so an entity counts as handled even when its inventory index is
        // out of range, and a later pair for it is skipped.
        if (!handled.insert(entity).second || storage >= town.inventories.size()) continue;
        HM_ASSERT(p.w >= 0 && p.h >= 0, "a pile-showing entity has a footprint");
        const std::int64_t slots = std::int64_t{p.w} * p.h;
        const auto filled = fill_slots(town, town.inventories[storage], slots);
        const auto cells = town.storage_display_cells.find(entity);
        if (cells == town.storage_display_cells.end()) continue;
        for (std::size_t i = 0; i < filled.size(); ++i) {
            // Slot i stands on cell i of the entity's display cells. Slots with an empty name and
            // slots beyond the known cells show nothing.
            if (!*filled[i] || i >= cells->second.size()) continue;
            // p.w cannot be 0 here: it would make slots 0 and leave nothing filled to loop over.
            const auto row = static_cast<std::int64_t>(i) / p.w, column = static_cast<std::int64_t>(i) % p.w;
            // Neighbouring piles are turned against each other in a chequered pattern. Slot 5 of a
            // footprint 3 wide is row 1, column 2, an odd sum, so it gets 0 degrees.
            const float yaw = (row + column) % 2 == 0 ? 90.0f : 0.0f;
            out.add(**filled[i], std::nullopt, 0, std::nullopt,
                    instance_matrix(sim::model_matrix_yaw(cell_position(sim, width, cells->second[i]), {1, 1, 1}, yaw)));
        }
    }
}

// The model a citizen holds, if any. What it returns has a name set on either path, which lets
// add_citizens dereference it without a test.
std::optional<CarriedModel> carried_thing(const TownViewCache& cache, const game::CitizenRecord& record) {
    // As an unsigned number, a negative kind becomes a very large one, so apart from the carry
    // marker it fails the range test below.
    const auto kind = static_cast<std::uint32_t>(record.shown_tool);
    if (kind == kCarriesGoods) {
        const game::InventoryItem* most = nullptr;
        for (const auto& item : record.carried) {
            // The strict comparison lets the first of several equal counts win.
            if (most == nullptr || item.count > most->count) most = &item;
        }
        if (most == nullptr) return std::nullopt;
        // The entries come from load_model_resources; a material it has not met, or found no model
        // for, shows nothing in the hand.
        const auto found = cache.carried_goods.find(most->material);
        if (found == cache.carried_goods.end() || !found->second.name) return std::nullopt;
        return found->second;
    }
    if (kind <= kLastToolKind && kind < cache.tool_models.size() && cache.tool_models[kind]) {
        return CarriedModel{cache.tool_models[kind], 1.0f};
    }
    return std::nullopt;
}

// People, motions and records are parallel lists joined by index. A person beyond the end of the
// motions is still drawn, with yaw 0 and no pose, and one beyond the records carries nothing.
void add_citizens(Requests& out, const TownViewCache& cache, const game::Town& town) {
    const auto& motions = town.agents.character_records;
    const auto& records = town.agents.citizen_records;
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        const game::CitizenBase& person = town.citizens[i];
        if (!person.alive) continue;
        // Flips the lowest bit, so sex 0 uses variant 1 and sex 1 uses variant 0.
        const std::uint64_t v = person.sex ^ 1u;
        if (!town.citizen_model || v >= town.citizen_model->variants.size()) continue;
        const auto& names = town.citizen_model->variants[v].models;
        if (names.empty() || !names[0]) continue;
        // Below the adult age the body is drawn at about two thirds of its size.
        const float s = person.age >= town.household.adult_age ? 1.0f : 0.66f;
        const game::CharacterRecord* motion = i < motions.size() ? &motions[i] : nullptr;
        const float yaw = motion != nullptr ? motion->turn.displayed_yaw : 0.0f;
        gfx::Mat4 m = instance_matrix(sim::model_matrix_yaw(person.position, {s, s, s}, yaw));
        // The matrix's last element, 1 in a plain placement, carries the appearance number along
        // with the instance.
        m.m[15] = static_cast<float>(person.appearance);
        std::optional<std::vector<formats::PoseTransform>> pose;
        if (motion != nullptr && v < town.citizen_animations.size() && town.citizen_animations[v]) {
            pose = drawn_citizen_pose(town, i, *motion);
        }
        const auto carried = i < records.size() ? carried_thing(cache, records[i]) : std::nullopt;
        // Needs the skeleton as well as the model, because the tool bone's place is worked out
        // from it.
        if (carried && v < cache.attachments.size() && cache.attachments[v].skeleton) {
            const Attachment& a = cache.attachments[v];
            const auto& bones = *a.skeleton;
            std::vector<formats::PoseTransform> local;
            // The pose is usable only with one transform per bone. Otherwise the skeleton's stored
            // local transforms stand in for it, so the item is still held at the rest position.
            if (pose && pose->size() == bones.size()) {
                // Copied, not moved, as the body needs its pose intact at the end of the loop.
                local = *pose;
            } else {
                local.reserve(bones.size());
                for (const auto& b : bones) local.push_back(formats::pose_from_stored(b.local_rotation, b.local_translation));
            }
            if (!local.empty()) {
                // The root's own transform is cleared for the item, so the bone is placed from the
                // body matrix alone. The body's pose keeps its root.
                local[0] = formats::PoseTransform{};
                const auto world = formats::pose_bind_transforms(bones, local);
                HM_ASSERT(a.tool_bone < world.size(), "the attachment bone lies in its skeleton");
                gfx::Mat4 placed = m;
                // Put back to 1 before multiplying, or the appearance number would be carried into
                // the item's matrix.
                placed.m[15] = 1.0f;
                gfx::Mat4 scale = gfx::Mat4::identity();
                scale.m[0] = scale.m[5] = scale.m[10] = carried->scale;
                // Read from the right: the item is scaled, moved to the tool bone, then placed
                // with the body. A child's 0.66 therefore shrinks the carried item too.
                out.add(*carried->name, std::nullopt, 0, std::nullopt,
                        placed * gfx::pose_matrix(world[a.tool_bone]) * scale);
            }
        }
        // Comes last because it moves the pose away, which the carried item above still reads.
        out.add(*names[0], std::nullopt, 0, std::move(pose), m);
    }
}

void add_characters(Requests& out, ClipSampler& clips, const game::Town& town) {
    const auto& store = town.characters;
    for (const auto& [id, animal] : store.animals) {
        // Removed animals can still be in the store and are passed over here.
        if (animal.removed) continue;
        HM_ASSERT(animal.template_index < town.templates.size(), "an animal names a template of the town");
        const auto* names = variant_names(town.templates[animal.template_index], animal.variant);
        if (names == nullptr || animal.model >= names->size() || !(*names)[animal.model]) continue;
        const auto& c = animal.character;
        out.add(*(*names)[animal.model], std::nullopt, 0, pose_by_model(clips, town, animal.template_index, animal.variant, c),
                instance_matrix(sim::model_matrix_yaw(c.position, {animal.size, animal.size, animal.size}, c.turn.displayed_yaw)));
    }
    for (const auto& [entity, boat] : store.boats) {
        HM_ASSERT(boat.template_index < town.templates.size(), "a boat names a template of the town");
        const auto& t = town.templates[boat.template_index];
        if (!t.model) continue;
        std::uint64_t variant = 0, mesh = 0;
        // A boat takes variant and mesh from the placed entity with its id. Without one, both stay
        // 0.
        if (entity < town.placed.size()) {
            variant = town.placed[entity].variant;
            mesh = town.placed[entity].model;
        }
        const auto* names = variant_names(t, variant);
        if (names == nullptr || names->empty()) continue;
        // An out-of-range mesh falls back to the first one, where an animal in the same case is
        // not drawn.
        const auto& name = mesh < names->size() ? (*names)[mesh] : (*names)[0];
        if (!name) continue;
        const auto& c = boat.character;
        out.add(*name, std::nullopt, 0, pose_by_model(clips, town, boat.template_index, variant, c),
                instance_matrix(sim::model_matrix_yaw(c.position, {1, 1, 1}, c.turn.displayed_yaw)));
    }
    for (const auto& [id, nomad] : store.nomads) {
        HM_ASSERT(nomad.template_index < town.templates.size(), "a nomad names a template of the town");
        const auto* names = variant_names(town.templates[nomad.template_index], nomad.variant);
        if (names == nullptr || names->empty() || !(*names)[0]) continue;
        std::optional<std::string> material;
        // nomad_material knows two variants only; a nomad of a higher one goes without a material
        // override.
        if (nomad.variant <= 1) material = nomad_material(town, nomad.template_index, nomad.variant);
        const auto& c = nomad.character;
        out.add(*(*names)[0], material, 0, pose_by_model(clips, town, nomad.template_index, nomad.variant, c),
                instance_matrix(sim::model_matrix_yaw(c.position, {1, 1, 1}, c.turn.displayed_yaw)));
    }
}

}  // namespace

// Looks for the first bone named "tool" and keeps the whole skeleton with that bone's index.
// Without such a bone the skeleton is not set, and add_citizens then draws no carried item for
// that variant.
Attachment attachment_of_mesh(const formats::GraphicsMesh& mesh) {
    Attachment a;
    for (std::size_t i = 0; i < mesh.bones.size(); ++i) {
        if (mesh.bones[i].name == "tool") {
            a.skeleton = mesh.bones;
            a.tool_bone = i;
            break;
        }
    }
    return a;
}

// Replaces each ":resource" in the text: "wood:resource" with ":model" gives "wood:model". The
// search goes on behind the match in the source text, so the inserted text is not searched again.
std::string replace_resource_suffix(std::string_view text, std::string_view replacement) {
    constexpr std::string_view kSuffix = ":resource";
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(kSuffix, at)) != std::string_view::npos; at = found + kSuffix.size()) {
        out.append(text.substr(at, found - at));
        out.append(replacement);
    }
    // The rest after the last match, or the whole text if there was none.
    out.append(text.substr(at));
    return out;
}

gfx::Mat4 instance_matrix(const sim::Mat4& placement) {
    gfx::Mat4 m;
    // Copied column by column, which keeps the translation in the last column.
    for (int c = 0; c < 4; ++c) {
        const auto& column = placement[static_cast<std::size_t>(c)];
        m.set_col(c, {column[0], column[1], column[2], column[3]});
    }
    return m;
}

// Fills the cache's model names for goods that citizens carry now. It has to be called again when
// new materials may be in hand, as build_town_models cannot add to the cache.
void load_model_resources(TownViewCache& cache, const sim::SimState& sim, const formats::ResourceIndex& index) {
    if (!sim.town) return;
    const game::Town& town = *sim.town;
    for (const auto& record : town.agents.citizen_records) {
        for (const auto& item : record.carried) {
            // Entries are kept by material index, so the cache fits only a town whose material
            // list keeps its order.
            if (cache.carried_goods.contains(item.material)) continue;
            CarriedModel carried;
            if (item.material < town.raw_materials.size()) {
                const std::string key = replace_resource_suffix(town.raw_materials[item.material].key, ":model");
                if (auto bytes = formats::pkg_read_by_key(index, key)) {
                    if (auto description = formats::load_model_description(*bytes);
                        description && !description->variants.empty() && !description->variants[0].meshes.empty()) {
                        carried.name = description->variants[0].meshes[0];
                    }
                }
            }
            // Stored even if no model was found, so a material without one is looked up in the
            // packages once and not again.
            cache.carried_goods.emplace(item.material, std::move(carried));
        }
    }
}

bool town_models_shown() {
    // Read once, on the first call; a later change of the variable has no effect. Only the exact
    // text "0" hides the models, so an unset or empty variable shows them.
    static const bool shown = [] {
        const core::EnvValue env = core::env_var_string("HOLLENMARK_TOWN_MODELS");
        const std::string* text = core::env_text(env);
        return text == nullptr || *text != "0";
    }();
    return shown;
}

std::vector<ModelRequest> build_town_models(const TownViewCache& cache, const sim::SimState& sim,
                                            const std::optional<ToolPreviewModel>& preview) {
    Requests out;
    if (sim.town) {
        const game::Town& town = *sim.town;
        // Lives for this one build, which keeps the clip addresses it uses as keys valid.
        ClipSampler clips;
        add_placed_entities(out, clips, town);
        add_storage_piles(out, sim);
        add_citizens(out, cache, town);
        add_characters(out, clips, town);
    }
    // Outside the town's branch, so a preview shows even without a town. If the town already draws
    // the same model, it joins that request as one more instance.
    if (preview) out.add(preview->name, std::nullopt, 0, std::nullopt, preview->placement);
    return std::move(out).sorted();
}

}  // namespace hm::app
