// The dialog framework's store of what it reads from the packages besides the
// dialogs: sprite sheets and pixel images, fonts, element descriptions and
// string tables, each loaded on first use and kept for the store's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/font.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/ui/resources/keyed_hash.hpp"

namespace hm::ui {

inline constexpr std::string_view kResourcesLogTarget = "hollenmark_ui::resources";

// A resolved sprite: what nodes, glyphs and draw items carry.
struct UiSprite {
    float left = 0, top = 0, right = 0, bottom = 0;  // texture rectangle
    std::size_t sheet = 0;                           // index into UiResources::sheets
    std::int32_t width = 0, height = 0;              // drawn size in pixels
    bool operator==(const UiSprite&) const = default;
};

// RGBA pixels handed over by the application (thumbnails, mod icons).
struct PixelImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // 4 bytes per pixel: red, green, blue, alpha
};

struct SheetEntry {
    std::string name;  // as loaded, or "image:" + name for a pixel image
    formats::SpriteSheet sheet;
    std::optional<std::string> diffuse_texture;  // the material's "diffuse" slot
    std::optional<std::string> material_base;    // the material's base reference
    std::shared_ptr<const PixelImage> pixels;    // pixel images only
};

struct FontEntry {
    std::optional<std::size_t> sheet;  // glyph n is sprite n of this sheet
    formats::Font font;
    std::int32_t baseline = 0;  // line top to baseline: line_height - descent
};

namespace detail {
// A hash map of names, each map with hash keys of its own.
template <class V>
using StringMap = std::unordered_map<std::string, V, KeyedStringHash, std::equal_to<>>;
}  // namespace detail

using StringTableMap = detail::StringMap<std::string>;
using StringTableList = std::vector<std::pair<std::string, std::string>>;

// Everything is cached under the name exactly as the caller wrote it; a
// failed load is cached too (as null or none), so it is read and reported once.
struct UiResources {
    std::vector<SheetEntry> sheets;  // position = sheet index; only appended to
    std::vector<FontEntry> fonts;    // position = font index; only appended to
    std::shared_ptr<const formats::ResourceIndex> packages;
    detail::StringMap<std::shared_ptr<const formats::ControlDescription>> group_descriptions;
    detail::StringMap<std::optional<std::size_t>> sheet_by_name;
    detail::StringMap<std::optional<std::size_t>> font_by_name;
    detail::StringMap<std::shared_ptr<const StringTableMap>> string_tables;  // null: unreadable
    detail::StringMap<std::shared_ptr<const StringTableList>> string_lists;
};

UiResources new_ui_resources(std::shared_ptr<const formats::ResourceIndex> packages);

// The bytes of a resource name or key, read through the packages.
formats::FormatResult<std::vector<std::uint8_t>> read_ui_resource(const UiResources& res, std::string_view name);

std::optional<std::size_t> load_ui_image(UiResources& res, std::string_view name);
std::optional<std::size_t> load_font(UiResources& res, std::string_view name);
std::shared_ptr<const formats::ControlDescription> load_group_description(UiResources& res, std::string_view name);

// None without a sheet name or with an empty sprite name (nothing is loaded
// then); else the first sprite of exactly that name.
std::optional<UiSprite> find_sprite(UiResources& res, const std::optional<std::string>& sheet, std::string_view sprite);
std::vector<std::optional<UiSprite>> resolve_sprites(UiResources& res, const std::optional<std::string>& sheet,
                                                     std::span<const std::string> names);

// A sprite named by a sheet number into a list of sheet names, with data that
// is passed through (rich-text documents' inline sprites).
template <class Data>
struct SpriteRef {
    std::string sprite;
    std::int32_t sheet = 0;
    Data data;
};
template <class Data>
std::vector<std::pair<std::optional<UiSprite>, Data>> resolve_sprite_refs(
    UiResources& res, std::span<const std::optional<std::string>> sheets, std::vector<SpriteRef<Data>> refs) {
    std::vector<std::pair<std::optional<UiSprite>, Data>> out;
    out.reserve(refs.size());
    for (auto& ref : refs) {
        std::optional<UiSprite> sprite;
        if (ref.sheet >= 0 && static_cast<std::size_t>(ref.sheet) < sheets.size() && sheets[ref.sheet] &&
            !ref.sprite.empty()) {
            sprite = find_sprite(res, sheets[ref.sheet], ref.sprite);
        }
        out.emplace_back(sprite, std::move(ref.data));
    }
    return out;
}

// Registers RGBA pixels under "image:" + name. A name already registered
// keeps its first image. Sizes that are not positive, or a buffer that is not
// width × height × 4 bytes, are refused with a warning (no sprite).
std::optional<UiSprite> add_ui_image_pixels(UiResources& res, std::string_view name, std::int32_t width,
                                            std::int32_t height, std::vector<std::uint8_t> pixels);

// The key itself without a table or when the table cannot be read; "" for a
// key that a readable table lacks; the later pair of a key given twice.
std::string string_table_text(UiResources& res, const std::optional<std::string>& table, std::string_view key);
// The text of the pair at index in file order; "" out of range or unreadable.
std::string string_table_text_at(UiResources& res, std::string_view table, std::int32_t index);

// The first sprite named exactly "White" over the loaded sheets in index
// order, each sheet's sprites in order.
std::optional<UiSprite> find_white_sprite(const UiResources& res);

// A sheet's sprite as a UiSprite.
UiSprite ui_sprite_of(const formats::Sprite& sprite, std::size_t sheet);

}  // namespace hm::ui
