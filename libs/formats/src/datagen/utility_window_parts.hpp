// The pieces that the utility windows' writers share: elements of the
// interface sheet and the test font, the window frame with its title and
// close button, and the toolbar description that titles a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen::utility_window_parts {

using Out = std::vector<std::pair<std::string, Resource>>;

std::string base_of(std::string_view window);
std::string put(Out& out, std::string key, formats::ElementKind kind, formats::ElementCommon common = ui_common());
// A text of the utility windows' string table in the test font.
formats::TextPart text_part(std::string_view key, std::int32_t align = 0);
std::string text(Out& out, std::string key, std::string_view text_key, std::int32_t w, std::int32_t align = 0);
std::string number(Out& out, std::string key, std::int32_t w);
std::string icon(Out& out, std::string key, std::string_view sprite);
std::string ribbon(Out& out, std::string key, std::vector<formats::CrsReference> children, bool vertical = false,
                   std::int32_t spacing = 4);
std::string group(Out& out, std::string key, std::vector<formats::CrsReference> children = {});
// The interface sheet's four faces at w × h and the label centred on them.
formats::ButtonPart button_faces(Out& out, const std::string& base, const std::string& name, formats::TextPart label,
                                 std::int32_t w, std::int32_t h);
// A button of the interface sheet's faces with a centred label.
std::string button(Out& out, const std::string& base, const std::string& name, std::string_view label,
                   std::int32_t w, std::int32_t h);
// The frame, a header of the title (and what else the window shows there)
// and a close button, then the body.
void window_dialog(Out& out, const std::string& base, std::string_view dialog_key,
                   std::vector<formats::CrsReference> header, std::vector<formats::CrsReference> body);
formats::ToolbarDescription window_title(std::string_view title, std::string_view tip, std::string_view sprite);

}  // namespace hm::datagen::utility_window_parts
