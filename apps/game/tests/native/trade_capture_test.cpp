// The trading post's window on the demo town, through the boot capture
// driver: a town saved with a post beside its storehouse and a miller moored
// at it is loaded from the main menu, the post selected, goods counted out on
// the spinners and traded, and the town's stock follows the exchange; the
// window is drawn as its reference shows it. The post's window choices, saved
// in the town's file, come back in the loaded town.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"
#include "ocr.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::app::boot_test {
namespace trade_capture {
namespace {

constexpr const char* kPost = "Template\\TradingPost.rsc";
// The trade state of the miller's visit as it stands when he has moored:
// the trade machine's state and that state's place in the kind's table, the
// kind of trader, his stay (µs) and what he brings.
constexpr std::int8_t kTraderPresentPosition = 2;
constexpr std::int32_t kMiller = 0;
constexpr game::Micros kStay = 900'000'000;
constexpr std::int32_t kBerriesBrought = 20;
constexpr std::int32_t kBerriesPrice = 2;
constexpr std::int32_t kLogsAtPost = 30;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::uint64_t> material_named(const game::Town& town, std::string_view name) {
    for (std::size_t i = 0; i < town.raw_materials.size(); ++i)
        if (lower(town.raw_materials[i].key).find(name) != std::string::npos) return i;
    return std::nullopt;
}

// A 3 × 3 area of flat, free ground with a free cell all round, the nearest
// found to the storehouse.
std::optional<sim::CellArea> free_area_near(const sim::SimState& sim, const game::PlacedEntity& near) {
    constexpr std::uint32_t kFlat = 1u << 2;
    for (std::int32_t ring = 3; ring < 20; ++ring) {
        for (std::int32_t dy = -ring; dy <= ring; ++dy) {
            for (std::int32_t dx = -ring; dx <= ring; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                const sim::CellArea area{near.x + dx, near.y + dy, 3, 3};
                bool free = true;
                for (std::int32_t y = area.y - 1; free && y <= area.y + area.h; ++y)
                    for (std::int32_t x = area.x - 1; free && x <= area.x + area.w; ++x)
                        free = sim::placement_cell_test(sim, kFlat, std::nullopt, x, y);
                if (free) return area;
            }
        }
    }
    return std::nullopt;
}

// The demo town a game second after its start with a trading post beside
// its storehouse, 30 logs in the post's store (kept there for trade) and a
// miller moored at it with 20 punnets of berries: what the town holds once a
// trader has arrived (his boat aside), written as the game saves a town.
std::expected<std::vector<std::uint8_t>, std::string> trading_town_save() {
    // The packages as the game mounts them, with their registry: the post's
    // trade part reads the goods' values from the templates it lists.
    const std::span<const std::uint8_t> demo = demo_package();
    std::vector<BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = headless_context(std::move(packages), std::nullopt);
    if (!context) return std::unexpected(context.error());
    const formats::ResourceIndex& resources = *context->resources;
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    if (!game) return std::unexpected(game.error());
    game->sim.resources = context->registry;
    run_steps(game->sim, resources, params, 60);
    game::Town& town = *game->sim.town;
    const auto storehouse = std::find_if(town.placed.begin(), town.placed.end(), [&](const game::PlacedEntity& p) {
        return p.alive && town.templates[p.template_index].key.find("Storehouse") != std::string::npos;
    });
    if (storehouse == town.placed.end()) return std::unexpected("no storehouse");
    const auto area = free_area_near(game->sim, *storehouse);
    if (!area) return std::unexpected("no room for the post");
    const game::EntityId post = town.placed.size();
    if (!sim::place_entity_in_rect(game->sim, resources, kPost, *area)) return std::unexpected("the post not placed");
    // Built, as a start town's buildings stand: the post opens for trade at
    // the next step.
    if (auto built = game->sim.town->sites.find(post); built != game->sim.town->sites.end()) {
        built->second.build_progress = game->sim.town->site_templates.at(built->second.template_index).work_per_stage;
        built->second.machine_active = true;
        built->second.machine.state = -1;
        built->second.machine.pending = 2;
    }
    run_steps(game->sim, resources, params, 2);
    const auto found = game->sim.town->sites.find(post);
    if (found == game->sim.town->sites.end()) return std::unexpected("the post is no site");
    game::Site& site = found->second;
    if (!site.trade) return std::unexpected("the post has no trade state");
    const auto layer = std::find(site.machine.kinds.begin(), site.machine.kinds.end(), game::MachineKind::Trade);
    if (layer == site.machine.kinds.end()) return std::unexpected("the post runs no trade");
    site.machine.index = static_cast<std::uint64_t>(layer - site.machine.kinds.begin());
    site.machine.state = game::state_id(game::SiteState::MerchantVisiting);
    site.machine.state_index = kTraderPresentPosition;
    site.machine.pending = -1;
    site.machine.transition = -1;
    game::TradeState& trade = *site.trade;
    const auto logs = material_named(*game->sim.town, "logs");
    const auto berries = material_named(*game->sim.town, "berries");
    if (!logs || !berries) return std::unexpected("no logs or berries");
    std::optional<std::uint64_t> berries_good;
    for (std::size_t i = 0; i < game->sim.town->trade_values.size(); ++i)
        if (game->sim.town->trade_values[i].raw_material == berries) berries_good = i;
    if (!berries_good) return std::unexpected("berries are not traded");
    trade.current_merchant = kMiller;
    if (trade.merchants.size() < 2) trade.merchants.resize(2);
    trade.merchants[kMiller].name = "Arne";
    trade.stock = {{*berries_good, kBerriesPrice, kBerriesBrought}};
    trade.visit_time = kStay;
    trade.requests = {{*logs, kLogsAtPost}};
    game->sim.town->inventories[site.inventory].items = {{*logs, kLogsAtPost, 0}};
    // Its store is one of the town's, as a built post's is.
    game->sim.town->storages.push_back({0.0f, post, site.inventory, 0});
    return new_town_save_file(*game, resources, params);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct PostRun {
    Outcome outcome;
    fs::path home;
    fs::path picture;
    std::vector<nlohmann::json> lines;

    const nlohmann::json& answer(std::size_t i) const {
        static const nlohmann::json missing;
        return i < lines.size() ? lines[i] : missing;
    }
};

// The saved town loaded from the main menu (the game runs from about 6.5 s),
// the timed input after it, a picture at `seconds`.
PostRun run_post(const fs::path& root, const std::string& name, const fs::path& save, float seconds,
                 const std::vector<std::string>& timed) {
    PostRun r;
    r.home = root / (name + "_user");
    const fs::path probes = root / (name + ".jsonl");
    r.picture = fs::absolute("trade_" + name + ".png");
    std::vector<std::string> args = {"--boot-capture", r.picture.string(), std::to_string(seconds),
                                     "--capture-size", "640x360", "--probe-out", probes.string(),
                                     "--script", "load " + save.string() + "@4.6"};
    args.insert(args.end(), timed.begin(), timed.end());
    r.outcome = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(r.home.string()));
    r.lines = probe_lines(probes);
    return r;
}

// The save a run wrote under its user folder by name.
std::optional<fs::path> saved_file(const fs::path& home, const std::string& name) {
    if (!fs::exists(home)) return std::nullopt;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == name + ".sav") return e.path();
    return std::nullopt;
}

class TradingPostRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("hm_trade_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        const auto file = trading_town_save();
        ASSERT_TRUE(file) << file.error();
        write_file(root_ / "post.sav", *file);
        // One press counts out five logs (the step for 30 in store), five
        // presses five punnets of berries: 10 for 10.
        exchange_ = new PostRun(run_post(
            root_, "exchange", root_ / "post.sav", 9.5,
            {"--script", "select building TradingPost@7", "--probe", "stock@7.5", "--press", "spinnerItemCountUp@7.8",
             "--probe", "click tableBuy spinnerItemCountUp@7.9", "--probe", "click tableBuy spinnerItemCountUp@8.0",
             "--probe", "click tableBuy spinnerItemCountUp@8.1", "--probe", "click tableBuy spinnerItemCountUp@8.2",
             "--probe", "click tableBuy spinnerItemCountUp@8.3", "--probe", "ui numberSellTotal@8.4", "--probe",
             "ui numberBuyTotal@8.4", "--probe", "ui buttonTrade@8.4", "--press", "buttonTrade@8.5", "--probe",
             "stock@8.8", "--probe", "ui numberItemStoredLarge@8.8", "--probe", "ui numberSellTotal@8.8"}));
        // The post's keep tab sorted by amount, the window closed, then the
        // town saved by name.
        keep_ = new PostRun(run_post(root_, "keep", root_ / "post.sav", 8.6,
                                     {"--script", "select building TradingPost@7", "--probe", "click tabKeep@7.2",
                                      "--combo", "sortCombo=By amount@7.3", "--probe", "click buttonClose@7.4",
                                      "--script", "save Kept@7.6"}));
        if (const auto kept = saved_file(keep_->home, "Kept"))
            reopen_ = new PostRun(run_post(root_, "reopen", *kept, 7.8,
                                           {"--script", "select building TradingPost@7", "--probe",
                                            "ui sortCombo@7.2", "--probe", "ui tableStorage@7.2", "--probe",
                                            "ui tableSell@7.2"}));
    }
    static void TearDownTestSuite() {
        delete exchange_;
        delete keep_;
        delete reopen_;
        exchange_ = keep_ = reopen_ = nullptr;
        fs::remove_all(root_);
    }

