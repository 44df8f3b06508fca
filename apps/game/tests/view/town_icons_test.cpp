// The town's status icons: which buildings and citizens get a record, the
// bits they show, where the icons stand and the order of the list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/app/view/town_icons.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/testkit/markers.hpp"

namespace hm::app::town_icon_tests {
namespace {

// Checks build_town_icons, which turns a view cache and a simulation state into a flat list of
// icon records. Building icons draw on the state's sites, placed entities, workplace flags and
// home request bits; citizen icons also need a description and heights from the cache. IconTown
// assembles a small town by hand, and a test adjusts its entries before building the list. The
// last test takes a ready-made state instead and checks the order across both kinds.
constexpr const char* kSheet = "Icons/Buildings.rsc";

// A town 256 cells wide with one site template that shows icons of size
// 0.5 (fixed on screen when asked) and one that shows none.
struct IconTown {
    sim::SimState sim;
    // Refers into sim's optional town, so sim has to stay declared first: members are initialised
    // in declaration order, and the constructor binds this to what emplace() returns.
    game::Town& town;

    explicit IconTown(bool fixed_size = false) : town(sim.town.emplace()) {
        town.town_map.width = 256;
        game::SiteTemplate icons;
        icons.status_icon = formats::StatusIconDescription{std::string(kSheet), 0.5f, fixed_size};
        icons.model_height = 3.0f;
        town.site_templates.push_back(icons);
        town.site_templates.push_back(game::SiteTemplate{});
    }

    // Returns the entity's index in placed, taken before the push, and uses the same number as the
    // key in sites. Tests reuse it for workplaces and building_records. The site_template argument
    // is 0 for the template with icons and 1 for the one without.
    game::EntityId building(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint64_t site_template = 0) {
        const game::EntityId e = town.placed.size();
        game::PlacedEntity p;
        p.x = x;
        p.y = y;
        p.w = w;
        p.h = h;
        // Far from any footprint centre used here, so an expected position shows which of the two
        // placed the icon.
        p.position = {1.25f, -2.5f, 4.0f};
        town.placed.push_back(p);
        game::Site site;
        site.entity = e;
        site.template_index = site_template;
        town.sites.emplace(e, site);
        return e;
    }

