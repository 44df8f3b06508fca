// The window settings a building's window keeps: the blob's decoding with
// its crafted sizes, the town hall's and the trading post's restores, and a
// town hall and a trading post window that close, keep their choices in
// their sites and show them again when they reopen.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/town_hall_builders.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::window_state_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each key is a file name without a suffix: package() puts the window description under key +
// ":ui" and town() names the template key + ":resource", so both must be built from the same
// constant.
constexpr const char* kHall = "Template\\TownHall.rsc";
constexpr const char* kPost = "Template\\TradingPost.rsc";
constexpr const char* kHuge = "Template\\Huge.rsc";
// The values serve as index into the town's templates, its placed entities and its sites alike, so
// they must follow the order in which town() fills those lists.
enum Placed : std::uint64_t { kHall0 = 0, kPost1 = 1, kHuge2 = 2 };

// Words are appended with the low byte first, the order set_word also writes.
void put(Bytes& b, std::uint32_t w) { core::append_u32le(b, w); }

// A chunk: start, size (4 + body), version, body, end.
Bytes chunk(std::int32_t version, const Bytes& body) {
    Bytes b;
    put(b, kSettingsChunkStart);
    // The size counts the version word and the body, but not the two marks or the size word
    // itself. A body of 8 bytes gives a size of 12 in a chunk of 24 bytes.
    put(b, static_cast<std::uint32_t>(4 + body.size()));
    put(b, static_cast<std::uint32_t>(version));
    b.insert(b.end(), body.begin(), body.end());
    put(b, kSettingsChunkEnd);
    return b;
}

// The words become the body of one chunk, so the result can be handed to a restore function as a
// page's saved state.
Bytes words(std::int32_t version, std::vector<std::int32_t> ws) {
    Bytes body;
    for (const std::int32_t w : ws) put(body, static_cast<std::uint32_t>(w));
    return chunk(version, body);
}

// The blob of (page id, state) entries.
Bytes blob(const std::vector<std::pair<std::uint32_t, Bytes>>& entries, std::size_t padding = 0) {
    // The layout fixes the offsets that the crafted cases patch: magic at 0, outer start mark at
    // 4, outer size at 8, version at 12, entry count at 16, then the first entry's id at 20, its
    // start mark at 24 and its size at 28.
    Bytes body;
    put(body, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [id, state] : entries) {
        put(body, id);
        // Each state is wrapped in a chunk of its own with version 0, whatever its bytes hold. An
        // empty state still takes 16 bytes here, plus 4 for the id.
        const Bytes c = chunk(0, state);
        body.insert(body.end(), c.begin(), c.end());
    }
    Bytes b;
    put(b, kWindowSettingsMagic);
    const Bytes c = chunk(0, body);
    b.insert(b.end(), c.begin(), c.end());
    // The padding comes after the outer end mark and is not counted in any size word.
    b.resize(b.size() + padding, 0);
    return b;
}

// Overwrites four bytes in place and leaves the length alone, so at + 4 must not pass the end of
// the blob.
void set_word(Bytes& b, std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(w >> (8 * i));
}

