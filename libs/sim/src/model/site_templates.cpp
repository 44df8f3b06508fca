// Site templates from the component descriptions of entity templates, and
// their application to placed entities.
#include "hm/sim/model/site_templates.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/farming.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/formats/economy/happiness.hpp"
#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/economy/trade.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/registrations.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

using game::MachineKind;
using game::SiteTemplate;

// Turns the component list of an entity template into a site template, and a site template into
// the live records of a placed entity. The build step feeds each component to a Builder, derives
// flags from the collected parts and appends the result to town.site_templates, where its key
// makes it reusable. Destroy components re-enter the build for their targets, so targets land in
// the list first. Applying writes inventory, workplace, site and livestock records under the
// entity's id. Reinitialising first releases what the site holds, then applies the same template
// and copies the progress back.
constexpr std::string_view kSiteLog = "hollenmark_sim::town::templates";
// Destroy targets that name further destroy targets are built inside one
// another; a chain this deep is refused rather than followed.
constexpr std::size_t kMaxDestroyNesting = 64;

// The state of one outermost build: the keys whose site templates are being
// built (their destroy targets are followed inside), innermost last.
struct BuildState {
    const formats::ResourceIndex& resources;
    const SimResources& mods;
    // Pushed just before the component loop and popped right after it, even when the build is
    // abandoned, so its length is the current nesting depth.
    std::vector<std::string> in_progress;
};

// Declared ahead because Builder calls it for destroy targets while it creates a Builder itself.
std::optional<std::uint64_t> build(game::Town& town, BuildState& state, std::uint64_t entity_template);

// Materials are resolved after each lookup because consume_produce reads raw_material from the
// product's template right after calling this.
std::optional<std::uint64_t> intern_for_site(game::Town& town, const formats::ResourceIndex& resources,
                                    std::string_view path) {
    auto index = template_index(resources, path, town.templates);
    resolve_template_materials(town, resources);
    return index;
}

// The index of the first profession whose key equals the path with '/' made
// '\' (in the path only), letters compared without case.
std::optional<std::uint64_t> profession_of(const game::Town& town, const std::optional<std::string>& path) {
    // A workplace without a profession path, or with one that matches no key, simply has no
    // profession.
    if (!path) return std::nullopt;
    std::string wanted = *path;
    std::replace(wanted.begin(), wanted.end(), '/', '\\');
    // With both steps the path "Jobs/Smith" becomes "jobs\smith" and matches a key written
    // "Jobs\Smith". A key written with '/' would not match, since keys are only lowered.
    wanted = core::ascii_lower(wanted);
    const auto& list = town.profession_settings.professions;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (core::ascii_lower(list[i].key) == wanted) return i;
    return std::nullopt;
}

// Keeps the bits instead of the value, so 0xFFFFFFFF becomes -1 and no range check happens.
std::int32_t as_i32(std::uint32_t v) { return std::bit_cast<std::int32_t>(v); }

// What one component adds. False abandons the whole site template.
struct Builder {
    game::Town& town;
    BuildState& state;
    // Compared with a destroy component's target to recognise a template that names itself.
    std::uint64_t entity_template;
    SiteTemplate st;
    // Without a build component the finished template is accepted only if it has one of the area
    // kinds.
    bool has_build = false;
    // Remembers a self-target until the end of the build, because the template's own index depends
    // on how many targets are appended before it.
    bool destroy_self = false;

    std::optional<std::uint64_t> intern_path(std::string_view path) {
        return intern_for_site(town, state.resources, path);
    }

    // Kinds keep the order of the components. That order matters: new_site derives the machine's
    // first pending state from the front kind and its index from the last one. A repeated
    // component adds its kind again.
    void add(MachineKind k) { st.machine_kinds.push_back(k); }

