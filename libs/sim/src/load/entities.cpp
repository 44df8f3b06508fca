// The entity pass of a town load: every saved entity is matched with its
// template and, when it has a place on the map or is a wild animal, herd,
// population or boat, placed and registered with the component scheduler.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/value_lists.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveValue;

namespace {

// Tested in the base flags of the natural resource component: when set, a growth that is still
// running is restored as Persistent, otherwise as Mortal.
constexpr std::uint32_t kGrowthFlag = 1u << 20;
// Tested in the same flags; when set, the entity is restored as dying.
constexpr std::uint32_t kResourceFlag = 1u << 21;
// The display mode that shows an entity at full size whatever its growth. It also stands in for
// templates without growth parameters.
constexpr std::uint8_t kDisplayAsGrown = 2;




// The display values of a growing entity by the template's display mode.
std::array<float, 4> display_values(std::uint8_t mode, float g) {
    if (mode == 0) return {g, g, g, g};
    if (mode == kDisplayAsGrown) return {1.0f, 1.0f, 1.0f, 1.0f};
    // In the remaining modes the first two values reach 1 at a growth of 0.15, while the third
    // follows the growth itself: g = 0.06 gives {0.4, 0.4, 0.06, 1}.
    const float v = std::clamp(g / 0.15f, 0.0f, 1.0f);
    return {v, v, g, 1.0f};
}

}  // namespace

// Takes the saved class at the entity's position in the save's scheduling list, or the template's
// class when the list is shorter than that. Only 0 to 4 and kBucketUnvisited pass. Another value,
// such as 5 or -1, is counted in out_of_range and becomes kBucketUnvisited, so the caller always
// gets a class it can register.
std::int64_t saved_scheduler_class(const LoadedSave& save, std::size_t position, std::uint64_t template_class,
                                   std::uint64_t& out_of_range) {
    std::int64_t c = static_cast<std::int64_t>(template_class);
    if (position < save.scheduling.size())
        c = static_cast<std::int32_t>(save.scheduling[position].scheduler_class);
    if ((c >= 0 && c <= 4) || c == core::kBucketUnvisited) return c;
    ++out_of_range;
    return core::kBucketUnvisited;
}

