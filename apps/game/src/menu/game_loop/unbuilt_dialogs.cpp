// The stand-ins of the dialogs that the main menu opens but other parts of
// the program build.
#include "hm/app/menu/game_loop/unbuilt_dialogs.hpp"

#include <atomic>

#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/core/log.hpp"
#include "hm/core/unbuilt.hpp"

namespace hm::app {

namespace {

void not_implemented(std::string_view button) {
    const auto log = core::logger(kMenuLog);
    if (log->should_log(spdlog::level::info)) log->info("menu: {} is not implemented yet", button);
}

}  // namespace

std::optional<UnbuiltModDialog> open_mod_list_dialog_unbuilt(std::string_view button) {
    not_implemented(button);
    return std::nullopt;
}

std::unique_ptr<ScreenLoop> start_scenario_unbuilt(std::size_t) {
    static std::atomic<bool> seen{false};
    core::note_unbuilt(seen, "start_scenario");
    return nullptr;
}

}  // namespace hm::app