    // Some kinds are added before the description is parsed, so they stay even when parsing fails;
    // others, such as happiness or pasture, are added only with a parsed description. Where a
    // branch returns false, the fault costs the whole site and not just the component. Names
    // without a branch are passed over with true.
    bool component(std::string_view name, std::span<const std::uint8_t> b) {
        if (name == "cleararea") {
            add(MachineKind::ClearArea);
            if (auto d = formats::parse_clear_area_description(b))
                st.clearing = game::SiteClearing{d->filter,          as_i32(d->clear_parameter),
                                                 d->clear_resources, d->clear_cells,
                                                 d->clear_piles,     d->keep_priority,
                                                 d->seed_area,       d->remove_standing};
            else
                st.clearing.reset();
        } else if (name == "workplace") {
            add(MachineKind::Workplace);
            auto d = formats::parse_work_place_description(b);
            // The kind stays without a matching profession, so apply still creates a workplace
            // record.
            st.profession = d ? profession_of(town, d->profession) : std::nullopt;
        } else if (name == "build") {
            add(MachineKind::Build);
            auto d = formats::parse_build_description(b);
            // A site that should be built but has no readable work or materials is given up
            // entirely.
            if (!d) return false;
            st.work_per_stage = as_i32(d->work);
            // The needs are a list of lists and this function fills only the first, which must
            // exist before front() is used.
            if (st.material_needs.empty()) st.material_needs.emplace_back();
            for (const formats::BuildMaterial& m : d->materials) {
                if (!m.material) return false;
                const auto t = intern_path(*m.material);
                // The raw material is what the build requires. The template index is stored as
                // found and not checked, while an unknown material ends the build.
                const auto material = raw_material_index(state.resources, town.raw_materials, *m.material);
                if (!material) return false;
                st.build_cost_templates.push_back(t);
                // The same material goes into three lists at the same position. Note the reversed
                // pairs: needs hold count then material, costs hold material then count.
                st.material_needs.front().emplace_back(as_i32(m.count), *material);
                st.costs.emplace_back(*material, as_i32(m.count));
            }
            has_build = true;
        } else if (name == "destroy") {
            add(MachineKind::Destroy);
            auto d = formats::parse_destroy_description(b);
            if (!d) return false;
            st.destroy_values = {d->demolition_model, d->demolition_value, d->lowest_stage};
            // Both target values are reset first, so that a later destroy component replaces an
            // earlier one completely.
            destroy_self = false;
            // Stays unresolved when no replacement is named, when its path gives no template, or
            // when the target itself cannot be built. None of these abandons this template.
            st.destroy = {game::DestroyKind::Unresolved, 0};
            if (d->replacement) {
                const auto target = intern_path(*d->replacement);
                if (target && *target == entity_template) {
                    // The target is the template itself: it becomes the site
                    // template being built, once its index is known.
                    destroy_self = true;
                } else if (target) {
                    // Builds the target to its end, so it is already in town.site_templates when
                    // its index is stored here.
                    if (auto site = build(town, state, *target)) st.destroy = {game::DestroyKind::Target, *site};
                }
            }
        } else if (name.starts_with("fire")) {
            // Matches by prefix, so a longer name beginning with "fire" is read as well. Like
            // disease, it adds settings but no machine kind.
            auto d = formats::parse_fire_description(b);
            st.fire = d ? std::optional(*d) : std::nullopt;
        } else if (name == "disease") {
            auto d = formats::parse_disease_description(b);
            st.disease = d ? std::optional(*d) : std::nullopt;
        } else if (name == "attendance") {
            add(MachineKind::Attendance);
            auto d = formats::parse_attendance_description(b);
            st.service_capacity = d ? std::optional(as_i32(d->capacity)) : std::nullopt;
        } else if (name == "residence") {
            add(MachineKind::Residence);
            // The family slots are stored twice: once by themselves and once as the first of four
            // values.
            if (auto d = formats::parse_residence_description(b))
                st.residence = game::ResidenceSettings{
                    d->family_slots,
                    {d->family_slots, as_i32(d->word_2), std::bit_cast<std::int32_t>(d->word_3),
                     std::bit_cast<std::int32_t>(d->word_4)}};
            else
                st.residence.reset();
        } else if (name == "happiness") {
            if (auto d = formats::parse_happiness_description(b)) {
                // The second field is the radius. It stays empty here, because the radius
                // component may come later in the list; the build fills it in at the end.
                st.happiness = game::HappinessSettings{
                    as_i32(d->category), std::nullopt, d->goods_mask, static_cast<std::uint8_t>(d->requires_workers),
                    d->requires_goods ? game::kHappinessConsumesGoods : game::kHappinessWithoutGoods};
                add(MachineKind::Happiness);
            }
        } else if (name == "pasture") {
            if (auto d = formats::parse_pasture_description(b)) {
                st.pasture = d->material_category;
                add(MachineKind::Pasture);
            }
        } else if (name == "orchard") {
            if (auto d = formats::parse_orchard_description(b)) {
                st.orchard = game::OrchardDescription{as_i32(d->tree_spacing_x), as_i32(d->tree_spacing_y),
                                                      d->work_time_scale, as_i32(d->material_category)};
                add(MachineKind::Orchard);
            }
        } else if (name == "cropfield") {
            if (auto d = formats::parse_crop_field_description(b)) {
                st.crop = game::CropDescription{d->work_time_scale, as_i32(d->material_category)};
                add(MachineKind::CropField);
            }
        } else if (name == "hunt") {
            if (auto d = formats::parse_hunt_description(b)) {
                st.hunt = std::pair{d->hunt_interval, d->material_category};
                // Hunting, fishing, forestry, herbs, markets and recipes share the one Production
                // kind; what tells them apart afterwards is which setting is filled.
                add(MachineKind::Production);
            }
        } else if (name == "fishing") {
            if (auto d = formats::parse_fishing_description(b)) {
                // An unreadable description only skips fishing, but a readable one that names no
                // catch, or an unknown one, abandons the site.
                if (!d->catch_template) return false;
                const auto fish = intern_path(*d->catch_template);
                if (!fish) return false;
                // The empty first field takes the radius at the end of the build, as with
                // happiness.
                st.fishing = game::FishingDescription{std::nullopt, *fish, d->water_cell_mask,
                                                      as_i32(d->material_category)};
                add(MachineKind::Production);
            }
        } else if (name == "forester") {
            if (auto d = formats::parse_forester_description(b)) {
                // The plant follows the same rule as the catch: once the description is read, its
                // template must exist.
                if (!d->plant_template) return false;
                const auto tree = intern_path(*d->plant_template);
                if (!tree) return false;
                st.forester = std::pair{*tree, d->material_category};
                add(MachineKind::Production);
            }
        } else if (name == "herbalist") {
            if (auto d = formats::parse_herbalist_description(b)) {
                // Collected in a local list and stored when complete. Unset paths are skipped,
                // while a path that is set but unknown abandons the site.
                std::vector<std::uint64_t> herbs;
                for (const auto& path : d->gather_templates) {
                    if (!path) continue;
                    const auto herb = intern_path(*path);
                    if (!herb) return false;
                    herbs.push_back(*herb);
                }
                st.herb_templates = std::move(herbs);
                st.herbalist_value = d->material_category;
                add(MachineKind::Production);
            }
        } else if (name == "market") {
            if (auto d = formats::parse_market_description(b)) {
                game::MarketDescription m;
                for (const formats::MarketPair& p : d->pairs)
                    m.categories.push_back({p.key, std::bit_cast<float>(p.word)});
                m.fill_threshold = d->fill_limit;
                st.market = std::move(m);
                add(MachineKind::Production);
            }
        } else if (name == "consumeproduce") {
            if (auto d = formats::parse_consume_produce_description(b)) {
                // A recipe that names an unknown good makes the whole site template fail, not just
                // its production.
                if (!consume_produce(*d)) return false;
                add(MachineKind::Production);
            }
        } else if (name == "work") {
            if (auto d = formats::parse_work_description(b)) {
                // Only worker numbers are set; the default limit of a workplace is computed from
                // this template when it is applied.
                st.workers = as_i32(d->worker_count);
                st.per_area = d->has_reference_area;
                st.reference_area = as_i32(d->reference_area);
                st.job_minimum = as_i32(d->info_value_1);
                st.job_maximum = as_i32(d->info_value_2);
                st.jobs_adjustable = d->info_flag;
            }
        } else if (name == "storage") {
            auto d = formats::parse_storage_description(b);
            st.storage = d ? std::optional(game::StorageDescription{d->accepts, d->capacity, d->capacity_per_extent})
                           : std::nullopt;
        } else if (name == "autopickup") {
            auto d = formats::parse_auto_pickup_description(b);
            // 0 is a switched-off pickup, 1 a switched-on one, and 2 means no pickup part at all,
            // which is the value new_site tests for.
            st.pickup = d ? static_cast<std::uint8_t>(d->enabled ? 1 : 0) : 2;
        } else if (name == "radius") {
            auto d = formats::parse_radius_description(b);
            st.radius = d ? std::optional(d->radius) : std::nullopt;
        } else if (name == "statusicon") {
            auto d = formats::parse_status_icon_description(b);
            st.status_icon = d ? std::optional(*d) : std::nullopt;
        } else if (name == "cemetery") {
            // The kind is added only when the tombstone's template could be registered, so a
            // cemetery machine has tombstone settings to work with.
            if (auto d = formats::parse_cemetery_description(b); d && d->tombstone_template) {
                if (auto t = register_tombstone(town, state.resources, *d->tombstone_template)) {
                    st.tombstone = game::TombstoneSettings{t->template_index, t->size.first, t->size.second};
                    add(MachineKind::Cemetery);
                }
            }
        } else if (name == "immigration") {
            if (auto d = formats::parse_immigration_description(b)) immigration(*d);
        } else if (name == "trade") {
            if (auto d = formats::parse_trade_description(b)) trade(*d);
        } else if (name == "well") {
            // For this and the following kinds the component's presence is enough; its bytes are
            // not read.
            add(MachineKind::Well);
        } else if (name == "healer") {
            add(MachineKind::Healer);
        } else if (name == "absorbresource") {
            add(MachineKind::AbsorbResource);
        } else if (name == "marketlocation") {
            add(MachineKind::MarketLocation);
        } else if (name == "clearresource") {
            add(MachineKind::ClearResource);
        } else if (name == "storagelocation") {
            add(MachineKind::StorageLocation);
        } else if (name == "multiobject") {
            add(MachineKind::MultiObject);
        }
        return true;
    }