TEST(ParseWindowSettings, TheFrameIsCheckedAndEverySizeFromTheSaveHeldToTheBytes) {
    // One state with bytes and one without: 67 bytes in all, with the outer end mark at 63. This
    // valid blob is the base for most of the broken ones below.
    const Bytes two = blob({{11, Bytes{1, 2, 3}}, {12, Bytes{}}});
    const auto parsed = parse_window_settings(two);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].page_id, 11u);
    // The parsed state is the entry's body alone, without its marks, size and version.
    EXPECT_EQ(Bytes((*parsed)[0].state.begin(), (*parsed)[0].state.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ((*parsed)[1].page_id, 12u);
    EXPECT_TRUE((*parsed)[1].state.empty());

    struct Case {
        const char* name;
        Bytes bytes;
        // nullopt means the blob must be refused, while 0 means it is accepted and holds no
        // entries.
        std::optional<std::size_t> entries;
    };
    Bytes bad_magic = two;
    set_word(bad_magic, 0, 0xDEADBEEE);
    Bytes bad_end = two;
    set_word(bad_end, two.size() - 4, 0);
    Bytes negative = blob({});
    // The count reads as -1 when signed. The parser must take that as no entries and still accept
    // the blob.
    set_word(negative, 16, 0xFFFFFFFF);
    // Sizes that pass a 32-bit test by wrapping: the outer chunk's s + 16,
    // an entry's s2 + 12, and a count far past the entries there are.
    Bytes outer_wraps = two;
    // 0xFFFFFFF8 + 16 is 8 in 32 bits, which would look smaller than the blob's 67 bytes. Only a
    // wider sum or a subtraction from the bytes left shows that it does not fit.
    set_word(outer_wraps, 8, 0xFFFFFFF8);
    Bytes entry_wraps = two;
    // Offset 28 is the first entry's size. 0xFFFFFFF6 + 12 wraps to 2, so a 32-bit check would let
    // it through.
    set_word(entry_wraps, 28, 0xFFFFFFF6);
    Bytes many = two;
    // The largest positive signed count, which has to be turned down even though the frame around
    // it is intact.
    set_word(many, 16, 0x7FFFFFFF);
    Bytes small_chunk = blob({});
    // A size of 7 leaves 3 bytes after the version word, one less than the count needs.
    set_word(small_chunk, 8, 7);
    const Case cases[] = {
        {"padding of any length", blob({{11, {}}}, 1000), 1},
        {"a count of 0", blob({}), 0},
        {"a negative count", negative, 0},
        {"one byte short of its chunk", Bytes(two.begin(), two.end() - 1), std::nullopt},
        {"empty", {}, std::nullopt},
        {"another magic", bad_magic, std::nullopt},
        {"another end mark", bad_end, std::nullopt},
        {"a chunk too small for its count", small_chunk, std::nullopt},
        {"a chunk size that wraps", outer_wraps, std::nullopt},
        {"an entry size that wraps", entry_wraps, std::nullopt},
        {"more entries than bytes", many, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = parse_window_settings(c.bytes);
        // Compared first without stopping, so a wrong verdict is reported by case name and the
        // remaining cases still run. The sizes are compared only when both sides have a value.
        EXPECT_EQ(got.has_value(), c.entries.has_value()) << c.name;
        if (got && c.entries) {
            EXPECT_EQ(got->size(), *c.entries) << c.name;
        }
    }
}

std::shared_ptr<formats::ResourceIndex> package() {
    // Holds everything the three windows are built from: shared assets, the elements of the pages,
    // and one description for each template key.
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::town_hall_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::trade_resources()) b.add(key, std::move(bytes));
    b.add(std::string(kHall) + ":ui", datagen::town_hall_window_description());
    b.add(std::string(kPost) + ":ui", datagen::trade_window_description());
    // A mod's description asking every closed window to be padded far past
    // what any state needs.
    const formats::UIDescriptionSlot page{kTradePageId, std::string(datagen::kTradePageElement), std::nullopt,
                                          std::nullopt, "pageSlot"};
    b.add(std::string(kHuge) + ":ui", datagen::make_ui_description(formats::UIDescription{
                                          std::string(datagen::kEntityWindowDialogKey), 0, {page}, 70000}));
    return b.index();
}

sim::SimState town() {
    game::Town town;
    // Templates 0, 1 and 2 are pushed in the order of the enum, and the next line places one
    // entity of each, so placed entity 1 is the trading post.
    for (const char* t : {kHall, kPost, kHuge}) town.templates.push_back(game::EntityTemplate{.key = std::string(t) + ":resource"});
    for (const std::uint64_t t : {0u, 1u, 2u}) town.placed.push_back(game::PlacedEntity{.template_index = t});
    town.site_templates.emplace_back();
    for (const std::uint64_t e : {0u, 1u, 2u}) town.sites[e] = game::Site{};
    // Only the post gets a trade state; the other two sites stay at their defaults.
    town.sites[kPost1].trade = game::TradeState{};
    sim::SimState sim;
    sim.town = std::move(town);
    return sim;
}

// The members are initialised in the order they are declared: the context needs the resources and
// the dialogs need the context, so they must not be reordered.
struct Rig {
    std::shared_ptr<formats::ResourceIndex> resources = package();
    ui::UiContext ui = ui::new_ui_context(resources);
    DialogStack dialogs = new_dialog_state(ui);
    sim::SimState sim = town();
    EntityWindows windows;

    EntityWindow& open(std::uint64_t placed) {
        // Goes through the same call that opens an information window for a placed entity, so a
        // state kept in the entity's site is restored on the way. The newest window is the last in
        // the list.
        open_entity_info(windows, ui, dialogs, *resources, sim, EntityKey{kPlacedEntityKey, placed});
        return windows.windows.back();
    }
    template <class Page>
    Page& page(EntityWindow& w) {
        // A window's pages are variants, and the first one holding the wanted type is returned by
        // reference, so changes made through it reach the window.
        for (EntityWindowPage& p : w.pages)
            if (auto* found = std::get_if<Page>(&p)) return *found;
        // This marks the test as failed without ending it. A reference still has to be returned,
        // hence the static empty page.
        ADD_FAILURE() << "no such page";
        static Page none;
        return none;
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    void close(EntityWindow& w) { ASSERT_TRUE(close_entity_window_at_node(windows, ui, dialogs, w.root)); }
    std::size_t tab(const std::optional<ui::NodeId>& tabs) {
        return ui::control_as<ui::TabsControl>(ui.nodes[*tabs])->selected;
    }
    // A combo without a choice reads as 99, which matches no expected value here, so the
    // comparison fails and prints instead of throwing.
    std::size_t choice(const std::optional<ui::NodeId>& combo) { return combo_choice(ui, combo).value_or(99); }
    void pick(const std::optional<ui::NodeId>& combo, std::size_t item) { ui::select_combo_item(ui, *combo, item); }
};

TEST(RestoreWindowState, TheTownHallsTabAndCombosOldLayoutIncluded) {
    struct Case {
        const char* name;
        std::int32_t version;
        // Version 1 holds tab, production, inventory, sort, time and graph, in that order. Version
        // 0 has no sort word, so {3, 1, 2, 3, 4} gives tab 3, production 1, inventory 2, time 3
        // and graph 4.
        std::vector<std::int32_t> words;
        std::size_t tab;
        std::array<std::size_t, 5> combos;  // production, inventory, sort, time, graph
    };
    // The page starts at tab 0 with its sort combo at 1.
    const Case cases[] = {
        {"every word", 1, {2, 1, 2, 0, 3, 4}, 2, {1, 2, 0, 3, 4}},
        {"a tab out of range", 1, {9, 1, 2, 0, 3, 4}, 0, {1, 2, 0, 3, 4}},
        {"negative combos", 1, {1, -5, -1, -1, -2, -3}, 1, {0, 0, 0, 0, 0}},
        {"the old layout", 0, {3, 1, 2, 3, 4}, 3, {1, 2, 1, 3, 4}},
        {"too few words", 1, {3, 1, 2, 3, 4}, 0, {0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that no choice carries over from the one before.
        Rig rig;
        EntityWindow& w = rig.open(kHall0);
        const TownHallPage& hall = rig.page<TownHallPage>(w);
        // Every other control starts at 0, so a sort combo at 1 tells "left alone" from "set to
        // 0": the old layout and the short state keep the 1, while a negative word turns it into
        // 0.
        rig.pick(hall.sort_combo, 1);
        restore_town_hall_state(hall, rig.ui, words(c.version, c.words));
        EXPECT_EQ(rig.tab(hall.tabs), c.tab) << c.name;
        const std::array<std::size_t, 5> got = {rig.choice(hall.production_combo), rig.choice(hall.inventory_combo),
                                                rig.choice(hall.sort_combo), rig.choice(hall.time_combo),
                                                rig.choice(hall.graph_combo)};
        EXPECT_EQ(got, c.combos) << c.name;
    }
}

TEST(RestoreWindowState, TheTradingPostsSortAndTab) {
    Rig rig;
    EntityWindow& w = rig.open(kPost1);
    const TradePage& post = rig.page<TradePage>(w);
    // Here the sort comes first and the tab second, unlike the town hall's words, which begin with
    // the tab.
    restore_trade_state(post, rig.ui, words(1, {1, 2}));
    EXPECT_EQ(rig.choice(post.sort_combo), 1u);
    EXPECT_EQ(rig.tab(post.tabs), 2u);
    // Version 0, a single word, a broken chunk: nothing changes.
    for (const Bytes& state : {words(0, {0, 0}), words(1, {0}), Bytes(words(1, {0, 0}).size() - 1, 0)}) {
        // All the words in these states are 0, so an accepted one would move the sort from 1 and
        // the tab from 2. The last state is 23 zero bytes, one fewer than a chunk of two words
        // takes.
        restore_trade_state(post, rig.ui, state);
        EXPECT_EQ(rig.choice(post.sort_combo), 1u);
        EXPECT_EQ(rig.tab(post.tabs), 2u);
    }
}

TEST(KeptWindowSettings, ChoicesOfAClosedWindowComeBackWhenItReopens) {
    Rig rig;
    {
        EntityWindow& hall_window = rig.open(kHall0);
        const TownHallPage& hall = rig.page<TownHallPage>(hall_window);
        // Choices that differ from a fresh page's, so finding them again later cannot be the
        // result of defaults.
        ui::control_as<ui::TabsControl>(rig.ui.nodes[*hall.tabs])->selected = 3;
        rig.pick(hall.inventory_combo, 2);
        rig.pick(hall.graph_combo, 5);
        rig.close(hall_window);
    }
    {
        EntityWindow& post_window = rig.open(kPost1);
        const TradePage& post = rig.page<TradePage>(post_window);
        ui::control_as<ui::TabsControl>(rig.ui.nodes[*post.tabs])->selected = 1;
        rig.pick(post.sort_combo, 1);
        rig.close(post_window);
    }
    // Closing only puts a state on the kept list, one for each window. The sites receive them in
    // the next call, which also empties the list.
    ASSERT_EQ(rig.windows.kept.size(), 2u);
    store_kept_window_states(rig.windows.kept, *rig.sim.town);
    EXPECT_TRUE(rig.windows.kept.empty());

    // Nothing is picked after reopening, so the values below can come only from the state stored
    // in the site.
    EntityWindow& hall_window = rig.open(kHall0);
    const TownHallPage& hall = rig.page<TownHallPage>(hall_window);
    EXPECT_EQ(rig.tab(hall.tabs), 3u);
    EXPECT_EQ(rig.choice(hall.inventory_combo), 2u);
    EXPECT_EQ(rig.choice(hall.graph_combo), 5u);
    EntityWindow& post_window = rig.open(kPost1);
    const TradePage& post = rig.page<TradePage>(post_window);
    EXPECT_EQ(rig.tab(post.tabs), 1u);
    EXPECT_EQ(rig.choice(post.sort_combo), 1u);
    // Before a save the open window's settings join the kept list.
    const std::size_t kept = rig.windows.kept.size();
    // The count is compared with the one taken just before, whatever opening the windows added.
    // Two windows were opened since the store, yet one entry joins, and it belongs to the post.
    keep_open_window_states(rig.windows, rig.ui);
    ASSERT_EQ(rig.windows.kept.size(), kept + 1);
    EXPECT_EQ(rig.windows.kept.back().entity, kPost1);
}

TEST(KeptWindowSettings, ASettingsSizePast64KiBIsRefusedWithAWarning) {
    Rig rig;
    testkit::LogCapture log(kEntityUiLog);
    EntityWindow& w = rig.open(kHuge2);
    // The window still opens, but its size is set to 0 in place of the 70000 from the description,
    // and saving then returns false.
    EXPECT_EQ(w.settings_size, 0u);
    // The log shows the key with a forward slash, although kHuge is spelled with a backslash.
    EXPECT_NE(log.text().find("Template/Huge.rsc: window settings of 70000 bytes refused"), std::string::npos)
        << log.text();
    EXPECT_FALSE(save_entity_window_state(w, rig.ui));
    // Set directly, past the check made on opening, to show that saving tests the limit itself.
    w.settings_size = kMaxWindowSettingsSize + 1;
    EXPECT_FALSE(save_entity_window_state(w, rig.ui));
}

}  // namespace
}  // namespace hm::app::window_state_tests
