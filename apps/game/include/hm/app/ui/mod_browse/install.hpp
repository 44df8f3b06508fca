// The answers of the mod browser's workers, handled once a frame: the
// account, results, download progress, finished installs with their
// installed-mod keys, refused downloads, pictures and errors; and the start
// of an install from a pane.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/ui/mod_browse/mod_browse.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/mods/site/records.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;

// Takes the packages of a finished install into the application's mod list.
using InstalledModsSink = std::function<void(std::vector<mods::ModFile>)>;

// Every message waiting on the pane's channel, in arrival order; waiting
// requests are started as threads end. Never blocks.
void mod_install_poll(ModBrowserPane& pane, ui::UiContext& ui, Settings& settings, const InstalledModsSink& installed);
// One message.
void handle_mod_browse_message(ModBrowserPane& pane, ui::UiContext& ui, Settings& settings,
                               const InstalledModsSink& installed, mods::ModBrowseMessage message);

// The panes of an open mod list dialog, with the application's mod list; the
// settings file is stored when the number of mods changed.
void poll_mod_browser_panes(std::vector<ModBrowserPane>& panes, LoopContext& ctx);
// The game screen's open mod manager.
void mod_install_poll(GameScreen& screen, LoopContext& ctx);

// Subscribe or a pasted link: one install per pane at a time.
void start_mod_install(ModBrowserPane& pane, ui::UiContext& ui, std::uint32_t mod_id, std::string title,
                       std::optional<mods::NxmLink> link);
// Opens the mod's files page and tells the player to paste its link.
void show_files_page_hint(ModBrowserPane& pane, ui::UiContext& ui, std::uint32_t mod_id);
// "{site}/tarrowin/mods/{id}?tab=files".
std::string mod_files_page(std::uint32_t mod_id);

// The download's share, 0 to 1 (no length known: 0; a length of 0 counts as 1),
// and as a whole percentage.
float progress_fraction(std::optional<std::uint64_t> total, std::uint64_t received);
std::uint32_t progress_percentage(std::optional<std::uint64_t> total, std::uint64_t received);

}  // namespace hm::app