    // Fills two views of the same recipes in step, the site's own and the one for the production
    // rules, so entry i of both describes one recipe. Work happens on locals that are stored only
    // after every recipe has resolved.
    bool consume_produce(const formats::ConsumeProduceDescription& d) {
        std::vector<game::SiteRecipe> recipes;
        game::ConsumeProduceDescription rules;
        for (const formats::Recipe& r : d.recipes) {
            game::SiteRecipe recipe;
            game::ProduceRecipe rule;
            for (const formats::RecipeInput& in : r.inputs) {
                // An input without a good, or with one that is no raw material, rejects all
                // recipes.
                if (!in.good) return false;
                const auto material = raw_material_index(state.resources, town.raw_materials, *in.good);
                if (!material) return false;
                recipe.inputs.emplace_back(*material, in.amount);
                rule.inputs.push_back({*material, as_i32(in.amount)});
            }
            if (!r.output) return false;
            const auto product = intern_path(*r.output);
            // The product must be a template that carries a raw material, because its material
            // index and stock category are read from it below. A product whose flags give no
            // category gets 0.
            if (!product || !town.templates[*product].raw_material) return false;
            recipe.product_template = *product;
            recipe.product_raw_material = *town.templates[*product].raw_material;
            recipe.product_amount = r.output_amount;
            rule.output_template = *product;
            // The limit that stops the recipe is its product's stock category.
            rule.category =
                formats::material_category_of_flags(town.raw_materials[recipe.product_raw_material].flags).value_or(0);
            recipes.push_back(std::move(recipe));
            rules.recipes.push_back(std::move(rule));
        }
        st.recipes = std::move(recipes);
        // Seven words in a fixed order, with floats stored as their bits. Position matters:
        // new_site reads the last one, index 6, for the production part.
        st.produce_values = {std::bit_cast<std::uint32_t>(d.cycle_cost), d.word_2, d.word_3, d.word_4,
                             std::bit_cast<std::uint32_t>(d.work_seconds), std::bit_cast<std::uint32_t>(d.cycle_length),
                             d.word_7};
        rules.input_per_cycle = d.cycle_cost;
        rules.tool = as_i32(d.word_2);
        rules.work_time = d.work_seconds;
        rules.value = as_i32(d.word_3);
        rules.target = -1;
        st.consume_produce = std::move(rules);
        st.production_total = d.cycle_length;
        // One entry of 1.0 for each recipe, so three recipes give three ones; the list is kept as
        // long as the recipe list.
        st.production_items.assign(st.recipes->size(), 1.0f);
        return true;
    }