    static inline fs::path root_;
    static inline PostRun* exchange_ = nullptr;
    static inline PostRun* keep_ = nullptr;
    static inline PostRun* reopen_ = nullptr;
};

// The text of the one control a "ui" probe found.
std::string text_at(const PostRun& r, std::size_t i) {
    const nlohmann::json& found = r.answer(i)["ok"];
    if (!found.is_array() || found.size() != 1) return "(" + r.answer(i).dump() + ")";
    return found[0].value("text", "");
}

// Whether the one control a "ui" probe found was laid out (its page shown
// since the window opened).
bool laid_out(const PostRun& r, std::size_t i) {
    const nlohmann::json& found = r.answer(i)["ok"];
    if (!found.is_array() || found.size() != 1) return false;
    const nlohmann::json& rect = found[0]["rect"];
    return rect.is_array() && rect.size() == 4 && rect[2].get<int>() > rect[0].get<int>();
}

TEST_F(TradingPostRun, TheTownsStockFollowsTheExchange) {
    const PostRun& r = *exchange_;
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    ASSERT_EQ(r.lines.size(), 12u) << r.outcome.err;
    EXPECT_EQ(text_at(r, 6), "10");  // five logs at 2
    EXPECT_EQ(text_at(r, 7), "10");  // five punnets at 2
    EXPECT_TRUE(r.answer(8)["ok"][0].value("enabled", false)) << r.answer(8).dump();
    const nlohmann::json& before = r.answer(0)["ok"];
    const nlohmann::json& after = r.answer(9)["ok"];
    ASSERT_TRUE(before.contains("wood") && after.contains("wood")) << r.answer(0).dump() << r.answer(9).dump();
    EXPECT_EQ(after["wood"].get<int>(), before["wood"].get<int>() - 5);
    EXPECT_EQ(after["food"].get<int>(), before["food"].get<int>() + 5);
    // The post's logs and the miller's berries, and the counts back at 0.
    const nlohmann::json& stored = r.answer(10)["ok"];
    ASSERT_EQ(stored.size(), 2u) << r.answer(10).dump();
    EXPECT_EQ(stored[0].value("text", ""), std::to_string(kLogsAtPost - 5));
    EXPECT_EQ(stored[1].value("text", ""), std::to_string(kBerriesBrought - 5));
    EXPECT_EQ(text_at(r, 11), "0");
}

TEST_F(TradingPostRun, TheTradeWindowIsDrawn) {
    ASSERT_EQ(exchange_->outcome.status, 0) << exchange_->outcome.err;
    expect_like_reference(exchange_->picture, "trade_post_exchange.png");
    expect_reads(exchange_->picture, {"Logs", "Berries"});
}

TEST_F(TradingPostRun, WindowChoicesComeBackFromTheSavedFile) {
    ASSERT_EQ(keep_->outcome.status, 0) << keep_->outcome.err;
    ASSERT_TRUE(reopen_) << "no Kept.sav under " << keep_->home << "\n" << keep_->outcome.err;
    const PostRun& r = *reopen_;
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    ASSERT_EQ(r.lines.size(), 3u) << r.outcome.err;
    // The post opens on the goods it keeps, sorted by amount: the trade
    // tab's tables were never laid out.
    EXPECT_EQ(text_at(r, 0), "By amount");
    EXPECT_TRUE(laid_out(r, 1)) << r.answer(1).dump();
    EXPECT_FALSE(laid_out(r, 2)) << r.answer(2).dump();
}

}  // namespace
}  // namespace trade_capture
}  // namespace hm::app::boot_test
