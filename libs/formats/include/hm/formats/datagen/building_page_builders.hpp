// The building pages of the entity window of the demo and of the tests: a
// site's construction page (a clearing row, rows of materials and the work,
// a bar and a pause switch), the production page's two columns of goods, a
// workshop's products and cycle, and a store's goods; and the icons and
// descriptions of the demo's goods that name them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kSitePageElement = "Dialog\\EntityWindow.rsc:sitePage";
inline constexpr std::string_view kProductionPageElement = "Dialog\\EntityWindow.rsc:productionPage";
inline constexpr std::string_view kWorkshopPageElement = "Dialog\\EntityWindow.rsc:workshopPage";
inline constexpr std::string_view kStoragePageElement = "Dialog\\EntityWindow.rsc:storagePage";
inline constexpr std::string_view kBuildingPagesStringsKey = "Dialog\\StringTable.rsc:buildingPages";
// The site table's rows after the clearing row, and the production page's
// rows per column.
inline constexpr std::size_t kSiteRows = 4;
inline constexpr std::size_t kProductionRows = 3;

// The goods' names and icons: each good's description names its text in
// kGoodsStringsKey and its icon in kGoodsIconsKey, a sheet of 4 × 4 cells
// whose texture is "{its file}:material" (which the demo paints).
inline constexpr std::string_view kGoodsStringsKey = "Dialog\\StringTable.rsc:goods";
inline constexpr std::string_view kGoodsIconsKey = "Dialog\\GoodsIcons.rsc:resource";
inline constexpr std::int32_t kGoodIconSize = 12;
struct GoodName {
    std::string path;  // the good's template ("Template\\Logs.rsc")
    std::string key;   // its text key and icon name
    std::string text;
    std::uint32_t flags = 0;  // as the template's own description holds them
};

std::vector<std::pair<std::string, Resource>> building_page_resources();
// Each good's "{path}:rawmaterial" with its name, table and icon sheet, and
// the goods' string table.
std::vector<std::pair<std::string, Resource>> good_name_resources(const std::vector<GoodName>& goods);

}  // namespace hm::datagen