    void immigration(const formats::ImmigrationDescription& d) {
        std::optional<std::uint64_t> citizen;
        if (d.immigrant_template)
            citizen = register_immigrant_character(town, state.resources, *d.immigrant_template);
        // The required templates are looked up even when the immigrant could not be registered;
        // only the settings below depend on it.
        std::vector<std::uint64_t> required = template_indices_of(state.resources, d.required_templates, town.templates);
        resolve_template_materials(town, state.resources);
        // Returning here leaves the site without immigration but does not abandon it, since
        // component() still reports true.
        if (!citizen) return;
        // The two month numbers that the immigration rules compare with are
        // fixed: newcomers leave from the first on.
        constexpr std::int32_t kLeaveMonth = 7;
        constexpr std::int32_t kBorderMargin = 10;
        st.immigration = game::ImmigrationSettings{std::move(required), *citizen,     d.min_share,
                                                   d.max_share,         d.interval,   d.interval_spread,
                                                   d.first_month,       d.last_month, d.min_town_count,
                                                   kLeaveMonth,         kBorderMargin};
        // Uses the same fixed leave month as the settings above, so the two must be changed
        // together.
        st.newcomers = game::NewcomerDescription{d.min_visitor_risk, d.min_visitor_months, kLeaveMonth, 0, 0};
        // The minimum count is stored here a second time, besides the one inside the settings.
        st.minimum_town_size = d.min_town_count;
        add(MachineKind::Immigration);
    }

