// The window settings blob: a magic word, then a chunk with the page count
// and, per page, its controller id and its state in a chunk of its own.
#include "hm/app/ui/entity_ui/state.hpp"

#include <algorithm>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/byte_writer.hpp"

namespace hm::app {

namespace {

// A description's settings size comes from the packages: the padding up to
// it is held to this, so a hostile size cannot make every closed window
// allocate gigabytes. A blob's padding carries nothing.
constexpr std::uint64_t kMaxSettingsPadding = 64 * 1024;

void put_chunk(std::vector<std::uint8_t>& out, std::int32_t version, const std::vector<std::uint8_t>& body) {
    core::append_u32le(out, kSettingsChunkStart);
    core::append_u32le(out, static_cast<std::uint32_t>(4 + body.size()));
    core::append_u32le(out, static_cast<std::uint32_t>(version));
    out.insert(out.end(), body.begin(), body.end());
    core::append_u32le(out, kSettingsChunkEnd);
}

// The state bytes of a page: the kinds that keep choices write them; every
// other page keeps an empty entry.
std::vector<std::uint8_t> page_state(const EntityWindowPage&, const ui::UiContext&) { return {}; }

}  // namespace

std::optional<KeptWindowState> save_entity_window_state(const EntityWindow& window, const ui::UiContext& ui) {
    if (window.key.citizen() || window.settings_size == 0) return std::nullopt;
    const std::size_t pairs = std::min(window.page_ids.size(), window.pages.size());
    std::vector<std::uint8_t> body;
    core::append_u32le(body, static_cast<std::uint32_t>(std::min<std::size_t>(pairs, INT32_MAX)));
    for (std::size_t i = 0; i < pairs; ++i) {
        core::append_u32le(body, window.page_ids[i]);
        put_chunk(body, 0, page_state(window.pages[i], ui));
    }
    std::vector<std::uint8_t> blob;
    core::append_u32le(blob, kWindowSettingsMagic);
    put_chunk(blob, 0, body);
    const std::uint64_t size = std::min(window.settings_size, kMaxSettingsPadding);
    if (blob.size() < size) blob.resize(static_cast<std::size_t>(size), 0);
    return KeptWindowState{window.key.id, std::move(blob)};
}

}  // namespace hm::app
