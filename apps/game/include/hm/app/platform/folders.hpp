// Where the player's files live: the configuration folder that holds the
// settings, the documents folder and the user folder with saves, screenshots
// and rule hooks. Worked out afresh from the environment (and the desktop's
// user-dirs.dirs file) at every call.
#pragma once

#include <filesystem>
#include <optional>

namespace hm::app {

// $XDG_CONFIG_HOME, else $HOME/.config; none without either. Empty or relative
// values are ignored, as the XDG base directory rules say.
std::optional<std::filesystem::path> config_home();

// $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of user-dirs.dirs in the
// configuration folder ("$HOME/Path" or "/Path" in double quotes; a value
// that is neither, or that asks the shell for more than $HOME, is refused
// with a warning), else $HOME/Documents; none without any of them.
std::optional<std::filesystem::path> documents_dir();

// HOLLENMARK_USER_DIR when it is set (none when it is set to the empty text),
// else the folder Tarrowin in the documents folder.
std::optional<std::filesystem::path> user_dir();

}  // namespace hm::app
