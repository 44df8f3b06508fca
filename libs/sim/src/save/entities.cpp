// What every placed entity carries about itself (its map rectangle, model
// placement, natural value, growth and spawn timers), and the saved map grid.
#include <bit>
#include <cstring>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

std::int32_t rotation_whole_degrees(float degrees) {
    std::int32_t r = core::sat_f32_to_i32(degrees);
    if (r < 0) {
        r %= 360;
        if (r < 0) r += 360;
    }
    return r;
}

std::array<float, 4> yaw_quaternion(float yaw_degrees) {
    const float h = yaw_degrees * 0.5f * 0.017453292f;
    const float s = core::crt_sinf(h);
    const float c = core::crt_cosf(h);
    return {-0.0f * c, -0.0f * s, -s, c};
}

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool stored_f32_bits(const Fields& fields, std::string_view path, float value) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    const auto* f = v != nullptr ? std::get_if<float>(v) : nullptr;
    return f != nullptr && same_bits(*f, value);
}

void save_map_component(Fields& map, const game::PlacedEntity& e, bool natural) {
    formats::fields_write_int(map, saved_path::kMapX, e.x);
    formats::fields_write_int(map, saved_path::kMapY, e.y);
    formats::fields_write_int(map, saved_path::kMapW, e.w);
    formats::fields_write_int(map, saved_path::kMapH, e.h);
    // A natural resource's orientation stays as the save has it.
    if (!natural) formats::fields_write_int(map, saved_path::kMapRotation, rotation_whole_degrees(e.yaw));
}

void save_model_component(Fields& model, const game::PlacedEntity& e, const game::EntityTemplate* tmpl,
                          bool loaded_from_this_object) {
    const std::vector<float> position{e.position.x, e.position.y, e.position.z};
    bool position_unchanged = false;
    if (const SaveValue* v = formats::fields_find_path(model, saved_path::kModelPosition)) {
        if (const auto* stored = std::get_if<std::vector<float>>(v)) {
            // Float comparison: NaN is never equal, so a NaN position is rewritten.
            position_unchanged = stored->size() == 3 && (*stored)[0] == position[0] && (*stored)[1] == position[1] &&
                                 (*stored)[2] == position[2];
        }
    }
    if (!position_unchanged) formats::fields_replace(model, saved_path::kModelPosition, position);

    if (tmpl != nullptr && tmpl->fixed_orientation) {
        formats::fields_replace(model, saved_path::kModelRotation, std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f});
        formats::fields_write_f32(model, saved_path::kModelYaw, 0.0f);
    } else {
        const float yaw = e.yaw;
        const auto q = yaw_quaternion(yaw);
        const bool yaw_kept = stored_f32_bits(model, saved_path::kModelYaw, yaw);
        // An entity loaded from this object and not moved keeps its stored
        // rotation bits, even where they differ from the computed ones.
        bool keep = position_unchanged && loaded_from_this_object && yaw_kept;
        if (!keep && yaw_kept) {
            const SaveValue* v = formats::fields_find_path(model, saved_path::kModelRotation);
            const auto* stored = v != nullptr ? std::get_if<std::vector<float>>(v) : nullptr;
            keep = stored != nullptr && stored->size() == 4 && std::memcmp(stored->data(), q.data(), 16) == 0;
        }
        if (!keep) {
            formats::fields_write_f32(model, saved_path::kModelYaw, yaw);
            formats::fields_replace(model, saved_path::kModelRotation, std::vector<float>(q.begin(), q.end()));
        }
    }
    formats::fields_write_int(model, saved_path::kModelVariant, static_cast<std::int32_t>(e.variant));
    formats::fields_write_int(model, saved_path::kModelMesh, static_cast<std::int32_t>(e.model));
}

void save_natural_component(Fields& natural, const game::PlacedEntity& e) {
    formats::fields_write_f32(natural, saved_path::kNaturalValue28, e.growth_value);
    constexpr std::uint32_t kResourceBit = 0x200000u;
    SaveValue* flags = formats::fields_get_path(natural, saved_path::kBaseFlags);
    if (flags == nullptr) return;
    const auto read = formats::read_int_value(*flags);
    std::uint32_t value = static_cast<std::uint32_t>(read.value_or(0)) & ~kResourceBit;
    // Narrower kinds cannot hold bit 21: they only lose it.
    const auto kind = formats::save_kind(*flags);
    const bool wide = kind == formats::SaveKind::I32 || kind == formats::SaveKind::U32 ||
                      kind == formats::SaveKind::Ext;
    if (wide && e.dying != 0) value |= kResourceBit;
    formats::fields_write_int(natural, saved_path::kBaseFlags, static_cast<std::int32_t>(value));
}

void save_growth_component(Fields& growth, const game::PlacedEntity& e) {
    if (e.growth.state == game::GrowthKind::None) return;
    formats::fields_write_f32(growth, saved_path::kGrowthGrowth, e.growth.initial);
    formats::fields_write_f32(growth, saved_path::kGrowthMaximum, e.growth.maximum);
    formats::fields_write_time(growth, saved_path::kGrowthTimer, e.growth.timer);
}

