// A trading post's window on a small town with a trader at the post: each
// control's command, answered by the window and submitted through the game
// screen's door, changes the post as asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/game/model/town.hpp"

namespace hm::app::trade_window_tests {
namespace {

// Both helpers build on this prefix: package() registers the window's description under it with
// ":ui", and post_town() names the entity template with ":resource". The two have to agree for the
// window to open on this post.
constexpr const char* kPostTemplate = "Template\\TradingPost.rsc";
constexpr const char* kGoods = "Dialog\\StringTable.rsc:goods";
constexpr std::uint64_t kPost = 0;
// Indices into town.raw_materials, so they have to match the order in which the loop in
// post_town() pushes logs and then bread. Inventory, requests, stock and offers below use the same
// numbers.
enum Material : std::uint64_t { kLogs = 0, kBread = 1 };

std::shared_ptr<formats::ResourceIndex> package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::trade_resources()) b.add(key, std::move(bytes));
    b.add(std::string(kPostTemplate) + ":ui", datagen::trade_window_description());
    b.string_table(kGoods, {{"logs", "Logs"}, {"bread", "Bread"}});
    return b.index();
}

// Logs that the miller buys, bread that he brings; the post holds 30 logs.
sim::SimState post_town() {
    game::Town town;
    town.templates.push_back(game::EntityTemplate{.key = std::string(kPostTemplate) + ":resource"});
    town.placed.push_back(game::PlacedEntity{.template_index = 0, .alive = 1});
    for (const auto& [key, flags] : {std::pair{"logs", 1u}, std::pair{"bread", 2u}}) {
        game::RawMaterial m;
        m.key = key;
        m.flags = flags;
        town.raw_materials.push_back(m);
        game::TradeValue v;
        // Read before the push below, the size is the index of the material just added: 0 for
        // logs, 1 for bread. Each trade value so points at its own material.
        v.raw_material = town.trade_values.size();
        v.value.string_table = kGoods;
        v.value.name = key;
        v.value.value = 4;
        town.trade_values.push_back(v);
        town.known_materials.push_back(*v.raw_material);
    }
    formats::MerchantKind miller;
    miller.name = "miller";
    // These masks line up with the material flags above: 2 is the bread's flag, which makes bread
    // the only entry in page.offers, and 1 is the logs' flag.
    miller.offered = 2;
    miller.full_price = 1;
    game::TradeTemplate part;
    part.merchants = {miller};
    part.name_pairs = {{"", "food"}, {"", "fuel"}};
    town.site_templates.emplace_back().trade = part;
    town.inventories.push_back(game::Inventory{{{kLogs, 30, 0}}, 100, 0});
    game::Site site;
    site.machine.state = 19;
    game::TradeState trade;
    trade.current_merchant = 0;
    trade.requests = {{kLogs, 10}};
    // The last number is the count on the trader's side. The exchange in the test takes 5 of these
    // 20 loaves and leaves 15.
    trade.stock = {{kBread, 4, 20}};
    trade.orders = {{0, 0, 3}, {0, 1, 5}};
    trade.merchants = {{"", {}, 0}};
    site.trade = trade;
    town.sites[kPost] = site;
    sim::SimState sim;
    sim.town = std::move(town);
    // A terrain of its own, so that queued town commands are carried out.
    sim.terrain.emplace();
    return sim;
}

