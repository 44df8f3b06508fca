// Reading the player's Hooks folder and installing its hooks into a game.
#include "hm/app/hooks/rule_hooks.hpp"

#include <fmt/format.h>

#include "hm/app/platform/folders.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

// Reads the rule hooks from the user's Hooks folder, sums them up in a checksum and installs them
// into a simulation. Vanilla mode or a missing user folder gives an empty list. The checksum and
// the installation each read the folder anew, so a change on disk between the two calls shows up
// in the second.
std::vector<hooks::RuleHookFile> load_rule_hook_files() {
    if (vanilla_mode()) return {};
    const auto dir = user_dir();
    if (!dir) return {};
    return hooks::load_hooks_dir(*dir / "Hooks");
}

std::uint32_t rule_hooks_crc() { return hooks::hooks_crc32(load_rule_hook_files()); }

void install_rule_hooks(sim::SimState& sim) {
    const std::vector<hooks::RuleHookFile> files = load_rule_hook_files();
    if (files.empty()) return;
    auto log = core::logger("hollenmark::platform::rule_hooks");
    auto loaded = hooks::instantiate_rule_hooks(files);
    // Failure to instantiate leaves sim.hooks as it was.
    if (!loaded) {
        HM_LOG(log, err, "rule hooks: {}; the game runs without them", loaded.error());
        return;
    }
    // The names are gathered only if the line will be logged.
    if (log->should_log(spdlog::level::info)) {
        std::vector<std::string_view> names;
        for (const hooks::RuleHook& h : *loaded) names.push_back(h.name);
        log->info("rule hooks: {}", fmt::join(names, ", "));
    }
    sim.hooks = std::make_unique<hooks::LoadedRuleHooks>(std::move(*loaded));
}

}  // namespace hm::app
