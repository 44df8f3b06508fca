// The hooks of a folder: the files read in name order, their fingerprint for
// the multiplayer Hello, and the set that the simulation runs after each step.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hm/hooks/rule_hooks/rule_hook.hpp"
#include "hm/sim/base/hooks.hpp"

namespace hm::hooks {

// A hook file larger than this is left out (no plausible hook comes near it).
inline constexpr std::uint64_t kHookFileBytes = 4u << 20;

struct RuleHookFile {
    std::string name;  // the file name without its final ".wasm", as UTF-8
    std::vector<std::uint8_t> contents;
    bool operator==(const RuleHookFile&) const = default;
};

// The `.wasm` files of the folder, sorted by name byte for byte and read
// whole. Only regular files up to kHookFileBytes are read, so a pipe or a
// device in the folder never blocks or floods the game; those are left out
// with a log line, and folders and unreadable files without one. A folder
// that cannot be listed gives nothing.
std::vector<RuleHookFile> load_hooks_dir(const std::filesystem::path& folder);

// CRC-32 over each file's name, its byte count (8 bytes, little-endian) and
// its bytes, in order; 0 for none.
std::uint32_t hooks_crc32(std::span<const RuleHookFile> files);

// Every file loaded in order; the first failure stops the whole set.
std::expected<std::vector<RuleHook>, std::string> instantiate_rule_hooks(std::span<const RuleHookFile> files);

// Runs each hook once, in order.
void run_rule_hooks_after_iteration(std::vector<RuleHook>& hooks, sim::HookTownView& view);

class LoadedRuleHooks final : public sim::RuleHookSet {
public:
    explicit LoadedRuleHooks(std::vector<RuleHook> hooks) : hooks_(std::move(hooks)) {}
    void run_after_iteration(sim::HookTownView& view) override { run_rule_hooks_after_iteration(hooks_, view); }
    const std::vector<RuleHook>& hooks() const { return hooks_; }

private:
    std::vector<RuleHook> hooks_;
};

}  // namespace hm::hooks