    void trade(const formats::TradeDescription& d) {
        // A missing trader, or one without a readable character, leaves the site without trade and
        // is no failure.
        if (!d.trader) return;
        const BoatRegistration boat = register_boat_character(town, state.resources, *d.trader);
        if (!boat.registered) return;
        // Collected only once a trader is registered; later trade sites find the list filled and
        // return from the call at once.
        collect_trade_values(town, state.resources, state.mods);
        game::TradeTemplate t;
        t.merchants = d.merchants;
        t.visits = d.visit_intervals;
        for (const formats::TradeNote& note : d.notes) {
            // Order classes and name pairs grow together, so entry i of both comes from the same
            // note.
            t.order_classes.push_back(note.word);
            t.name_pairs.emplace_back(note.first, note.second);
        }
        t.name_1 = d.reference_2;
        t.name_2 = d.reference_3;
        // The index can be read without a check because registered is true only in the outcome
        // that also carries it.
        t.boat_template = *boat.template_index;
        st.trade = std::move(t);
        st.trade_visitors = game::TradeVisitors{d.visitor_risk, d.visitor_time};
        add(MachineKind::Trade);
    }
};

// Sites of these kinds are accepted without a build component; any other template without one is
// rejected by the build.
bool area_kind(MachineKind k) {
    return k == MachineKind::ClearResource || k == MachineKind::CropField || k == MachineKind::Orchard ||
           k == MachineKind::StorageLocation;
}

// The height of the first variant's last model, from its mesh's box.
std::optional<float> model_height_of(const formats::ResourceIndex& resources, const game::EntityTemplate& t) {
    // Every step can fail on its own: no model, no variants, no models, an unset last entry or an
    // unreadable mesh all give no height and leave the site valid.
    if (!t.model || t.model->variants.empty()) return std::nullopt;
    const auto& models = t.model->variants.front().models;
    if (models.empty() || !models.back()) return std::nullopt;
    auto bytes = read_resource_by_key(resources, resource_path_key(*models.back()));
    if (!bytes) return std::nullopt;
    auto mesh = formats::parse_graphics_mesh(*bytes);
    if (!mesh) return std::nullopt;
    // The difference of the third coordinates, so a box from 0.5 to 4.0 gives 3.5.
    return mesh->vector_2[2] - mesh->vector_1[2];
}

// The rules' view of the destroy target: the template a ruin is rebuilt as,
// and the ruin's look.
void fill_ruin(const game::Town& town, SiteTemplate& st, bool has_destroy) {
    // Without a destroy component the demolition tag keeps its initial value and no ruin is set.
    if (!has_destroy) return;
    const bool target = st.destroy.kind == game::DestroyKind::Target;
    // 1 means a ruin with a template to rebuild as, 0 a demolition without one; new_site turns
    // this into the site's demolition part.
    st.demolition_tag = target ? 1 : 0;
    if (target) {
        const std::uint64_t s = st.destroy.site_template;
        // Must run after the template was appended. A self-target with index 5 then finds a list
        // of six entries and reads its own entity template from it.
        st.rebuild_template = s < town.site_templates.size() ? town.site_templates[s].entity_template : st.entity_template;
    }
    st.ruin = game::RuinEntry{target, target ? st.rebuild_template : 0, std::bit_cast<float>(st.destroy_values[1]),
                              st.destroy_values[2]};
}

// The text after the switch serves values outside the listed ones, so that a reason is logged for
// those too.
const char* limit_text(game::PackedSlotError e) {
    switch (e) {
        case game::PackedSlotError::FishingPoints:
            return "a fishing dock has more than 16 work points";
        case game::PackedSlotError::WorkshopPoints:
            return "a workshop has more than 128 work points or output slots";
        case game::PackedSlotError::Requirements:
            return "a building stage has more than 256 material requirements";
    }
    return "a packed limit is exceeded";
}

// Finds finished templates only. A build that failed leaves no entry, so the next request for the
// same key tries it again.
std::optional<std::uint64_t> find_site_template(const game::Town& town, std::string_view key) {
    for (std::size_t i = 0; i < town.site_templates.size(); ++i)
        if (town.site_templates[i].key == key) return i;
    return std::nullopt;
}

