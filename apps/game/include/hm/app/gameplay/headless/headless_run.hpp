// The headless game runs behind --sim-digest and --replay: a saved game
// loaded, entered and stepped through the very frame that a played game
// runs, with its state digests taken along the way.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/session/recording.hpp"
#include "hm/sim/digest.hpp"

namespace hm::app {

struct AppContext;
struct GameScreen;

// Asked before every game update with the update the game stands at: true
// ends the run there, with what it has taken so far (a run that was asked
// from outside to stop).
using StopAsked = std::function<bool(std::uint64_t update)>;

// The digests of a run: one for update 0, then one every `every` updates
// (0 counts as 1) up to `updates`, at speed index 3. The first digest that
// cannot be taken ends the run with its error.
std::expected<std::vector<sim::Digest>, std::string> run_game_headless_digest(AppContext& app,
                                                                              std::unique_ptr<GameScreen> screen,
                                                                              std::uint32_t updates, float dt,
                                                                              std::uint32_t every,
                                                                              const StopAsked& stop = {});

struct ReplayReport {
    // The first recorded digest that the replay did not reproduce, with the one computed.
    std::optional<std::pair<sim::Digest, sim::Digest>> mismatch;
    std::vector<sim::Digest> digests;  // computed, in order
    std::uint64_t compared = 0;        // recorded digests checked
};

// The recording's entries applied by their update numbers up to `end`, its
// digests compared, and a digest every `every` updates (0: none) besides.
std::expected<ReplayReport, std::string> run_game_headless_replay(AppContext& app, std::unique_ptr<GameScreen> screen,
                                                                  const std::vector<session::Entry>& entries,
                                                                  std::uint64_t every, std::uint64_t end, float dt,
                                                                  const StopAsked& stop = {});

}  // namespace hm::app
