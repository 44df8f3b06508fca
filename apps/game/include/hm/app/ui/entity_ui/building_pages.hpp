// The pages of a building that show one ratio on a bar (how full its store
// is, its attendance, its graves), its work place (workers against the
// limit, with buttons to hire, fire, change the limit and step through the
// workers), and its removal (the order to take back, the bars of emptying
// and taking down, and for a ruin the choice to rebuild or clear it).
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// The state messages of a ruin's two buttons.
inline constexpr std::int32_t kRebuildMessage = 0;
inline constexpr std::int32_t kDestroyMessage = 1;

// The bar and its label: "@0" the percentage of the goods store's room used.
struct StorageCapacityPage {
    PercentProgress bar;
};

// The bar and its label ("@0" the first count, "@1" the second) of the
// building's attendance (mode 0) or graves (mode 1).
enum class GaugeMode : std::uint8_t { Attendance = 0, Cemetery = 1 };
struct AttendancePage {
    std::optional<PercentProgress> bar;
    GaugeMode mode = GaugeMode::Attendance;
};

struct WorkPlacePage {
    std::optional<ui::NodeId> worker_up;    // "workerCountUp"
    std::optional<ui::NodeId> worker_down;  // "workerCountDown"
    std::optional<ui::NodeId> job_up;       // "jobCountUp"
    std::optional<ui::NodeId> job_down;     // "jobCountDown"
    std::optional<ui::NodeId> worker_button;  // "workPlaceButton"
    std::optional<TemplatedText> worker_count;      // "workPlaceCount": "@0" workers, "@1" the limit
    std::optional<TemplatedText> profession_count;  // "maxCount": "@0" the profession's adults
    ui::NodeId node = 0;
    // The worker opened last; it outlives changes of the worker list.
    std::uint64_t cursor = 0;
};

struct RemovalPage {
    std::optional<ui::NodeId> remove_text;   // "textRemove"
    std::optional<ui::NodeId> upgrade_text;  // "textUpgrade"
    std::optional<ui::NodeId> damage_text;   // "textDamage"
    std::optional<ui::NodeId> fixing_text;   // "textFixing"
    std::optional<ui::NodeId> reclaim;       // "buttonReclaim"
    std::optional<ui::NodeId> destroy;       // "buttonDestroy"
    std::optional<ui::NodeId> rebuild;       // "buttonRebuild"
    std::optional<PercentProgress> remove_progress;    // "progressRemove"
    std::optional<PercentProgress> destruct_progress;  // "progressDestruct"
};

// The first progress bar at or below `start`, depth first with a node's
// last child first.
std::optional<ui::NodeId> find_first_progress(const ui::UiContext& ui, ui::NodeId start);

// None when the page node holds no progress bar.
std::optional<StorageCapacityPage> build_storage_capacity_page(const ui::UiContext& ui, ui::NodeId node);
void refresh_storage_capacity_page(const StorageCapacityPage& page, ui::UiContext& ui, const EntityPageData& data);
AttendancePage build_attendance_page(const ui::UiContext& ui, ui::NodeId node, GaugeMode mode);
void refresh_attendance_page(const AttendancePage& page, ui::UiContext& ui, const EntityPageData& data);
WorkPlacePage work_place_page_new(const ui::UiContext& ui, ui::NodeId node);
void work_place_page_refresh(const WorkPlacePage& page, ui::UiContext& ui, const EntityPageData& data);
RemovalPage removal_page_new(const ui::UiContext& ui, ui::NodeId node);
void removal_page_refresh(const RemovalPage& page, ui::UiContext& ui, const EntityPageData& data);

// How full a goods store is: the units its goods take (count × the good's
// size, summed with the wrapping of 32-bit arithmetic) over its capacity; 0
// for a capacity of 0 or less.
float store_fill(const InventoryView& store, std::span<const game::RawMaterial> materials);

inline void refresh_page(StorageCapacityPage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    refresh_storage_capacity_page(page, ui, data);
}
inline void refresh_page(AttendancePage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    refresh_attendance_page(page, ui, data);
}
inline void refresh_page(WorkPlacePage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    work_place_page_refresh(page, ui, data);
}
inline void refresh_page(RemovalPage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    removal_page_refresh(page, ui, data);
}

// A button itself (never a node inside it), with a work place: hire, fire,
// the limit up or down, or the next worker's window.
std::optional<EntityWindowAction> page_event(WorkPlacePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);
// A button itself, while the building has a removal state: take the order
// back, rebuild the ruin or clear it.
std::optional<EntityWindowAction> page_event(const RemovalPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app
