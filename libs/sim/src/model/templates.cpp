// Interning template resources into the town's template list, and the raw
// materials that templates are.
#include "hm/sim/model/templates.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/economy/floor.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/nature.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/template_parts.hpp"

namespace hm::sim {

namespace {

constexpr std::string_view kTemplateLog = "hollenmark_sim::town::templates";

void warn_refused(std::string_view key, std::string_view why) {
    const auto& log = HM_LOGGER(kTemplateLog);
    HM_LOG(log, warn, "{}: {}", key, why);
}

// Scheduler classes a template may name: buckets 0 to 4, or 6 for none.
bool valid_bucket(std::uint32_t bucket) { return bucket <= 4 || bucket == game::kNoBucket; }

// The links a new template still has to intern, in the order they are
// interned: the natural resource, the fruit, then the spawned children.
struct PendingLinks {
    std::uint64_t owner = 0;
    std::optional<std::string> natural;
    std::optional<std::string> fruit;
    std::vector<formats::SpawnEntry> spawns;
    std::size_t next = 0;  // 0 natural, 1 fruit, 2 + i spawn entry i
};

// The growth values as the rules read them, in the description's order:
// maximum (base, tolerance), growth months, the temperature flag, best
// temperature and range, an unused flag, the soil effects (repeat, other),
// the seed flag, spread radius, seed months, spread odds, seed minimum
// growth, the neighbour limits (any, same group), the least growth shown,
// and last the form: a growth component makes the template grow (`Scaled`,
// or `Spreading` when set); only a template without one is `Fixed`.
game::GrowthParams growth_params_of(const formats::GrowthDescription& d) {
    auto i32 = [](std::uint32_t w) { return std::bit_cast<std::int32_t>(w); };
    game::GrowthParams g;
    g.maximum_base = d.value_1;
    g.maximum_tolerance = d.value_2;
    g.growth_months = d.value_3;
    g.temperature_sensitive = d.flag_1;
    g.best_temperature = d.value_4;
    g.temperature_range = d.value_5;
    g.soil_effect_repeat = d.value_6;
    g.soil_effect = d.value_7;
    g.drops_seeds = d.flag_3;
    g.spread_radius = i32(d.word_1);
    g.seed_months = static_cast<float>(i32(d.word_2));
    g.spread_odds = i32(d.word_3);
    g.seed_min_growth = d.value_8;
    g.max_neighbours = i32(d.word_4);
    g.max_same_neighbours = i32(d.word_5);
    g.minimum_display = d.value_9;
    g.growth_form = d.flag_4 ? game::kGrowthFormSpreading : game::kGrowthFormScaled;
    return g;
}

// The seeding values as the nature rules read them, in the description's
// order: the density noise (persistence, octaves, scale, threshold) and
// density, the clustered-variants flag, the variant noises (persistence,
// octaves, scale, threshold), the random-variant odds, the height range and
// least flatness, the fall flag, and last the jitter.
game::SeedingParams seeding_params_of(const formats::NaturalResourceDescription& d) {
    game::SeedingParams p;
    p.noise_persistence = d.value_1;
    p.noise_octaves = d.value_2;
    p.noise_scale = d.value_3;
    p.noise_threshold = d.value_4;
    p.density = d.value_5;
    p.cluster_variants = d.flag_1;
    p.variant_noise_persistence = d.value_6;
    p.variant_noise_octaves = d.value_7;
    p.variant_noise_scale = d.value_8;
    p.variant_threshold = d.value_9;
    p.random_variant_odds = std::bit_cast<std::int32_t>(d.word_1);
    p.min_height = d.value_10;
    p.max_height = d.value_11;
    p.min_flatness = d.value_12;
    p.fall_on_death = d.flag_2;
    p.jitter = d.value_13;
    return p;
}

// The natural parts follow the template's other parts once every component
// is read (a later component of a kind replaces an earlier one): seeding from
// the natural values, variants and their choice from the model, the group,
// the event table from the anim-audio events (the payload is the sound's
// reference) and the fixed footprint.
void fill_natural_parts(game::EntityTemplate& t) {
    game::NaturalParts& n = t.nature;
    n = {};
    if (t.natural_values) n.seeding = seeding_params_of(*t.natural_values);
    if (t.model) {
        std::vector<game::NaturalVariant> variants;
        variants.reserve(t.model->variants.size());
        for (const game::ModelVariantPart& v : t.model->variants)
            variants.push_back({static_cast<std::uint32_t>(v.models.size())});
        n.variants = std::move(variants);
        n.fixed_variant = t.model->fixed_variant;
        n.fixed_model = t.model->fixed_model;
        n.random_variant = t.model->random_variant;
    }
    n.group = t.group;
    n.events.reserve(t.sounds.size());
    for (const game::SoundEntry& s : t.sounds) {
        std::optional<std::vector<std::uint8_t>> payload;
        if (s.sound) payload = std::vector<std::uint8_t>(s.sound->begin(), s.sound->end());
        n.events.push_back({s.event, std::move(payload), s.chance});
    }
    if (t.fixed_footprint.flag != 0) n.fixed_footprint = std::array<std::int32_t, 2>{t.fixed_footprint.w, t.fixed_footprint.h};
}

// What the clearing rules read of a natural resource: its product's name,
// the profession that gets the yield, the work and fall times (µs in the
// description, seconds for the rules), the tool and whether it falls.
game::ClearingDescription clearing_of(const formats::NaturalResourceDescription& d) {
    auto seconds = [](std::uint64_t us) {
        return static_cast<float>(static_cast<double>(std::bit_cast<std::int64_t>(us)) * 1e-6);
    };
    game::ClearingDescription c;
    c.name = d.reference.value_or("");
    c.required_profession_key = d.reference_2;
    c.work_time = seconds(d.long_1);
    c.animate_time = seconds(d.long_2);
    c.tool = std::bit_cast<std::int32_t>(d.word_2);
    c.animate = d.flag_2;
    return c;
}

void apply_interact(const formats::ResourceIndex& resources, const formats::InteractDescription& d,
                    game::EntityTemplate& t) {
    std::vector<formats::NamedPoint> points;
    if (d.point_list) {
        if (auto bytes = read_resource_by_key(resources, resource_path_key(*d.point_list))) {
            if (auto list = formats::parse_point_list(*bytes)) points = std::move(list->action_points);
        }
    }
    t.use_points = interact_points_by_action(points, 0);
    t.build_points = interact_points_by_action(points, 1);
    t.create_points = interact_points_by_action(points, 2);
    t.use_point_values.clear();
    t.use_point_facings.clear();
    std::vector<formats::NamedPoint> uses;
    std::copy_if(points.begin(), points.end(), std::back_inserter(uses),
                 [](const formats::NamedPoint& p) { return p.name == "use"; });
    // Each use entry's last value serves as a number and as a facing.
    for (const std::uint32_t v : use_entry_values(uses)) {
        t.use_point_values.push_back(std::bit_cast<std::int32_t>(v));
        t.use_point_facings.push_back(std::bit_cast<float>(v));
    }
    t.named_points = collect_named_points(points);
}

void clear_interact(game::EntityTemplate& t) {
    t.use_points.clear();
    t.build_points.clear();
    t.create_points.clear();
    t.use_point_values.clear();
    t.use_point_facings.clear();
    t.named_points.clear();
}

void apply_model(const formats::ResourceIndex& resources, const formats::ModelDescription& d,
                 game::EntityTemplate& t) {
    t.model = model_part_of(d);
    t.has_model = true;
    t.variant_count = static_cast<std::int32_t>(std::min<std::size_t>(t.model->variants.size(), INT32_MAX));
    AnimationReferenceTable table;
    t.variant_animations = load_variant_animations(t.model->variants, resources, table);
    load_template_anim_audio_events(resources, collect_animation_groups(t.variant_animations), t.sounds);
}

// Reads one component object into its part. `pending` collects the links.
void apply_component(const formats::ResourceIndex& resources, const formats::ComponentDescription& description,
                     std::string_view reference, std::string_view kind, game::EntityTemplate& t,
                     PendingLinks& pending) {
    // A flag kind only needs its object to exist.
    bool* flag = kind == "trade"            ? &t.trade
                 : kind == "tracker"        ? &t.tracker
                 : kind == "createfenced"   ? &t.fenced
                 : kind == "marketlocation" ? &t.market_location
                 : kind == "storagedisplay" ? &t.storage_display
                                            : nullptr;
    if (flag != nullptr) {
        if (resource_exists(resources, reference)) *flag = true;
        return;
    }
    auto bytes = read_resource_by_key(resources, reference);
    if (!bytes) return;
    const std::span<const std::uint8_t> b(*bytes);
    if (kind == "map") {
        if (auto d = formats::parse_map_description(b)) {
            // The third flag is the minimap's: it says whether the entity is
            // drawn there in the colour that follows it. The map description
            // carries nothing about the entity's orientation.
            t.map = game::MapPart{d->string_1, static_cast<std::uint8_t>(d->word_1 & 0xFF), d->flag_1, d->flag_2,
                                  static_cast<std::uint8_t>(d->flag_3 ? 1 : 0), d->word_2};
        } else {
            t.map.reset();
        }
    } else if (kind == "model") {
        if (auto d = formats::load_model_description(b)) {
            apply_model(resources, *d, t);
        } else {
            t.model.reset();
            t.has_model = false;
            t.variant_count = 0;
        }
    } else if (kind == "fruit") {
        if (auto d = formats::parse_fruit_description(b)) {
            t.fruit_values = {d->value_1, d->value_2, d->value_3};
            t.fruit_link = {0, 0};
            t.fruit = game::FruitParams{std::nullopt, d->value_1, d->value_2, d->value_3};
            pending.fruit = d->reference;
        }
    } else if (kind == "spawn") {
        if (auto d = formats::parse_spawn_description(b))
            pending.spawns = std::move(d->entries);
        else
            pending.spawns.clear();
        t.spawn_flags.push_back(1);
    } else if (kind == "floor") {
        t.floor_mesh.reset();
        if (auto d = formats::parse_floor_description(b)) {
            t.floor_flag = d->active_on_placement ? 1 : 0;
            if (d->floor_mesh) {
                if (auto mesh_bytes = read_resource_by_key(resources, resource_path_key(*d->floor_mesh))) {
                    if (auto mesh = formats::parse_template_resource(*mesh_bytes))
                        t.floor_mesh = std::make_shared<const game::FloorMesh>(build_floor_mesh(*mesh));
                }
            }
        } else {
            t.floor_flag = 0;
        }
    } else if (kind == "growth") {
        if (auto d = formats::parse_growth_description(b)) {
            t.growth_values = *d;
            t.growth_params = growth_params_of(*d);
        } else {
            t.growth_values.reset();
            t.growth_params.reset();
        }
        t.group = resource_path_key(reference);
        t.spawn_flags.push_back(0);
    } else if (kind == "radius") {
        if (auto d = formats::parse_radius_description(b))
            t.radius_value = {1, d->radius};
        else
            t.radius_value = {};
    } else if (kind == "quarry") {
        t.quarry_part.reset();
        if (auto d = formats::parse_quarry_description(b)) t.quarry_part = build_quarry_part(resources, *d);
        t.quarry = t.quarry_part ? 1 : 0;
    } else if (kind == "storage") {
        if (auto d = formats::parse_storage_description(b)) {
            t.storage_values = {std::bit_cast<std::int32_t>(d->accepts), d->capacity};
            t.storage_flag = d->capacity_per_extent ? 1 : 0;
        } else {
            t.storage_values = {};
            t.storage_flag = 2;
        }
    } else if (kind == "tornado") {
        if (auto d = formats::parse_tornado_description(b))
            t.tornado_part = build_tornado_part(description.components, resources, *d);
        else
            t.tornado_part.reset();
    } else if (kind == "interact") {
        t.interact = true;
        if (auto d = formats::parse_interact_description(b))
            apply_interact(resources, *d, t);
        else
            clear_interact(t);
    } else if (kind == "terraform") {
        if (auto d = formats::parse_terraform_description(b))
            t.terraform_part = build_terraform_part(resources, *d);
        else
            t.terraform_part.reset();
    } else if (kind == "rawmaterial") {
        if (auto d = formats::parse_raw_material_description(b)) {
            t.raw_material_values = {std::bit_cast<std::int32_t>(d->word_1), std::bit_cast<std::int32_t>(d->word_2)};
            // What clearing a resource of this product yields, by yield slot.
            t.yields[0] = t.raw_material_values[0];
            t.yields[1] = t.raw_material_values[1];
        }
    } else if (kind == "createplaced") {
        if (auto d = formats::parse_create_placed_description(b)) {
            t.fixed_footprint = {1, d->width, d->height};
            t.placement = std::array<std::int32_t, 2>{d->width, d->height};
        } else {
            t.fixed_footprint = {};
            t.placement.reset();
        }
    } else if (kind == "naturalresource") {
        if (auto d = formats::parse_natural_resource_description(b)) {
            pending.natural = d->reference;
            t.clearing = clearing_of(*d);
            t.natural_values = std::move(*d);
            t.natural = true;
        } else {
            pending.natural.reset();
            t.natural_values.reset();
            t.natural = false;
            t.clearing.reset();
        }
    } else if (kind == "storagelocation") {
        t.storage_location.flag = 1;
        auto d = formats::parse_storage_location_description(b);
        t.storage_location.value = d ? d->location_word : 0;
    }
}

bool known_kind(std::string_view kind) {
    static constexpr std::string_view kKinds[] = {
        "map",          "model",        "fruit",          "spawn",          "floor",           "trade",
        "growth",       "radius",       "quarry",         "storage",        "tracker",         "tornado",
        "interact",     "terraform",    "rawmaterial",    "createfenced",   "createplaced",    "marketlocation",
        "storagedisplay", "naturalresource", "storagelocation"};
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// Reads and builds the template of a key that is not in the list yet; none
// when its resource is missing or refused. Appends it when made.
std::optional<PendingLinks> build_and_append(const formats::ResourceIndex& resources, const std::string& key,
                                             std::vector<game::EntityTemplate>& templates) {
    auto bytes = read_resource_by_key(resources, key);
    if (!bytes) return std::nullopt;
    auto description = formats::parse_component_description(*bytes);
    if (!description) {
        warn_refused(key, description.error().to_string());
        return std::nullopt;
    }
    // A bucket the scheduler has no class for would stop the program when the
    // entity is scheduled: the template is refused here instead.
    if (!valid_bucket(description->word_1)) {
        warn_refused(key, fmt::format("scheduler bucket {} is not 0 to 4 or 6", description->word_1));
        return std::nullopt;
    }
    game::EntityTemplate t;
    t.key = key;
    t.bucket = description->word_1;
    PendingLinks pending;
    for (const formats::CrsReference& entry : description->components) {
        if (!entry) continue;
        const std::string_view kind = component_kind(*entry);
        // Only the kinds below have parts; reading another kind's object
        // could change nothing.
        if (!known_kind(kind)) continue;
        apply_component(resources, *description, *entry, kind, t, pending);
    }
    fill_natural_parts(t);
    pending.owner = templates.size();
    templates.push_back(std::move(t));
    return pending;
}

std::optional<std::uint64_t> find_key(const std::vector<game::EntityTemplate>& templates, std::string_view key) {
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].key == key) return i;
    return std::nullopt;
}

}  // namespace