TEST(TradeWindowCommands, EachControlChangesThePostThroughTheScreensDoor) {
    const auto resources = package();
    ui::UiContext ui = ui::new_ui_context(resources);
    auto screen = game_screen_new(sim::new_game_params_default());
    // The town has to be in place before the window opens, because the rows are built from it. The
    // dialog stack is likewise created before it is dereferenced below.
    screen->sim = post_town();
    screen->dialog_stack = new_dialog_state(ui);
    open_entity_info(screen->entity_windows, ui, *screen->dialog_stack, *resources, screen->sim,
                     EntityKey{kPlacedEntityKey, kPost});
    ASSERT_EQ(screen->entity_windows.windows.size(), 1u);
    // A reference into the vector of windows, valid only as long as no window is added or removed.
    // The test opens a single one and keeps it.
    EntityWindow& window = screen->entity_windows.windows[0];
    TradePage& page = std::get<TradePage>(window.pages.at(1));
    ASSERT_EQ(page.storage_rows.size(), 2u);
    ASSERT_EQ(page.offers, (std::vector<std::uint64_t>{kBread}));
    // Returns the control itself, so a test line can write the value a player would type and later
    // read what a refresh left there.
    const auto spinner = [&](std::optional<ui::NodeId> id) -> ui::SpinnerControl& {
        return *ui::control_as<ui::SpinnerControl>(ui.nodes[*id]);
    };
    // The player's input on the dialog, then the click the window answers.
    const auto click = [&](std::optional<ui::NodeId> node) {
        // The window only turns the node into an action. The post changes when the command made
        // from it is submitted and the queue is applied.
        const auto action = entity_window_event(screen->entity_windows, ui, screen->sim, *node);
        // A failed assertion leaves only this lambda, so the test body goes on after a click that
        // was not answered.
        ASSERT_TRUE(action);
        const auto command = player_command_of(*action);
        ASSERT_TRUE(command);
        EXPECT_FALSE(std::holds_alternative<sim::command_result::Refused>(
            submit_player_command(*screen, *resources, *command)));
        (void)submit_player_command(*screen, *resources, sim::PlayerCommand{sim::player_command::ApplyQueued{false}});
        refresh_entity_windows(screen->entity_windows, ui, *resources, screen->sim, ResourceLimits{}, "", std::nullopt);
    };
    // References into the live town, not copies: after every click the expectations read what the
    // commands have just written. They would dangle if the town were replaced.
    const game::TradeState& trade = *screen->sim.town->sites.at(kPost).trade;
    const game::Inventory& store = screen->sim.town->inventories[0];

    spinner(page.storage_rows[1].desired).value = 25;  // logs: by name after bread
    click(page.storage_rows[1].desired);
    EXPECT_EQ(trade.requests.at(kLogs), 25);
    // The first order starts at position 0, and one press of its down button moves it to 1.
    click(page.purchase_rows[0].down);
    EXPECT_EQ(trade.orders[0].position, 1u);
    // An amount above the limit is cut down and not refused: 12000 is stored as 9999.
    spinner(page.purchase_rows[1].desired).value = 12000;
    click(page.purchase_rows[1].desired);
    EXPECT_EQ(trade.orders[1].amount, 9999);
    // The tick is set by hand because the event reads the control's state. With it set, bread
    // joins the goods ordered from the first merchant.
    ui::control_as<ui::CheckControl>(ui.nodes[page.order_rows[0].node])->ticked = true;
    click(page.order_rows[0].node);
    EXPECT_EQ(trade.merchants[0].goods, (std::vector<std::uint64_t>{kBread}));
    // Five logs for five loaves: the post's store follows the exchange, and
    // the next frame shows the counts at 0.
    spinner(page.sell_rows[0].spinner).value = 5;
    spinner(page.buy_rows[0].spinner).value = 5;
    refresh_entity_windows(screen->entity_windows, ui, *resources, screen->sim, ResourceLimits{}, "", std::nullopt);
    click(page.trade_button);
    EXPECT_EQ(trade.stock[0].count, 15);
    // Guards the index on the next line. Of the 30 logs in store 5 were sold, so 25 remain.
    ASSERT_FALSE(store.items.empty());
    EXPECT_EQ(store.items[0].count, 25);
    EXPECT_EQ(spinner(page.sell_rows[0].spinner).value, 0);
    // Asked directly and not through click, so that the exact command can be compared. Asking does
    // not submit it; the click below does that.
    EXPECT_EQ(entity_window_event(screen->entity_windows, ui, screen->sim, *page.dismiss_button),
              EntityWindowAction(entity_action::Command{game::command::StateMessage{kPost, 10}}));
    click(page.dismiss_button);
}

}  // namespace
}  // namespace hm::app::trade_window_tests