std::optional<std::uint64_t> build(game::Town& town, BuildState& state, std::uint64_t entity_template) {
    HM_ASSERT(entity_template < town.templates.size(), "entity template index outside the template list");
    // A copy, so that it stays valid whatever the component loop does to the template list.
    const std::string key = town.templates[entity_template].key;
    // Reuse comes before the cycle and depth tests, so a finished target costs neither nesting nor
    // a second entry.
    if (auto hit = find_site_template(town, key)) return hit;
    // A template whose own build is under way (a cycle of destroy targets)
    // is no target yet.
    if (std::find(state.in_progress.begin(), state.in_progress.end(), key) != state.in_progress.end())
        return std::nullopt;
    // With A destroying into B and B into A, the inner request for A ends above: B is stored with
    // an unresolved target and A then points to B. This limit covers long chains without a repeat.
    // With 64 builds open the next one is refused, and the template that asked for it stays usable
    // without a target.
    if (state.in_progress.size() >= kMaxDestroyNesting) {
        const auto& log = HM_LOGGER(kSiteLog);
        HM_LOG(log, warn, "{}: destroy targets nested deeper than {}", key, kMaxDestroyNesting);
        return std::nullopt;
    }
    auto bytes = read_resource_by_key(state.resources, key);
    if (!bytes) return std::nullopt;
    auto description = formats::parse_component_description(*bytes);
    if (!description) return std::nullopt;

    // Pushed only after the early returns above, which therefore need no matching pop.
    state.in_progress.push_back(key);
    Builder b{town, state, entity_template, {}};
    b.st.key = key;
    b.st.entity_template = entity_template;
    bool has_destroy = false;
    bool abandoned = false;
    for (const formats::CrsReference& entry : description->components) {
        // Unset references and unreadable objects are skipped, so a site may be built from the
        // components that remain.
        if (!entry) continue;
        auto object = read_resource_by_key(state.resources, *entry);
        if (!object) continue;
        const std::string_view name = component_kind(*entry);
        has_destroy = has_destroy || name == "destroy";
        if (!b.component(name, *object)) {
            // Stops at the first fatal component. Destroy targets finished before it stay in the
            // list as templates of their own.
            abandoned = true;
            break;
        }
    }
    state.in_progress.pop_back();
    if (abandoned) return std::nullopt;
    SiteTemplate& st = b.st;
    // Templates with components but nothing to build and no area to work are not sites, so nothing
    // is stored for them.
    if (!b.has_build && std::none_of(st.machine_kinds.begin(), st.machine_kinds.end(), area_kind)) return std::nullopt;

    // Taken only now, because the component loop looks up further templates and a reference from
    // before it might no longer hold.
    const game::EntityTemplate& t = town.templates[entity_template];
    if (t.model)
        for (const game::ModelVariantPart& v : t.model->variants)
            st.stage_counts.push_back(static_cast<std::int32_t>(std::min<std::size_t>(v.models.size(), INT32_MAX)));
    st.model_height = model_height_of(state.resources, t);
    // The rules' flags of the parts.
    st.has_hunting = st.hunt.has_value();
    st.hunting_interval = st.hunt ? st.hunt->first : 0.0f;
    st.has_fishing = st.fishing.has_value();
    // Joined here and not while reading the components, so that the result does not depend on
    // whether the radius comes before or after the part that uses it.
    if (st.fishing && st.radius) st.fishing->radius = static_cast<std::int32_t>(*st.radius);
    st.has_forester = st.forester.has_value();
    st.has_herbalist = st.herb_templates.has_value();
    st.has_market = st.market.has_value();
    st.has_fire = st.fire.has_value();
    st.has_disease = st.disease.has_value();
    // Marks a pasture, so that new_site starts its disease state as one of livestock.
    st.disease_value = st.pasture ? 1 : 0;
    st.has_crop_field = st.crop.has_value();
    st.has_orchard = st.orchard.has_value();
    if (st.happiness && st.radius) st.happiness->radius = static_cast<std::int32_t>(*st.radius);

    // Read after the component loop, since destroy targets were appended during it. With 5 entries
    // before and one new target, this template gets index 6.
    const std::uint64_t index = town.site_templates.size();
    if (b.destroy_self) st.destroy = {game::DestroyKind::Target, index};
    if (b.destroy_self) st.rebuild_template = entity_template;
    town.site_templates.push_back(std::move(b.st));
    fill_ruin(town, town.site_templates.back(), has_destroy);
    // The check takes an index, so the template has to be in the list first. On failure it is
    // still the last entry and can be popped without shifting other indices.
    if (auto fits = game::check_packed_slots(town, index); !fits) {
        const auto& log = HM_LOGGER(kSiteLog);
        HM_LOG(log, warn, "{}: no site: {}", key, limit_text(fits.error()));
        town.site_templates.pop_back();
        return std::nullopt;
    }
    return index;
}

