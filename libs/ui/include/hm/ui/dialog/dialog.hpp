// Opening a dialog resource as a tree of nodes: its root element with the
// dialog's element replacements, hot keys for OK and Cancel, controller hosts
// and the backdrop sprite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

inline constexpr std::string_view kDialogLogTarget = "hollenmark_ui::dialog";
inline constexpr std::uint32_t kHotKeyEnter = 13;
inline constexpr std::uint32_t kHotKeyEscape = 27;

struct ControllerHost {
    std::string host;                      // the entry's host name; empty: the root
    std::optional<std::string> parameter;  // handed to the application
    NodeId node = 0;                       // the host's element when it built, else the host node
    std::uint32_t controller = 0;
    bool operator==(const ControllerHost&) const = default;
};

struct LoadedDialog {
    std::optional<UiSprite> backdrop;
    std::vector<ControllerHost> hosts;  // resource order, unresolved ones left out
    std::vector<std::string> names;     // the present entries of the dialog's names
    NodeId root = 0;
    // The ids this load handed out, [first_node, end_node): close_dialog also
    // releases those that nothing reaches any more.
    NodeId first_node = 0;
    NodeId end_node = 0;
};

// A name without an object part ("Dialog/Pause.rsc") reads its ":resource"
// object. None when the resource cannot be read or parsed, names no root, or
// its root builds no node; such a load leaves no nodes behind.
std::optional<LoadedDialog> load_dialog(UiContext& ctx, std::string_view name);

// Gives back the storage of a closed dialog: its tree and whatever else its
// load made (a tab button whose page failed, say). Its ids stay unused.
void close_dialog(UiContext& ctx, const LoadedDialog& dialog);

}  // namespace hm::ui