// Each saved entity is either placed or counted in load.not_restored under its template path. The
// ids written to load.entities are indexes into placed, and load_jobs later resolves its hosts
// through them, so this pass has to come first. The scheduler must hold as many slots as placed on
// entry, because both grow together.
void load_entities(TownLoad& load, const std::vector<game::EntityTemplate>& templates,
                   std::vector<game::PlacedEntity>& placed, core::Scheduler& scheduler, std::int32_t map_size) {
    scheduler.clock = static_cast<std::int64_t>(load.save.scheduler_stamp);
    std::uint64_t odd_classes = 0;
    // The index is taken before push_back, so it is that of the new element. Both branches below
    // call this last: an entity given up earlier has no id in load.entities, and references to it
    // then resolve to nothing.
    const auto place = [&](const SavedEntity& e, game::PlacedEntity entity) {
        const std::uint64_t p = placed.size();
        placed.push_back(std::move(entity));
        // The class is 0 to 4 or 6 here: a broken registration is a fault of ours.
        const auto slot = core::scheduler_add(scheduler, p, static_cast<std::int64_t>(placed.back().bucket));
        HM_ASSERT(slot && *slot == p, "placed entity without its own scheduler slot");
        // If two saved entities share an id, both are placed but references lead to the later one.
        load.entities.insert_or_assign(e.id, p);
    };
    for (const SavedEntity& e : load.saved_entities()) {
        const Fields& f = e.object->fields;
        const std::string* stored = read_text_field(load.save, f, saved_path::kEntityTemplate);
        // An entity without a readable template name goes on as "?", so that it still shows up in
        // the tally as "? (missing)" when that key finds no template.
        const std::string path = stored != nullptr ? *stored : std::string("?");
        const auto index = intern_template(load.interning, resource_path_key(path));
        // The bound is checked as well as the lookup, because the index may come from a table
        // longer than templates and is used to index it just below.
        if (!index || *index >= templates.size()) {
            ++load.not_restored[path + " (missing)"];
            continue;
        }
        const game::EntityTemplate& t = templates[*index];
        const formats::SavedObject* map = load.component(*e.object, "MapComponent");
        const formats::SavedObject* model = load.component(*e.object, "ModelComponent");
        game::PlacedEntity entity;
        entity.template_index = *index;
        // e.position is the entity's place in the saved order, not its place in placed; the two
        // drift apart as soon as one entity is skipped.
        entity.bucket = static_cast<std::uint64_t>(saved_scheduler_class(load.save, e.position, t.bucket, odd_classes));
        if (model != nullptr) entity.position = find_triple(model->fields, saved_path::kModelPosition).value_or(game::Vec3{});

        // Without a map component there is no saved rectangle. The cell is worked out from the
        // model position instead, and only the kinds tested below are kept.
        if (map == nullptr) {
            const bool wildlife = load.component(*e.object, "PopulationComponent") != nullptr ||
                                  load.component(*e.object, "HerdComponent") != nullptr ||
                                  load.component(*e.object, "AnimalComponent") != nullptr ||
                                  load.component(*e.object, "BoatComponent") != nullptr;
            // Nomads walk and tornadoes move over the map without taking cells.
            const bool moving = load.component(*e.object, "NomadComponent") != nullptr ||
                                load.component(*e.object, "TornadoComponent") != nullptr;
            if (!wildlife && !moving) {
                ++load.not_restored[path];
                continue;
            }
            // Model positions are measured from the middle of the map, cells from its corner. On a
            // map of 256, x = -4 gives cell 124, and x = 200 gives 328, which is clamped to 255.
            // The inner max keeps the upper bound from falling below 0 on an empty map, which
            // std::clamp does not allow.
            const float half = static_cast<float>(map_size / 2);
            const auto cell = [&](float v) {
                return std::clamp(core::sat_f32_to_i32(v + half), 0, std::max(map_size - 1, 0));
            };
            entity.x = cell(entity.position.x);
            entity.y = cell(entity.position.y);
            entity.w = 1;
            entity.h = 1;
            // The default is no model. A moving entity gets one only if its saved mesh is present
            // and not negative; for entities on the map a missing mesh means model 0 instead.
            entity.model = game::kNoIndex;
            if (moving && model != nullptr) {
                const std::int32_t variant = read_int_field(model->fields, saved_path::kModelVariant);
                // Negative variants are raised to 0 before the cast, which would otherwise turn -1
                // into a huge unsigned number.
                entity.variant = static_cast<std::uint64_t>(std::max(variant, 0));
                const auto mesh = find_integer(model->fields, saved_path::kModelMesh);
                if (mesh && *mesh >= 0) entity.model = static_cast<std::uint64_t>(*mesh);
            }
            entity.growth_value = 0.0f;
            place(e, std::move(entity));
            continue;
        }

        const Fields& m = map->fields;
        entity.x = read_int_field(m, saved_path::kMapX);
        entity.y = read_int_field(m, saved_path::kMapY);
        entity.w = read_int_field(m, saved_path::kMapW);
        entity.h = read_int_field(m, saved_path::kMapH);
        // Footprints and map queries index the map by this rectangle.
        const std::int64_t size = map_size;
        // The sums are made in 64 bits because x + w can overflow 32: x = 1 with w = 2147483647
        // would wrap to a negative number and pass. A width or height of 0 is accepted, but x and
        // y must still be cells of the map.
        if (entity.x < 0 || entity.y < 0 || entity.w < 0 || entity.h < 0 || entity.x >= size || entity.y >= size ||
            std::int64_t{entity.x} + entity.w > size || std::int64_t{entity.y} + entity.h > size) {
            ++load.not_restored[path + " (outside the map)"];
            continue;
        }
        const formats::SavedObject* natural = load.component(*e.object, "NaturalResourceComponent");
        // Without a natural resource component the flags are 0, which makes the entity not dying
        // and its growth Mortal.
        const std::uint32_t flags =
            natural != nullptr ? static_cast<std::uint32_t>(read_int_field(natural->fields, saved_path::kBaseFlags)) : 0;

        // Full size is the default; it stays when there is no growth component or no growth value
        // in it.
        entity.scale = {1.0f, 1.0f, 1.0f, 1.0f};
        if (const formats::SavedObject* growth = load.component(*e.object, "GrowthComponent")) {
            const Fields& g = growth->fields;
            if (const auto value = find_f32(g, saved_path::kGrowthGrowth)) {
                const std::uint8_t mode = t.growth_params ? t.growth_params->growth_form : kDisplayAsGrown;
                entity.scale = display_values(mode, *value);
                const auto maximum = find_f32(g, saved_path::kGrowthMaximum);
                // The growth runs on only if both its maximum and its timer were saved. With the
                // value alone, the entity is shown at that size but entity.growth keeps its
                // defaults.
                if (maximum && formats::fields_find_path(g, saved_path::kGrowthTimer) != nullptr) {
                    entity.growth.timer = formats::fields_read_time(g, saved_path::kGrowthTimer);
                    entity.growth.maximum = *maximum;
                    // Growth resumes from the saved value, not from zero, so the size shown above
                    // and the growth state agree.
                    entity.growth.initial = *value;
                    entity.growth.growing = 1;
                    entity.growth.changed = 0;
                    entity.growth.state =
                        (flags & kGrowthFlag) != 0 ? game::GrowthKind::Persistent : game::GrowthKind::Mortal;
                }
            }
        }
        if (const formats::SavedObject* spawn = load.component(*e.object, "SpawnComponent")) {
            auto timers = read_spawn_timers(read_list_field(spawn->fields, saved_path::kSpawnTimers));
            // Makes the timers match the template's spawn entries one to one: with two entries, a
            // third saved timer is dropped, and a single saved one is followed by a 0.
            timers.resize(t.spawn_entries.size(), 0);
            entity.spawn_timers = std::move(timers);
        }
        const auto rotation = static_cast<float>(read_int_field(m, saved_path::kMapRotation));
        entity.yaw = rotation;
        // The map rotation counts for templates with a fixed orientation and for entities without
        // a model or a saved yaw; in all other cases the model's yaw replaces it.
        if (!t.fixed_orientation && model != nullptr)
            entity.yaw = find_f32(model->fields, saved_path::kModelYaw).value_or(rotation);
        entity.variant = 0;
        entity.model = 0;
        if (model != nullptr) {
            const std::int32_t variant = read_int_field(model->fields, saved_path::kModelVariant);
            entity.variant = variant >= 1 ? static_cast<std::uint64_t>(variant) : 0;
            const auto mesh = find_integer(model->fields, saved_path::kModelMesh);
            // Three cases: no mesh saved gives model 0, a negative mesh gives kNoIndex, and any
            // other number is the model itself.
            entity.model = !mesh ? 0 : *mesh < 0 ? game::kNoIndex : static_cast<std::uint64_t>(*mesh);
        }
        entity.growth_value = natural != nullptr ? formats::fields_read_f32(natural->fields, saved_path::kNaturalValue28, 1.0f) : 1.0f;
        entity.alive = 1;
        entity.dying = (flags & kResourceFlag) != 0 ? 1 : 0;
        place(e, std::move(entity));
    }
    // The bad classes are counted during the loop and reported once, so a damaged scheduling list
    // gives one warning instead of one for each entity.
    if (odd_classes != 0) {
        const auto& log = HM_LOGGER("hollenmark_sim::town::load");
        HM_LOG(log, warn, "{} entities scheduled as never visited: their class was outside 0 to 4 and 6", odd_classes);
    }
}

}  // namespace hm::sim
