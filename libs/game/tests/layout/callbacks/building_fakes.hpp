// Stand-ins for the production, trade and people rules that the building
// rules call, and a test town whose site machines run the building rules on
// top of the site rules, with stand-ins for the codes of rules built apart.
// Every stand-in keeps its state in the town, in records the building rules
// never read.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "../../work/hiring/town_fakes.hpp"
#include "../sites/site_fakes.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/model/buildings.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/production/crops/seasons.hpp"
#include "hm/game/production/trade/actions.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// A crop field counts its cells by their state.
inline CropFieldCounts fake_recount(TownContext& ctx, EntityId b) {
    CropFieldCounts n;
    const Site& s = ctx.town.sites.at(b);
    if (!s.crop_field) return n;
    for (const CropFieldCell& c : s.crop_field->cells) {
        ++n.cells;
        n.planted += c.state == 1 ? 1 : 0;
        n.done += c.state == 2 ? 1 : 0;
    }
    return n;
}
// Ripeness of fields and orchards: the building's fruit state.
inline float fake_ripeness(TownContext& ctx, EntityId b) { return ctx.town.tree_fruit[b].ripeness; }
// A standing tree whose entity is gone needs a new one.
inline void fake_tree_state(TownContext& ctx, EntityId b) {
    Site& s = ctx.town.sites.at(b);
    if (!s.orchard) return;
    for (OrchardTree& t : s.orchard->trees)
        if (t.state == 1 && !t.tree) t.state = 2;
}
// The town is ready for newcomers while the building's fruit timer runs.
inline bool fake_ready(TownContext& ctx, EntityId b) { return ctx.town.tree_fruit[b].timer != 0; }
inline void fake_remove_character(TownContext& ctx, EntityId c) { ctx.town.characters.nomads.erase(c); }
// A pasture's fence cells are its storage display cells.
inline std::vector<std::int32_t> fake_pasture_cells(TownContext& ctx, EntityId b) {
    return ctx.town.storage_display_cells[b];
}

inline BuildingRules fake_building_rules() {
    BuildingRules r;
    r.crop_field_recount = &fake_recount;
    r.crop_field_ripeness = &fake_ripeness;
    r.orchard_tree_factor = &fake_ripeness;
    r.pasture_collect_cells = &fake_pasture_cells;
    r.immigration_ready = &fake_ready;
    r.remove_character = &fake_remove_character;
    return r;
}

inline ProductionCalls fake_production_calls() {
    ProductionCalls c;
    c.orchard_tree_state = &fake_tree_state;
    return c;
}

// Every building rule on top of the site rules, the rules that `more` adds,
// and the stand-ins.
inline SiteActionTable building_site_actions(void (*more)(SiteActionTable&) = nullptr) {
    SiteActionTable t = site_action_table();
    add_construction_site_actions(t);
    add_demolition_site_actions(t);
    add_fields_site_actions(t);
    add_trade_actions_site_actions(t);
    if (more != nullptr) more(t);
    return fake_site_actions(t);
}

struct BuildingTown {
    testkit::TownKit kit{24};
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t builder = kit.add_profession("p:builder");
    std::uint64_t farmer = kit.add_profession("p:farmer");
    BuildingRules rules = fake_building_rules();
    ProductionCalls calls = fake_production_calls();
    SiteActionTable actions = building_site_actions();

    BuildingTown() {
        install_fakes(kit);
        RuleHooks& h = kit.hooks();
        h.building_rules = &rules;
        h.production_calls = &calls;
        h.site_actions = &actions;
        add_demolition_rule_hooks(h);
        add_callbacks_rule_hooks(h);
    }

    std::uint64_t site_template(std::vector<MachineKind> kinds, std::int32_t w = 2, std::int32_t h = 2) {
        SiteTemplate st;
        st.entity_template = kit.building("b" + std::to_string(kit.town().templates.size()), w, h);
        st.machine_kinds = std::move(kinds);
        return kit.add_site_template(std::move(st));
    }
    SiteTemplate& st(std::uint64_t t) { return kit.town().site_templates[t]; }
    Site& site(EntityId e) { return kit.town().sites.at(e); }
    JobRegistry& jobs() { return kit.town().jobs; }
    // The job linked to the site when it is in the registry.
    const Job* job_of(EntityId e) {
        const auto it = jobs().works.find(site(e).job);
        return it == jobs().works.end() ? nullptr : &it->second;
    }
    void put_in_state(EntityId e, std::int8_t state) { kit.put_in_state(e, state); }
    void step(TownContext& ctx, EntityId e, bool update = true) {
        construction_machine_step(ctx, jobs(), e, update, true);
    }
};

}  // namespace hm::game::test