bool resource_exists(const formats::ResourceIndex& resources, std::string_view key) {
    return resources.names.contains(formats::pkg_normalize_name(formats::pkg_resource_key(slash_path(key))));
}

std::string replace_resource_suffix(std::string_view key, std::string_view suffix) {
    static constexpr std::string_view kResource = ":resource";
    std::string out;
    out.reserve(key.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = key.find(kResource, at);
        if (hit == std::string_view::npos) break;
        out.append(key.substr(at, hit - at));
        out.append(suffix);
        at = hit + kResource.size();
    }
    out.append(key.substr(at));
    return out;
}

std::string_view component_kind(std::string_view reference) {
    const std::size_t colon = reference.rfind(':');
    return colon == std::string_view::npos ? reference : reference.substr(colon + 1);
}

std::optional<std::uint64_t> template_index(const formats::ResourceIndex& resources, std::string_view path,
                                            std::vector<game::EntityTemplate>& templates) {
    const std::string key = resource_path_key(path);
    if (auto hit = find_key(templates, key)) return hit;
    auto first = build_and_append(resources, key, templates);
    if (!first) return std::nullopt;
    const std::uint64_t result = first->owner;
    // Keys of the list for this call's link lookups: a chain of new templates
    // would otherwise search the growing list once per link.
    std::unordered_map<std::string, std::uint64_t> by_key;
    by_key.reserve(templates.size());
    for (std::size_t i = 0; i < templates.size(); ++i) by_key.try_emplace(templates[i].key, i);
    // The links are interned depth first, each new template's links before
    // its parent's next one, as a recursion would; the explicit stack keeps a
    // long chain of linked templates from growing the call stack.
    std::vector<PendingLinks> stack;
    stack.push_back(std::move(*first));
    while (!stack.empty()) {
        PendingLinks& top = stack.back();
        const std::uint64_t owner = top.owner;
        std::optional<std::string> link;
        std::size_t stage = top.next++;
        std::optional<std::pair<float, float>> growth;
        if (stage == 0) {
            if (!top.natural) continue;
            link = std::move(top.natural);
        } else if (stage == 1) {
            if (templates[owner].fruit_link.tag == game::kNoFruitComponent || !top.fruit) continue;
            link = std::move(top.fruit);
        } else if (stage - 2 < top.spawns.size()) {
            formats::SpawnEntry& entry = top.spawns[stage - 2];
            if (!entry.reference) continue;
            link = std::move(entry.reference);
            growth = std::pair{entry.value_1, entry.value_2};
        } else {
            stack.pop_back();
            continue;
        }
        const std::string link_key = resource_path_key(*link);
        std::optional<std::uint64_t> found;
        if (const auto it = by_key.find(link_key); it != by_key.end()) found = it->second;
        std::optional<PendingLinks> built;
        if (!found) {
            built = build_and_append(resources, link_key, templates);
            if (built) {
                found = built->owner;
                by_key.try_emplace(link_key, *found);
            }
        }
        game::EntityTemplate& t = templates[owner];
        if (stage == 0) {
            t.natural_template = found;
            t.yield_template = found;
        } else if (stage == 1) {
            t.fruit_link = {found ? 1u : 0u, found.value_or(0)};
            if (t.fruit) t.fruit->fruit_template = found;
        } else if (found) {
            t.spawn_entries.push_back({*found, growth->first, growth->second});
        }
        if (built) stack.push_back(std::move(*built));
    }
    return result;
}