// The `Site` of a template in its first state, for the entity E; its
// inventory is given.
game::Site new_site(const SiteTemplate& st, game::EntityId entity, std::uint64_t site_template,
                    std::uint64_t inventory) {
    game::Site s;
    s.entity = entity;
    s.template_index = site_template;
    s.inventory = inventory;
    s.machine.kinds = st.machine_kinds;
    // With the kinds Build, Workplace and Production, index is 2 and pending is 1. A lone
    // CropField gives 0 and 0, and an empty list gives 0 and -1.
    s.machine.index = st.machine_kinds.empty() ? 0 : st.machine_kinds.size() - 1;
    s.machine.pending = static_cast<std::int8_t>(
        st.machine_kinds.empty() ? -1 : (st.machine_kinds.front() == MachineKind::Build ? 1 : 0));
    s.build_progress = 0;
    s.build_stages = 1;
    // The parts follow the rules' flags, which a site template read from the
    // packages sets from its components (templates made in code set them
    // directly).
    if (st.has_hunting) s.hunt_time = 0;
    if (st.has_fire) s.fire = game::FireState{};
    if (st.has_crop_field) s.crop_field = game::CropFieldPart{};
    if (st.has_orchard) s.orchard = game::OrchardPart{};
    // For the marker and the plant, 2 means that the part does not exist and 0 that it does but
    // has nothing yet.
    s.fishing_marker = st.has_fishing ? 0 : 2;
    s.forester_plant = st.has_forester ? 0 : 2;
    if (st.has_disease) s.disease = game::BlightState{.livestock = st.disease_value};
    if (st.pickup != 2) s.pickup = game::PickupPart{{}, st.pickup};
    if (st.immigration || st.newcomers) s.immigration = game::ImmigrationPart{};
    // The order decides: recipes give one entry each, otherwise a set total takes its item list's
    // length, and gatherers with neither get an empty production part.
    if (st.recipes) {
        s.consume_produce = game::ProductionPart{std::vector<float>(st.recipes->size(), 1.0f),
                                                 as_i32(st.produce_values[6]), 0, 0, 0};
    } else if (st.production_total) {
        s.consume_produce = game::ProductionPart{std::vector<float>(st.production_items.size(), 1.0f),
                                                 *st.production_total, 0, 0, 0};
    } else if (st.has_herbalist || st.has_forester || st.has_fishing || st.has_hunting) {
        s.consume_produce = game::ProductionPart{};
    }
    // A tag of 2 means no demolition part. With 0 the part exists without a rebuild template, and
    // with 1 it names one.
    if (st.demolition_tag != 2) {
        s.demolition = game::DemolitionPart{};
        if (st.demolition_tag == 1) s.demolition->rebuild_template = st.rebuild_template;
    }
    return s;
}

// Sets only the capacity and the accepted goods; the items are left alone, which is what lets an
// existing site keep them.
void fill_inventory(game::Inventory& inv, const SiteTemplate& st, const game::PlacedEntity& p) {
    inv.capacity = 0;
    inv.accepts = 0;
    if (!st.storage) return;
    inv.accepts = st.storage->accepted;
    // Per area, an amount of 20 on a 3 by 4 footprint gives 240. The products saturate, so a huge
    // amount stays at the limit instead of wrapping to a negative capacity.
    inv.capacity =
        st.storage->per_area ? core::saturating_mul(core::saturating_mul(st.storage->amount, p.w), p.h)
                             : st.storage->amount;
}

// Applies the template; `keep_inventory` re-fills an existing site in place.
void apply(game::Town& town, std::uint64_t site_template, game::EntityId entity, bool announce) {
    HM_ASSERT(site_template < town.site_templates.size(), "site template index outside the list");
    HM_ASSERT(entity < town.placed.size(), "placed index outside the placed list");
    const game::PlacedEntity& p = town.placed[entity];
    HM_ASSERT(p.template_index < town.templates.size(), "entity template index outside the template list");
    const SiteTemplate& st = town.site_templates[site_template];

    // An existing tracker is kept with its contents when the template is applied again.
    if (town.templates[p.template_index].tracker) town.trackers.try_emplace(entity);

    // An entity that is a site already keeps its inventory and goods: a new
    // inventory would leave the old one, goods and all, pointed at by nothing.
    std::uint64_t inventory = 0;
    if (const auto it = town.sites.find(entity); it != town.sites.end()) {
        inventory = it->second.inventory;
        HM_ASSERT(inventory < town.inventories.size(), "inventory index outside the list");
    } else {
        // The size before the append is the new inventory's index. The sites refer to inventories
        // by index, so growth of the list does not disturb them.
        inventory = town.inventories.size();
        town.inventories.emplace_back();
    }
    fill_inventory(town.inventories[inventory], st, p);

    if (std::find(st.machine_kinds.begin(), st.machine_kinds.end(), MachineKind::Workplace) !=
        st.machine_kinds.end()) {
        game::Workplace w;
        w.profession = st.profession;
        w.own_profession = st.profession;
        // Computed from the template and this entity's footprint. The record replaces an earlier
        // one as a whole, so changed limits and a changed profession do not survive.
        w.default_limit = game::default_worker_limit(st, p.w, p.h);
        town.professions.workplaces.insert_or_assign(entity, std::move(w));
    }

    // Replaces the whole site, so a caller that wants to keep old progress must copy it
    // beforehand, as reinit_site does.
    town.sites.insert_or_assign(entity, new_site(st, entity, site_template, inventory));

    if (st.pasture) {
        game::PastureLivestock record;
        // The pasture's area in 16-bit numbers. The fresh record replaces an earlier one, animals
        // included, until reinit_site puts them back.
        record.rect = {static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y), static_cast<std::int16_t>(p.w),
                       static_cast<std::int16_t>(p.h)};
        town.characters.pasture_livestock.insert_or_assign(entity, std::move(record));
    }
    // New sites are queued for the rest of the town; a reinitialised one was known before and is
    // not queued again.
    if (announce) town.new_sites.push_back(entity);
}

}  // namespace

