// The headless game runs.
#include "hm/app/gameplay/headless/headless_run.hpp"

#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"

namespace hm::app {

namespace {

// A digest must not depend on the machine it is taken on: for the run, the
// options are the built-in defaults (the user's settings file neither read
// nor written), and the application's own are put back after it.
class RunOptions {
public:
    explicit RunOptions(AppContext& app) : app_(app), saved_(std::move(app.options)) {
        GameOptions defaults;
        defaults.bindings = saved_.bindings;
        defaults.display_list = saved_.display_list;
        defaults.store.persist = false;
        app_.options = std::move(defaults);
    }
    ~RunOptions() { app_.options = std::move(saved_); }
    RunOptions(const RunOptions&) = delete;
    RunOptions& operator=(const RunOptions&) = delete;

private:
    AppContext& app_;
    GameOptions saved_;
};

void load_and_enter(GameScreen& screen, LoopContext& ctx) {
    load_world(screen, ctx);
    enter_game_session_ui(screen, ctx);
}

}  // namespace

std::expected<std::vector<sim::Digest>, std::string> run_game_headless_digest(AppContext& app,
                                                                              std::unique_ptr<GameScreen> screen,
                                                                              std::uint32_t updates, float dt,
                                                                              std::uint32_t every,
                                                                              const StopAsked& stop) {
    RunOptions options(app);
    LoopContext ctx = loop_context(app);
    load_and_enter(*screen, ctx);
    // Through the command door, so that a recording of the run holds them
    // and a replay of it runs at the same speed.
    (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{sim::player_command::SetSpeed{3}});
    (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{sim::player_command::SetPaused{false}});
    screen->autosave.reset();
    const std::uint32_t k = every == 0 ? 1 : every;
    std::vector<sim::Digest> out;
    auto first = game_state_digest(*screen, *app.resources, 0);
    if (!first) return std::unexpected(first.error());
    out.push_back(*first);
    for (std::uint32_t i = 1; i <= updates; ++i) {
        if (stop && stop(i - 1)) break;
        ctx.unfocused = app.unfocused;
        (void)game_frame_update(*screen, ctx, dt);  // a Switch is dropped: the run keeps its screen
        if (i % k != 0) continue;
        auto digest = game_state_digest(*screen, *app.resources, i);
        if (!digest) return std::unexpected(digest.error());
        out.push_back(*digest);
    }
    return out;
}

std::expected<ReplayReport, std::string> run_game_headless_replay(AppContext& app, std::unique_ptr<GameScreen> screen,
                                                                  const std::vector<session::Entry>& entries,
                                                                  std::uint64_t every, std::uint64_t end, float dt,
                                                                  const StopAsked& stop) {
    RunOptions options(app);
    LoopContext ctx = loop_context(app);
    // Replaying before it is entered: a replay never takes the recording
    // request, which belongs to a played game.
    screen->replaying = true;
    load_and_enter(*screen, ctx);
    screen->autosave.reset();
    ReplayReport report;
    std::size_t cursor = 0;
    for (std::uint64_t i = 0;; ++i) {
        for (; cursor < entries.size(); ++cursor) {
            const session::Entry& entry = entries[cursor];
            if (const auto* c = std::get_if<session::entry::Command>(&entry)) {
                if (c->update > i) break;
                apply_local_command(*screen, *app.resources, sim::PlayerCommand(c->command));
            } else if (const auto* p = std::get_if<session::entry::MenuPause>(&entry)) {
                if (p->update > i) break;
                screen->menu_paused = p->paused;
            } else if (const auto* d = std::get_if<session::entry::Digest>(&entry)) {
                if (d->digest.update > i) break;
                auto computed = game_state_digest(*screen, *app.resources, i);
                if (!computed) return std::unexpected(computed.error());
                ++report.compared;
                if (computed->crc != d->digest.crc && !report.mismatch) report.mismatch = {d->digest, *computed};
                report.digests.push_back(*computed);
            }
        }
        if (every > 0 && i % every == 0 && (report.digests.empty() || report.digests.back().update != i)) {
            auto computed = game_state_digest(*screen, *app.resources, i);
            if (!computed) return std::unexpected(computed.error());
            report.digests.push_back(*computed);
        }
        if (i >= end || (stop && stop(i))) return report;
        ctx.unfocused = app.unfocused;
        (void)game_frame_update(*screen, ctx, dt);
    }
}

}  // namespace hm::app
