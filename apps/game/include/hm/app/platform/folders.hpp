// Where the player's files live: the configuration folder that holds the
// settings, the documents folder and the user folder with saves, screenshots
// and rule hooks. Worked out afresh from the environment at every call.
#pragma once

#include <filesystem>
#include <optional>

namespace hm::app {

// $XDG_CONFIG_HOME, else $HOME/.config; none without either. Empty or relative
// values are ignored, as the XDG base directory rules say.
std::optional<std::filesystem::path> config_home();

// $XDG_DOCUMENTS_DIR, else $HOME/Documents; none without either.
std::optional<std::filesystem::path> documents_dir();

// HOLLENMARK_USER_DIR when it is set (none when it is set to the empty text),
// else the folder Tarrowin in the documents folder.
std::optional<std::filesystem::path> user_dir();

}  // namespace hm::app
