// The storage page: what a building holds, one table cell per stocked good
// with its name, icon and count, sorted by name. The cells are made once,
// as many as there could be goods; the goods' descriptions are read once
// per window.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct StorageCell {
    std::optional<ui::NodeId> label;   // "labelStorage"
    std::optional<ui::NodeId> number;  // "numberCount"
};

struct StoragePage {
    std::vector<StorageCell> cells;
    // By material index; a good whose description failed is kept as none
    // and not read again.
    std::map<std::uint64_t, std::optional<formats::RawMaterialDescription>> descriptions;
};

// None without a table ("storageTable", else "storageTable2") or one
// without a first cell to copy. The table gets a cell for each good the
// packages (or the registry) describe, in whole rows, and never fewer rows
// than the dialog gave it.
std::optional<StoragePage> build_storage_page(ui::UiContext& ui, ui::NodeId node,
                                              const formats::ResourceIndex& resources,
                                              const sim::SimResources& registry = {});

// Nothing while the entity has no goods store.
void refresh_storage_page(StoragePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                          const EntityPageData& data);
void refresh_page(StoragePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// Byte by byte as signed 8-bit values, a text ending at its first zero
// byte: capitals before small letters, a prefix first, and any byte of
// 0x80 and above before every ASCII byte.
std::strong_ordering compare_display_text(std::string_view a, std::string_view b);

}  // namespace hm::app