std::optional<std::uint64_t> build_site_template(game::Town& town, const formats::ResourceIndex& resources,
                                                 std::uint64_t entity_template, const SimResources& mods) {
    // Each outermost call starts with an empty list of open builds, so cycles and depth are judged
    // within this call only.
    BuildState state{resources, mods, {}};
    return build(town, state, entity_template);
}

// Resets the entry in place instead of erasing it, because sites and other templates refer to list
// positions that would otherwise shift.
void drop_site_template(game::SiteTemplate& site_template) { site_template = game::SiteTemplate{}; }

void apply_site_template(game::Town& town, std::uint64_t site_template, game::EntityId entity) {
    apply(town, site_template, entity, true);
}

// Releases come first, while the old records still say what is claimed; applying the template
// overwrites the site and workplace they are read from. Only then is the saved progress restored.
void reinit_site(game::TownContext& ctx, game::JobRegistry& registry, game::EntityId site) {
    game::Town& town = ctx.town;
    if (!town.sites.contains(site)) return;
    // The job and every claim on it go through the job rules.
    game::site_remove_job(ctx, registry, site);
    // The place is withdrawn only if it was registered, and the flag is cleared so that a later
    // withdrawal does not happen twice. The site is looked up anew after the hook instead of
    // through the earlier reference.
    if (game::Site& s = town.sites.at(site); s.happiness_registered) {
        std::erase(town.happiness_places, site);
        HM_ASSERT(ctx.hooks.register_happiness_area != nullptr, "no happiness area rule");
        ctx.hooks.register_happiness_area(ctx, site, -1);
        town.sites.at(site).happiness_registered = false;
    }
    if (const auto w = town.professions.workplaces.find(site); w != town.professions.workplaces.end()) {
        // The release works on a snapshot of the employment, so without the write-back the workers
        // would still count as employed here.
        std::vector<game::WorkerView> views = game::snapshot_employment(ctx);
        game::release_workplace_workers(ctx, views, site);
        game::write_back_employment(ctx, views);
        const auto again = town.professions.workplaces.find(site);
        // The profession's list is updated before the erase, because the profession is known only
        // from the record. Apply then creates a new workplace with the template's profession.
        if (again->second.profession)
            game::remove_workplace_from_profession(town.professions, site, *again->second.profession);
        town.professions.workplaces.erase(again);
    }
    // Households move out through the residence rules; the machine's
    // residence layer takes the building into service again.
    if (town.building_records.contains(site)) game::residence_leave_service(ctx, site);

    // A full copy, since apply overwrites the entry. It is taken after the releases, so the copy
    // no longer shows the happiness registration.
    const game::Site old = town.sites.at(site);
    std::optional<game::PastureLivestock> pasture;
    if (const auto it = town.characters.pasture_livestock.find(site); it != town.characters.pasture_livestock.end())
        pasture = it->second;
    // The site exists, so its inventory and goods are kept, and with false it is not queued as
    // new.
    apply(town, old.template_index, site, false);
    game::Site& s = town.sites.at(site);
    // The machine enters the state it was in anew, so that the state's own
    // set-up (its job, registrations, workplace mode, cells) runs again; a
    // built site is not built again, and its construction and demolition
    // counters stay.
    s.machine.pending = old.machine.state >= 0 ? old.machine.state : old.machine.pending;
    s.build_progress = old.build_progress;
    s.build_stages = old.build_stages;
    s.demolition = old.demolition;
    // What hangs on the site from outside stays: its member entities and a
    // pasture's animals.
    s.parts = old.parts;
    s.stages = old.stages;
    s.kept_priority = old.kept_priority;
    if (pasture) {
        // Only the animals' fields are copied back; the rectangle stays as apply has just taken it
        // from the placed entity. If the template no longer has a pasture, the old record remains
        // untouched and receives its own values.
        if (auto it = town.characters.pasture_livestock.find(site); it != town.characters.pasture_livestock.end()) {
            it->second.livestock_template = pasture->livestock_template;
            it->second.animals = pasture->animals;
            it->second.capacity = pasture->capacity;
        }
    }
}

}  // namespace hm::sim
