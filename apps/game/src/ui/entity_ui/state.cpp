// Writing the window settings blob: a magic word, then a chunk with the page
// count and, per page, its controller id and its state in a chunk of its
// own. The town hall and the trading post keep their tab and combo choices
// as a version-1 chunk of words; every other page keeps an empty state.
// Windows keep their blobs with their sites and take them back when they
// open.
#include "hm/app/ui/entity_ui/state.hpp"

#include <algorithm>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/game/model/town.hpp"

namespace hm::app {

namespace {

// Saves the page choices of entity windows as bytes and puts them back when a window opens again.
// Saving reads the live controls, so it has to happen while the window's dialog still exists; the
// result waits in a list of kept states until store_kept_window_states moves it into the town's
// sites. Restoring parses the bytes and hands each entry to the page with the same controller id.
// The layout written here must stay in step with parse_window_settings and the restore functions
// for the two page types.
constexpr std::int32_t kWordsVersion = 1;

// The size word counts the version and the body but not the markers or itself. A body of six words
// is 24 bytes, so the size is 28 and the whole chunk 40 bytes.
void put_chunk(std::vector<std::uint8_t>& out, std::int32_t version, const std::vector<std::uint8_t>& body) {
    core::append_u32le(out, kSettingsChunkStart);
    core::append_u32le(out, static_cast<std::uint32_t>(4 + body.size()));
    core::append_u32le(out, static_cast<std::uint32_t>(version));
    out.insert(out.end(), body.begin(), body.end());
    core::append_u32le(out, kSettingsChunkEnd);
}

std::vector<std::uint8_t> words_chunk(std::span<const std::int32_t> words) {
    std::vector<std::uint8_t> body;
    for (const std::int32_t w : words) core::append_u32le(body, static_cast<std::uint32_t>(w));
    std::vector<std::uint8_t> out;
    put_chunk(out, kWordsVersion, body);
    return out;
}

// A control that is missing or of another kind keeps 0.
std::int32_t as_word(std::optional<std::size_t> value) {
    return static_cast<std::int32_t>(std::min<std::size_t>(value.value_or(0), INT32_MAX));
}

std::optional<std::size_t> current_tab(const ui::UiContext& ui, const std::optional<ui::NodeId>& tabs) {
    if (!tabs || !ui.nodes.contains(*tabs)) return std::nullopt;
    const auto* t = ui::control_as<ui::TabsControl>(ui.nodes[*tabs]);
    return t != nullptr ? std::optional(t->selected) : std::nullopt;
}

std::vector<std::uint8_t> page_state(const EntityWindowPage& page, const ui::UiContext& ui) {
    if (const auto* hall = std::get_if<TownHallPage>(&page)) {
        // restore_town_hall_state reads these words by position, so a change of order or number
        // here needs the same change there, and a new version if older saves are to be told apart.
        const std::int32_t words[] = {as_word(current_tab(ui, hall->tabs)),
                                      as_word(combo_choice(ui, hall->production_combo)),
                                      as_word(combo_choice(ui, hall->inventory_combo)),
                                      as_word(combo_choice(ui, hall->sort_combo)),
                                      as_word(combo_choice(ui, hall->time_combo)),
                                      as_word(combo_choice(ui, hall->graph_combo))};
        return words_chunk(words);
    }
    if (const auto* trade = std::get_if<TradePage>(&page)) {
        // Here the combo comes first and the tab second, the reverse of the town hall;
        // restore_trade_state reads them in that order.
        const std::int32_t words[] = {as_word(combo_choice(ui, trade->sort_combo)),
                                      as_word(current_tab(ui, trade->tabs))};
        return words_chunk(words);
    }
    return {};
}

}  // namespace

std::optional<KeptWindowState> save_entity_window_state(const EntityWindow& window, const ui::UiContext& ui) {
    // Kept states are later looked up among the sites by entity id, which a citizen's id does not
    // name, so citizen windows save nothing. A settings size of 0 means that the window keeps no
    // state.
    if (window.key.citizen() || window.settings_size == 0 || window.settings_size > kMaxWindowSettingsSize)
        return std::nullopt;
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
    // Short blobs are padded with zeros up to the declared size, while longer ones are not cut.
    // The parser finds its end from the chunk's size word, so the padding is ignored.
    if (blob.size() < window.settings_size) blob.resize(static_cast<std::size_t>(window.settings_size), 0);
    return KeptWindowState{window.key.id, std::move(blob)};
}

void restore_entity_window_state(EntityWindow& window, ui::UiContext& ui, std::span<const std::uint8_t> bytes) {
    if (window.key.citizen()) return;
    const auto entries = parse_window_settings(bytes);
    if (!entries) return;
    const std::size_t pairs = std::min(window.page_ids.size(), window.pages.size());
    for (const WindowSettingsEntry& entry : *entries) {
        // Entries are matched by controller id and not by position, so pages may change order
        // between saves. An id no page has is skipped; if two pages share an id, the first one
        // gets the state.
        std::size_t i = 0;
        while (i < pairs && window.page_ids[i] != entry.page_id) ++i;
        if (i == pairs) continue;
        if (const auto* hall = std::get_if<TownHallPage>(&window.pages[i]))
            restore_town_hall_state(*hall, ui, entry.state);
        else if (const auto* trade = std::get_if<TradePage>(&window.pages[i]))
            restore_trade_state(*trade, ui, entry.state);
    }
}

void store_kept_window_states(std::vector<KeptWindowState>& kept, game::Town& town) {
    // A state whose entity no longer has a site is dropped, since the list is cleared either way.
    // If an entity occurs twice, the later state replaces the earlier.
    for (KeptWindowState& k : kept)
        if (const auto it = town.sites.find(k.entity); it != town.sites.end()) it->second.view_bytes = std::move(k.blob);
    kept.clear();
}

void keep_open_window_states(EntityWindows& windows, const ui::UiContext& ui) {
    // The windows stay open; only their current state is added to the kept list.
    for (const EntityWindow& w : windows.windows)
        if (ui.nodes.contains(w.root))
            if (auto kept = save_entity_window_state(w, ui)) windows.kept.push_back(std::move(*kept));
}

}  // namespace hm::app
