// Loading a saved game: the dialog's outcomes, the new game screen behind a
// loading dialog, and the mods check of a chosen save.
#include "hm/app/gameplay/loading/loading.hpp"

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/core/log.hpp"
#include "hm/core/random.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/mods/packages/saved_records.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Carries the player from a chosen save to a running game and compares the mods the save was made
// with against those present. load_selected_save walks the recorded mods and gives one question at
// a time, or the file's bytes once no question is left. load_game acts on the dialog's outcome,
// and check_save_mods builds the new screen from the parsed save, warning about mods that are not
// loaded without refusing the load. install_game_loading registers the two entry points, so it has
// to run before a dialog outcome or a resumed game can reach them.
mods::SavedModRecord saved_record(const formats::SaveSummaryEntry& entry) {
    return mods::SavedModRecord{entry.name, entry.path, entry.values[0], entry.values[1], entry.values[2]};
}

bool is_rule_hook(const formats::SaveSummaryEntry& entry) { return entry.path.starts_with(kRuleHookFolder); }

std::uint8_t mod_check(const mods::ModList& list, const formats::SaveSummaryEntry& entry) {
    return static_cast<std::uint8_t>(mods::is_mod_installed(list, saved_record(entry)));
}

}  // namespace

// Status 0 means there is nothing to ask. A status without a case here, 1 included, is reported as
// a missing mod, so an unknown value still raises a question.
std::optional<std::string_view> mods_message_key(std::uint8_t status) {
    switch (status) {
        case 0: return std::nullopt;
        case 2: return "modsOutOfDate";
        case 3: return "modsVersion";
        case 4: return "modsChanged";
        default: return "modsMissing";
    }
}

// The order is part of the contract: fill_mods_message numbers the arguments by position, so the
// texts see the name as 0, the path as 1 and the combined value and version as 2.
std::array<std::string, 3> mods_message_args(const formats::SaveSummaryEntry& entry) {
    return {entry.name, entry.path,
            fmt::format("{} ({})", entry.values[2], format_version_number(entry.values[1]))};
}

std::string fill_mods_message(std::string_view text, std::span<const std::string> args) {
    std::vector<ui::PlaceholderArg> filled;
    for (std::size_t i = 0; i < args.size(); ++i) filled.emplace_back(i, args[i]);
    return ui::fill_placeholders_once(text, filled);
}

std::expected<std::vector<std::uint8_t>, std::string> read_listed_save(const std::filesystem::path& file) {
    // Has to come before the read, so that the file is already protected while its bytes are
    // taken.
    session::protect_from_recording(file);  // no --record may overwrite a save being loaded
    auto bytes = read_regular_file(file, kSaveFileLimit);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", file.string(), bytes.error().message()));
    return std::move(*bytes);
}

// A scan that can be resumed: it stops at the first questionable mod and returns the index after
// it, which the caller passes back as start. With three mods and only index 1 missing, start 0
// gives an Ask carrying 2; the call with start 2 checks the last mod and reads the file. A start
// past the end goes straight to the file.
LoadStep load_selected_save(const SelectedSaveRow* row, const mods::ModList& mods, std::size_t start) {
    if (row == nullptr) return load_step::Nothing{};
    for (std::size_t i = start; i < row->mods.size(); ++i) {
        const formats::SaveSummaryEntry& entry = row->mods[i];
        // Rule hooks are not in the mod list, so they raise no question here; save_mods_not_loaded
        // compares them with the installed hooks instead.
        if (is_rule_hook(entry)) continue;
        const auto key = mods_message_key(mod_check(mods, entry));
        if (!key) continue;
        return load_step::Ask{std::string(*key), i + 1, mods_message_args(entry)};
    }
    // Reached only when no mod is left to ask about, so a row without a file can still raise its
    // mod questions first.
    if (!row->file) return load_step::Nothing{};
    return load_step::Read{read_listed_save(*row->file)};
}

std::vector<formats::SaveSummaryEntry> save_mods_not_loaded(const formats::SaveSummary& summary,
                                                            const mods::ModList& mods,
                                                            std::span<const formats::SaveSummaryEntry> installed_hooks) {
    // Only the mounted packages count as loaded: a present but disabled one
    // passes the dialog's check, yet the game runs without it.
    mods::ModList enabled;
    for (const mods::ModPackage& m : mods.mods)
        if (m.enabled) enabled.mods.push_back(m);
    std::vector<formats::SaveSummaryEntry> out;
    for (const formats::SaveSummaryEntry& entry : summary.entries) {
        bool loaded = false;
        if (is_rule_hook(entry)) {
            // A hook counts as loaded when its first value equals that of an installed hook; name
            // and path are not compared. With no installed hooks, each hook in the save is
            // reported.
            for (const formats::SaveSummaryEntry& h : installed_hooks)
                loaded = loaded || h.values[0] == entry.values[0];
        } else {
            // Stricter than a presence check: a nonzero status, such as another version, also
            // counts as not loaded.
            loaded = mod_check(enabled, entry) == 0;
        }
        if (!loaded) out.push_back(entry);
    }
    return out;
}