std::optional<std::uint64_t> find_template(const std::vector<game::EntityTemplate>& templates, std::string_view path) {
    return find_key(templates, resource_path_key(path));
}

std::vector<std::uint64_t> resolve_template_list(const formats::ResourceIndex& resources,
                                                 const std::vector<std::string>& paths,
                                                 std::vector<game::EntityTemplate>& templates) {
    std::vector<std::uint64_t> out;
    for (const std::string& path : paths)
        if (auto i = template_index(resources, path, templates)) out.push_back(*i);
    return out;
}

std::vector<std::uint64_t> template_indices_of(const formats::ResourceIndex& resources,
                                               const std::vector<std::optional<std::string>>& paths,
                                               std::vector<game::EntityTemplate>& templates) {
    std::vector<std::uint64_t> out;
    for (const auto& path : paths)
        if (path)
            if (auto i = template_index(resources, *path, templates)) out.push_back(*i);
    return out;
}

void resolve_template_materials(game::Town& town, const formats::ResourceIndex& resources) {
    for (game::EntityTemplate& t : town.templates) {
        if (!t.raw_material && (t.raw_material_values[0] != 0 || t.raw_material_values[1] != 0))
            t.raw_material = raw_material_index(resources, town.raw_materials, t.key);
        if (t.clearing && t.clearing->required_profession_key && !t.clearing->required_profession) {
            std::string wanted(*t.clearing->required_profession_key);
            std::replace(wanted.begin(), wanted.end(), '/', '\\');
            const auto& list = town.profession_settings.professions;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (core::ascii_lower(list[i].key) == core::ascii_lower(wanted)) {
                    t.clearing->required_profession = i;
                    break;
                }
            }
        }
    }
}

std::optional<std::uint64_t> find_raw_material(const std::vector<game::RawMaterial>& materials,
                                               std::string_view path) {
    const std::string key = resource_path_key(path);
    for (std::size_t i = 0; i < materials.size(); ++i)
        if (materials[i].key == key) return i;
    return std::nullopt;
}

std::optional<std::uint64_t> raw_material_index(const formats::ResourceIndex& resources,
                                                std::vector<game::RawMaterial>& materials, std::string_view path) {
    if (auto hit = find_raw_material(materials, path)) return hit;
    const std::string key = resource_path_key(path);
    // The material is the ":rawmaterial" object beside the template's
    // ":resource": appending the suffix to the whole key would name nothing.
    auto bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":rawmaterial"));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_raw_material_description(*bytes);
    if (!d) return std::nullopt;
    game::RawMaterial m;
    m.key = key;
    m.unit_size = d->storage_units;
    m.flags = d->flags;
    m.tool_uses = std::bit_cast<std::int32_t>(d->word_7);
    m.mark_period = d->cell_stride;
    m.preferred = d->preferred ? 1 : 0;
    materials.push_back(std::move(m));
    return materials.size() - 1;
}

}  // namespace hm::sim