    // Appends to three parallel lists, so one index means the same citizen in each. A push left
    // out here would shift every later citizen's data.
    void citizen(std::uint8_t sex, std::uint32_t bits, gfx::Vec3 at, bool alive = true) {
        game::CitizenBase c;
        c.sex = sex;
        c.alive = alive;
        town.citizens.push_back(c);
        game::CitizenRecord record;
        record.status_bits = bits;
        town.agents.citizen_records.push_back(record);
        game::CharacterRecord motion;
        motion.position = {at.x, at.y, at.z};
        town.agents.character_records.push_back(std::move(motion));
    }
};

TownViewCache citizen_icons() {
    TownViewCache cache;
    cache.citizen_icons = CitizenIconDescription{testkit::kCitizenSheet, 0.05f, 1};
    cache.icon_heights = {1.75f, 1.5f};
    return cache;
}

TEST(TownIcons, ATownWithoutSitesOrCitizenIconsHasNone) {
    EXPECT_TRUE(build_town_icons({}, sim::SimState{}).empty());
    IconTown t;
    t.citizen(0, 0b11, {});
    // The citizen has bits set, so only the empty cache keeps the list empty.
    EXPECT_TRUE(build_town_icons({}, t.sim).empty()) << "no citizen icon description";
}

TEST(TownIcons, ABuildingShowsItsWorkplaceAndHomeBitsTogether) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> workplace, home;
        std::uint8_t alive;
        std::uint64_t site_template;
        std::optional<std::uint32_t> want;  // the record's bits; none: no record
    };
    const Case cases[] = {
        {"workplace and home", 0b0100, 0b0001, 1, 0, 0b0101},
        {"a workplace only", 0b1000, std::nullopt, 1, 0, 0b1000},
        {"a home only", std::nullopt, 0b0010, 1, 0, 0b0010},
        {"neither", std::nullopt, std::nullopt, 1, 0, std::nullopt},
        {"both words 0", 0, 0, 1, 0, std::nullopt},
        {"an inactive entity", 0b0100, std::nullopt, 0, 0, std::nullopt},
        {"a template without icons", 0b0100, std::nullopt, 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        IconTown t;
        const game::EntityId e = t.building(10, 20, 3, 2, c.site_template);
        // operator[] creates the entry, so an unset optional leaves the building with no entry at
        // all, while a 0 makes an entry whose word is empty. Both give no record.
        if (c.workplace) t.town.professions.workplaces[e].flags = *c.workplace;
        if (c.home) t.town.building_records[e].request_bits = *c.home;
        t.town.placed[e].alive = c.alive;
        const auto icons = build_town_icons({}, t.sim);
        if (!c.want) {
            EXPECT_TRUE(icons.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(icons.size(), 1u) << c.what;
        // The two words are merged with a bitwise or: 0b0100 from the workplace and 0b0001 from
        // the home give 0b0101.
        EXPECT_EQ(icons[0].bits, *c.want) << c.what;
        EXPECT_EQ(icons[0].sheet, kSheet);
        EXPECT_EQ(icons[0].size, 0.5f);
        EXPECT_EQ(icons[0].size_mode, 0);
    }
}

TEST(TownIcons, BuildingIconsStandOverTheFootprintCentreOrOverTheEntity) {
    struct Case {
        const char* what;
        std::int32_t x, y, w, h;
        std::int32_t mode;
        std::size_t parts;
        gfx::Vec3 want;
    };
    // The entity stands at (1.25, -2.5) at height 4; its template's model is
    // 3 high.
    const Case cases[] = {
        {"3 x 2 at (10, 20)", 10, 20, 3, 2, 0, 0, {-116.5f, -106.5f, 5.0f}},
        {"1 x 1 at the map's corner", 0, 0, 1, 1, 0, 0, {-127.5f, -127.5f, 5.0f}},
        {"4 x 4 in the middle", 126, 126, 4, 4, 0, 0, {0.5f, 0.5f, 5.0f}},
        {"placement mode 1", 10, 20, 3, 2, 1, 0, {1.25f, -2.5f, 7.0f}},
        {"placement mode 1 with parts", 10, 20, 3, 2, 1, 2, {-116.5f, -106.5f, 5.0f}},
        {"placement mode 2", 10, 20, 3, 2, 2, 0, {-116.5f, -106.5f, 5.0f}},
    };
    for (const Case& c : cases) {
        IconTown t;
        const game::EntityId e = t.building(c.x, c.y, c.w, c.h);
        // Some bit has to be set, or the building would get no record to measure.
        t.town.professions.workplaces[e].flags = game::bits_of(game::WorkplaceFlag::DisabledByCause);
        for (std::size_t i = 0; i < c.parts; ++i) t.town.sites.at(e).parts.push_back(100 + i);
        t.town.site_templates[0].icon_placement = c.mode;
        const auto icons = build_town_icons({}, t.sim);
        ASSERT_EQ(icons.size(), 1u) << c.what;
        EXPECT_EQ(icons[0].position, c.want) << c.what;
    }
}

TEST(TownIcons, CitizensWithBitsStandTheirIconsAtTheirModelsHeight) {
    // The flag only reaches the building template, and this town has no building; the size mode 1
    // expected below comes from citizen_icons().
    IconTown t(true);
    t.citizen(1, 0b0001, {1, 2, 3});                 // a man: variant 0
    t.citizen(0, 0b0110, {4, 5, 6});                 // a woman: variant 1
    t.citizen(0, 0, {7, 8, 9});                      // nothing lacking
    t.citizen(1, 0b1000, {0, 0, 0}, false);          // not present
    t.citizen(3, 0b0010, {1, 1, 1});                 // a sex past the two variants
    const auto icons = build_town_icons(citizen_icons(), t.sim);
    ASSERT_EQ(icons.size(), 3u);
    // Each height is the citizen's z plus the variant's icon height: 3 + 1.75 = 4.75 and 6 + 1.5 =
    // 7.5. Sex 3 has no variant, so nothing is added and z stays 1.
    const StatusIconInstance want[] = {
        {testkit::kCitizenSheet, {1, 2, 4.75f}, 0b0001, 0.05f, 1},
        {testkit::kCitizenSheet, {4, 5, 7.5f}, 0b0110, 0.05f, 1},
        {testkit::kCitizenSheet, {1, 1, 1}, 0b0010, 0.05f, 1},
    };
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(icons[i], want[i]) << i;

    // The three citizen lists are walked as far as the shortest.
    t.town.agents.character_records.resize(1);
    // Only the first citizen still has a motion record, though the other two lists keep five
    // entries.
    EXPECT_EQ(build_town_icons(citizen_icons(), t.sim).size(), 1u);
}

TEST(TownIcons, BuildingsComeFirstInSiteOrderThenCitizens) {
    const sim::SimState s = testkit::markers_town_state();
    const auto icons = build_town_icons(citizen_icons(), s);
    std::vector<std::uint32_t> bits;
    for (const auto& i : icons) bits.push_back(i.bits);
    // Entities 0, 1, 2 (the storehouse), 10 and 11; then citizens 0 and 1.
    EXPECT_EQ(bits, (std::vector<std::uint32_t>{0b0100, 0b0001, 0b0101, 0b0011, 0b1000, 0b101, 0b10}));
    // Bits alone can't tell the storehouse from citizen 0, as both show 0b101; the sheets confirm
    // where buildings end and citizens begin.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(icons[i].sheet, testkit::kMarkerSheet);
    EXPECT_EQ(icons[5].sheet, testkit::kCitizenSheet);
}

}  // namespace
}  // namespace hm::app::town_icon_tests