void save_spawn_component(Fields& spawn, const game::PlacedEntity& e) {
    if (!e.spawn_timers) return;
    SaveValue* v = formats::fields_get_path(spawn, saved_path::kSpawnTimers);
    auto* list = v != nullptr ? std::get_if<SaveList>(v) : nullptr;
    if (list == nullptr) return;
    const auto& timers = *e.spawn_timers;
    // Blocks that stay keep their other fields; new ones hold only the timer.
    list->items.resize(timers.size(), Fields{{"timer", std::int64_t{0}}});
    for (std::size_t i = 0; i < timers.size(); ++i) formats::fields_write_time(list->items[i], "timer", timers[i]);
}

}  // namespace

void save_placed_entities(SaveContext& ctx, const std::map<std::uint32_t, std::size_t>& positions) {
    const auto& placed = ctx.town.placed;
    for (std::size_t i = 0; i < placed.size() && i < ctx.entities.size(); ++i) {
        const auto id = ctx.entities[i];
        if (!id) continue;
        const game::PlacedEntity& e = placed[i];
        if (const auto p = positions.find(*id); p != positions.end() && p->second < ctx.save.scheduling.size()) {
            ctx.save.scheduling[p->second].scheduler_class = static_cast<std::uint32_t>(e.bucket);
        }
        const auto natural = find_component_object(ctx, *id, "NaturalResourceComponent");
        // A pile's good need not list a map: made here, so that the pile's
        // heading is written the same whether the pile was saved before.
        const auto map = ctx.town.piles.contains(i) ? ensure_component(ctx, *id, "MapComponent")
                                                    : find_component_object(ctx, *id, "MapComponent");
        if (map) {
            if (Fields* f = object_fields(ctx.save, *map)) save_map_component(*f, e, natural.has_value());
        }
        const bool character = ctx.town.characters.animals.contains(i) || ctx.town.characters.boats.contains(i);
        // A building or a pile holds its place and heading in its model.
        if (!character && map) ensure_component(ctx, *id, "ModelComponent");
        if (const auto model = find_component_object(ctx, *id, "ModelComponent"); model && !character) {
            const game::EntityTemplate* tmpl =
                e.template_index < ctx.town.templates.size() ? &ctx.town.templates[e.template_index] : nullptr;
            const bool loaded_here = ctx.link != nullptr && i < ctx.link->entity_objects.size() &&
                                     ctx.link->entity_objects[i] == id;
            if (Fields* f = object_fields(ctx.save, *model)) save_model_component(*f, e, tmpl, loaded_here);
        }
        if (natural) {
            if (Fields* f = object_fields(ctx.save, *natural)) save_natural_component(*f, e);
        }
        if (const auto growth = find_component_object(ctx, *id, "GrowthComponent")) {
            if (Fields* f = object_fields(ctx.save, *growth)) save_growth_component(*f, e);
        }
        if (const auto spawn = find_component_object(ctx, *id, "SpawnComponent")) {
            if (Fields* f = object_fields(ctx.save, *spawn)) save_spawn_component(*f, e);
        }
    }
}

namespace {

// A cell's reference from a map layer: empty writes "no reference", an
// entity with an object writes it, anything else leaves the saved one.
void put_cell_ref(SavePtr& ref, const game::CellEntity& cell, const ObjectTable& entities) {
    if (cell.set == 0) {
        ref = SavePtr{};
    } else if (const auto id = table_object(entities, cell.entity)) {
        ref = SavePtr{id};
    }
}

void put_byte(std::uint32_t& word, int shift, std::uint8_t value) {
    word = (word & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
}

}  // namespace

void save_map_grid(SaveContext& ctx) {
    // A saved cell's six bytes are floor, kind, road and road data (the bytes
    // of `word_2`, lowest first), then two bytes in `short_2`. The saved floor
    // count is the count of free footprint parts over the cell: the holds
    // that placements add for their free cells (`clearance`). The town map
    // keeps no layer for the two bytes of `short_2`, for the cell records
    // (`value`, `byte`, `short_1`) or for the nine map values: they keep what
    // the base save holds. The template of the cell is never written.
    const game::TownMap& map = ctx.town.town_map;
    // A damaged base save may hold more cells than the town's layers: each
    // layer writes only the cells it has.
    for (std::size_t i = 0; i < ctx.save.spawners.size(); ++i) {
        formats::SpawnerEntry& cell = ctx.save.spawners[i];
        if (i < map.occupancy.size()) put_cell_ref(cell.a, map.occupancy[i], ctx.entities);
        if (i < map.ground_cells.size()) put_cell_ref(cell.b, map.ground_cells[i], ctx.entities);
        if (i < map.clearance.size()) put_byte(cell.word_2, 0, map.clearance[i]);
        if (i < map.cell_types.size()) put_byte(cell.word_2, 8, map.cell_types[i]);
        if (i < map.road_types.size()) put_byte(cell.word_2, 16, map.road_types[i]);
        if (i < map.road_variants.size()) put_byte(cell.word_2, 24, map.road_variants[i]);
    }
}

}  // namespace hm::sim