// A null save is allowed: both save checks are skipped and the screen is made without one.
std::unique_ptr<GameScreen> check_save_mods(SharedSave save, const mods::ModList& mods,
                                            std::span<const formats::SaveSummaryEntry> installed_hooks) {
    if (save) {
        const std::vector<formats::SaveSummaryEntry> missing = save_mods_not_loaded(save->summary, mods, installed_hooks);
        const auto& log = HM_LOGGER(kGameplayLog);
        // The level is tested first so that the list of names is not built for a message that
        // would be dropped.
        if (!missing.empty() && log->should_log(spdlog::level::warn)) {
            std::vector<std::string> names;
            for (const formats::SaveSummaryEntry& e : missing) names.push_back(fmt::format("\"{}\"", e.name));
            log->warn("{} was saved with mods, which are not loaded: [{}]", save->summary.name,
                      fmt::join(names, ", "));
        }
    }
    auto screen = game_screen_new(save);
    if (save) {
        // A calendar that cannot be used does not stop the load; the screen is still returned,
        // with a warning in the log.
        if (auto applied = sim::calendar_load(screen->sim, save->state); !applied) {
            const auto& log = HM_LOGGER(kGameplayLog);
            HM_LOG(log, warn, "{}: the saved calendar is not used: {}", save->summary.name, applied.error());
        }
    }
    return screen;
}

namespace {
std::unique_ptr<ScreenLoop> resumed_game_screen(SharedSave save, const mods::ModList& mods) {
    return check_save_mods(std::move(save), mods);
}
}  // namespace

void install_game_loading() {
    set_save_outcome_handler(&load_game);
    set_saved_game_maker(&resumed_game_screen);
}

std::unique_ptr<GameScreen> check_save_mods(SharedSave save, const mods::ModList& mods) {
    // Kept in a local because the call below sees the hooks only through a span, which needs them
    // alive until it returns.
    const std::vector<formats::SaveSummaryEntry> hooks = rule_hook_save_entries();
    return check_save_mods(std::move(save), mods, hooks);
}

// Only a load that carries a parsed save leaves this screen; the other outcomes change the
// screen's state and stay.
Transition load_game(GameScreen& screen, LoopContext& ctx, SaveDialogOutcome outcome) {
    if (std::holds_alternative<save_outcome::Closed>(outcome)) {
        screen.save_dialog.reset();
    } else if (auto* save = std::get_if<save_outcome::Save>(&outcome)) {
        // Nothing is written here: the request is stored on the screen, and the dialog stays open.
        screen.save_request = dialog_save_request(*save);
    } else if (auto* load = std::get_if<save_outcome::Load>(&outcome)) {
        // Returns before anything is closed, so a load without a save leaves the dialog and the
        // pause menu as they were.
        if (!load->save) return Transition::stay();
        screen.save_dialog.reset();
        // Closing the menu properly needs its dialog stack. Without one, the reset below still
        // drops the menu.
        if (screen.pause_menu && screen.dialog_stack)
            close_pause_menu(ctx.ui(), *screen.dialog_stack, ctx.audio, *screen.pause_menu);
        screen.pause_menu.reset();
        const auto& log = HM_LOGGER(kSavingLog);
        // The name has to be logged before the save is moved into check_save_mods below.
        HM_LOG(log, info, "loading {}", load->save->summary.name);
        // The application's generator: the town's own draws stay untouched.
        const std::uint32_t n = core::rand_below(ctx.rng, kLoadingDialogCount);
        std::string dialog = fmt::format(fmt::runtime(kLoadingDialogs), n);
        // The next screen is complete before the dialog loop starts; the loop is handed the
        // finished object.
        std::unique_ptr<GameScreen> next = check_save_mods(std::move(load->save), ctx.mods);
        return Transition::to(std::make_unique<DialogLoaderLoop>(std::move(dialog), std::move(next),
                                                                 kLoadingDialogSeconds));
    }
    return Transition::stay();
}

}  // namespace hm::app
