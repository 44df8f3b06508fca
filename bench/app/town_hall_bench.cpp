// The town hall's page, refreshed every update while its window is open: a
// town of 1,000 citizens with 100 raw materials in 50 storages, a history of
// 20 years and every table filled (aim under 0.5 ms an update).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/ui/town_hall_ui/pages.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/town_hall_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace {

using namespace hm;

constexpr std::size_t kMaterials = 100;
constexpr std::size_t kYears = 20;

// Names both the package's resources and the town's raw materials, so the two sides agree on their
// keys only as long as both go through this function.
std::string material(std::size_t m) { return "Template\\Good" + std::to_string(m) + ".rsc"; }

std::shared_ptr<formats::ResourceIndex> town_hall_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::town_hall_resources()) b.add(key, std::move(bytes));
    std::vector<std::optional<std::string>> professions;
    std::vector<std::pair<std::string, std::string>> texts;
    // Each profession gets a text, a description and an entry in the list. The string table and
    // the list are added after the loop, when both are complete.
    for (const char* name : {"laborer", "builder", "carpenter", "woodcutter"}) {
        formats::Profession p;
        p.name = name;
        p.string_table = "Dialog\\StringTable.rsc:professions";
        texts.emplace_back(name, name);
        b.add(std::string("Game/Profession/Profession.rsc:") + name, datagen::make_description(p));
        professions.push_back(std::string("Game\\Profession\\Profession.rsc:") + name);
    }
    b.string_table("Dialog\\StringTable.rsc:professions", texts);
    b.add("Game/Profession/Profession.rsc:professionList", datagen::make_external_list(professions));
    std::vector<std::pair<std::string, std::string>> goods;
    for (std::size_t m = 0; m < kMaterials; ++m) {
        formats::ValueDescription v;
        v.string_table = "Dialog\\StringTable.rsc:goods";
        v.name = "good" + std::to_string(m);
        // 37 and 100 share no factor, so each material gets a number of its own but out of key
        // order: good1 is shown as Good 37, good2 as Good 74 and good3 as Good 11.
        goods.emplace_back(v.name, "Good " + std::to_string((m * 37) % kMaterials));
        b.add(material(m) + ":value", datagen::make_description(v));
        b.add(material(m) + ":rawmaterial", datagen::make_raw_material(0x20, 1, 1, 0));
    }
    b.string_table("Dialog\\StringTable.rsc:goods", goods);
    return b.index();
}

sim::SimState big_town() {
    sim::SimState sim;
    sim.town.emplace();
    game::Town& t = *sim.town;
    t.rules.floats[game::RuleKey::AdultAge] = 2.0f;
    t.citizens.resize(1000);
    t.agents.citizen_records.resize(1000);
    t.profession_settings.professions.resize(4);
    for (std::size_t i = 0; i < t.citizens.size(); ++i) {
        // Ages run from 0 to 6 against an adult age of 2, so the town has both groups: 286
        // citizens are younger than 2 and 714 are not.
        t.citizens[i].age = static_cast<float>(i % 7);
        t.citizens[i].sex = static_cast<std::uint8_t>(i % 2);
        // Every third citizen names the next one as spouse; the remainder keeps the index in
        // range, since citizen 999 would otherwise point at 1000 and now points at 0.
        if (i % 3 == 0) t.citizens[i].spouse = (i + 1) % t.citizens.size();
        t.agents.citizen_records[i].profession = i % 4;
        t.agents.citizen_records[i].health = 50;
        t.agents.citizen_records[i].clothing = static_cast<std::int32_t>(i % 2);
    }
    for (std::size_t m = 0; m < kMaterials; ++m) t.raw_materials.push_back(game::RawMaterial{.key = material(m)});
    for (std::size_t s = 0; s < 50; ++s) {
        game::Inventory inv;
        // Each inventory holds 50 of the 100 materials, the even ones when s is even and the odd
        // ones when s is odd, so each material lies in 25 inventories.
        for (std::size_t m = 0; m < kMaterials; m += 2) inv.items.push_back({(m + s) % kMaterials, 3, 0});
        t.inventories.push_back(inv);
        // s is also the index of the inventory just added, which the storage and the building
        // record both refer to. The ids run from 100 to 149 for one and from 200 to 249 for the
        // other, so they don't collide.
        t.storages.push_back({0, 100 + s, s, 0});
        t.building_records[200 + s].inventory = s;
    }
    // Starts at 1, so profession 0 has no workplaces although citizens hold it. The other three
    // get ten each, with ids 310 to 339, clear of those used above.
    for (std::uint64_t p = 1; p < 4; ++p)
        for (game::EntityId e = 0; e < 10; ++e) t.professions.profession_workplaces[p].push_back(300 + 10 * p + e);
    sim.calendar.year = static_cast<std::int32_t>(kYears);
    return sim;
}

void BM_TownHallPages(benchmark::State& state) {
    const auto resources = town_hall_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    const ui::NodeId node = *ui::instantiate_element(ui, datagen::kTownHallPageElement);
    sim::SimState sim = big_town();
    app::TownHallPage page = app::build_town_hall_page(ui, *resources, sim.resources, node);
    game::StockTable stock;
    game::TownHistory history;
    // 48 entries for each of the 20 years make 960 in a series, in step with the calendar year set
    // in big_town.
    for (auto& series : history.series) series.assign(48 * kYears, 7);
    // Holds only pointers, so stock and history must outlive each call that is given it.
    const app::TownHallData data{&stock, &history};
    // This first call fills the page before the timing starts. The passes then measure a refresh
    // of filled tables, and the check below stops the benchmark if rows are missing.
    app::town_hall_pages(page, ui, *resources, sim, data);
    if (page.inventory_rows.size() != kMaterials || page.profession_rows.size() != 4) {
        state.SkipWithError("the page did not fill its tables");
        return;
    }
    for (auto _ : state) {
        app::town_hall_pages(page, ui, *resources, sim, data);
        // Makes the compiler treat the page's memory as read, so that the writes of the refresh
        // are not dropped as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TownHallPages)->Unit(benchmark::kMicrosecond);

}  // namespace
