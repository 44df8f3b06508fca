// Reading the window settings blob that a save brings back, and applying
// the town hall's and the trading post's tab and combo choices from it.
#include <algorithm>
#include <cstdint>

#include "hm/app/ui/entity_ui/state.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/ui/town_hall_ui/pages.hpp"
#include "hm/app/ui/trade_ui/trade.hpp"
#include "hm/app/ui/ui_settings/ui_settings.hpp"
#include "hm/core/byte_reader.hpp"

namespace hm::app {

namespace {

// The tab becomes current when the word names one of the control's tabs.
void restore_tab(ui::UiContext& ui, const std::optional<ui::NodeId>& tabs, std::int32_t word) {
    if (!tabs || !ui.nodes.contains(*tabs)) return;
    auto* t = ui::control_as<ui::TabsControl>(ui.nodes[*tabs]);
    if (t != nullptr && word >= 0 && static_cast<std::size_t>(word) < t->tabs.size())
        t->selected = static_cast<std::size_t>(word);
}

void restore_combo(ui::UiContext& ui, const std::optional<ui::NodeId>& combo, std::int32_t word) {
    if (combo && ui.nodes.contains(*combo)) ui::select_combo_item(ui, *combo, static_cast<std::size_t>(std::max(word, 0)));
}

struct StateWords {
    std::int32_t version = 0;
    std::vector<std::int32_t> words;
};

// A page's state chunk. The sizes are read as unsigned words from a save,
// so every bound is taken in 64 bits, where a size near 2^32 cannot wrap.
std::optional<StateWords> parse_state_words(std::span<const std::uint8_t> state) {
    const std::uint64_t n = state.size();
    if (n < 12 || core::load_u32le(state.data()) != kSettingsChunkStart) return std::nullopt;
    const std::uint64_t z = core::load_u32le(state.data() + 4);
    if (z <= 3 || n < z + 12 || core::load_u32le(state.data() + z + 8) != kSettingsChunkEnd) return std::nullopt;
    StateWords out;
    out.version = static_cast<std::int32_t>(core::load_u32le(state.data() + 8));
    out.words = decode_ui_setting_words(state.subspan(12, static_cast<std::size_t>(z - 4)), 4);
    return out;
}

}  // namespace

std::optional<std::vector<WindowSettingsEntry>> parse_window_settings(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (n < 4 || core::load_u32le(p) != kWindowSettingsMagic) return std::nullopt;
    if (n < 8 || core::load_u32le(p + 4) != kSettingsChunkStart) return std::nullopt;
    if (n < 16) return std::nullopt;
    const std::uint64_t s = core::load_u32le(p + 8);
    if (s <= 3 || n < s + 16 || core::load_u32le(p + 12 + s) != kSettingsChunkEnd || s <= 7) return std::nullopt;
    const auto count = static_cast<std::int32_t>(core::load_u32le(p + 16));
    std::vector<WindowSettingsEntry> entries;
    std::uint64_t e = 20;
    std::uint64_t b = s - 8;
    // Each entry takes at least 16 bytes of the input, so a count from the
    // data runs out of bytes long before it could run long.
    for (std::int32_t i = 0; i < count; ++i) {
        if (b < 4) return std::nullopt;
        const std::uint64_t r = b - 4;
        if (r < 12 || core::load_u32le(p + e + 4) != kSettingsChunkStart) return std::nullopt;
        const std::uint64_t s2 = core::load_u32le(p + e + 8);
        if (s2 < 4 || r < s2 + 12 || core::load_u32le(p + e + 12 + s2) != kSettingsChunkEnd) return std::nullopt;
        entries.push_back(WindowSettingsEntry{core::load_u32le(p + e),
                                              bytes.subspan(static_cast<std::size_t>(e + 16),
                                                            static_cast<std::size_t>(s2 - 4))});
        e += s2 + 16;
        b -= s2 + 16;
    }
    return entries;
}

void restore_town_hall_state(const TownHallPage& page, ui::UiContext& ui, std::span<const std::uint8_t> state) {
    auto parsed = parse_state_words(state);
    if (!parsed) return;
    std::vector<std::int32_t>& w = parsed->words;
    // The older layout had no sort word: the page keeps its own sort choice.
    if (parsed->version <= 0 && w.size() > 2) {
        const std::size_t sort = combo_choice(ui, page.sort_combo).value_or(0);
        w.insert(w.begin() + 3, static_cast<std::int32_t>(std::min<std::size_t>(sort, INT32_MAX)));
    }
    if (w.size() < 6) return;
    restore_tab(ui, page.tabs, w[0]);
    restore_combo(ui, page.production_combo, w[1]);
    restore_combo(ui, page.inventory_combo, w[2]);
    restore_combo(ui, page.sort_combo, w[3]);
    restore_combo(ui, page.time_combo, w[4]);
    restore_combo(ui, page.graph_combo, w[5]);
}

void restore_trade_state(const TradePage& page, ui::UiContext& ui, std::span<const std::uint8_t> state) {
    const auto parsed = parse_state_words(state);
    if (!parsed || parsed->version <= 0 || parsed->words.size() < 2) return;
    restore_tab(ui, page.tabs, parsed->words[1]);
    restore_combo(ui, page.sort_combo, parsed->words[0]);
}

}  // namespace hm::app
