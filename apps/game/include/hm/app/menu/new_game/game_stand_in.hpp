// The game screen ("Game/Game") as the menu hands a game over to it: the
// parameters of a new game, or a parsed save. The in-game session builds
// the screen that plays the game; until it lands this stand-in holds what it
// was given, stays, and says once that the game screen is not built yet.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "hm/app/loops/screens.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

inline constexpr std::string_view kGameScreenName = "Game/Game";

class GameScreenStandIn final : public ScreenLoop {
public:
    explicit GameScreenStandIn(sim::NewGameParams params) : params_(std::move(params)) {}
    explicit GameScreenStandIn(sim::SaveFile save)
        : params_(sim::game_snapshot(save.state)), save_(std::move(save)) {}

    std::string_view name() const override { return kGameScreenName; }
    void load(LoopContext& ctx) override;
    Transition update(LoopContext&, float) override { return Transition::stay(); }
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override { return kCursorArrow; }

    const sim::NewGameParams& params() const { return params_; }
    // A tutorial or a scenario: the parameters name an entry of the scenario list.
    bool scenario_game() const { return params_.scenario.has_value() && !save_; }
    const std::optional<sim::SaveFile>& save() const { return save_; }

private:
    sim::NewGameParams params_;
    std::optional<sim::SaveFile> save_;
};

// The game screen of a new game, a tutorial or a scenario (the parameters
// are kept whole).
std::unique_ptr<ScreenLoop> new_game_params(sim::NewGameParams params);

// The game screen that loads a parsed save.
std::unique_ptr<ScreenLoop> check_save_mods(sim::SaveFile save);

}  // namespace hm::app
