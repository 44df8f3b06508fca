// Writers of the interface resources (dialogs, elements, fonts, sprite sheets,
// cursors, window and toolbar descriptions) and a package builder keyed by
// resource keys: what the demo data's screens and the tests' dialogs are made
// with. Each writes a record in the layout that its reader reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/font.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/formats/ui_dialog/dialog.hpp"

namespace hm::datagen {

// ---- dialogs and elements ----

void write_dialog_body(CrsBuilder& b, const formats::Dialog& d);
std::vector<std::uint8_t> make_dialog(const formats::Dialog& d, const ResourceOptions& options = {});

// The 28 class names in the order of the ElementKind variants.
std::string_view element_variant_name(std::size_t variant_index);

void write_element_common(CrsBuilder& b, const formats::ElementCommon& c);
// The common block and the class blocks of d.kind, every block of version
// block_version.
void write_element_blocks(CrsBuilder& b, const formats::ControlDescription& d, std::uint32_t block_version = 0);
// A whole element resource; its type id is that of d.kind's class.
std::vector<std::uint8_t> make_element(const formats::ControlDescription& d, const ResourceOptions& options = {},
                                       std::uint32_t block_version = 0);

// ---- fonts, sheets, cursors, window and toolbar descriptions ----

// The three texts that the reader drops are written as given.
struct FontExtras {
    std::string text_1 = "FontSmall.tga";
    std::string text_2 = "";
    std::string text_3 = "chars";
};
void write_font_body(CrsBuilder& b, const formats::Font& f, const FontExtras& extras = {});
std::vector<std::uint8_t> make_font(const formats::Font& f, std::uint32_t root_version = 2,
                                    const FontExtras& extras = {});

void write_sprite_sheet_body(CrsBuilder& b, const formats::SpriteSheet& s);
std::vector<std::uint8_t> make_sprite_sheet(const formats::SpriteSheet& s, std::uint32_t root_version = 0);
void write_cursor_body(CrsBuilder& b, const formats::Cursor& c);
std::vector<std::uint8_t> make_cursor(const formats::Cursor& c, std::uint32_t root_version = 0);

void write_ui_description_body(CrsBuilder& b, const formats::UIDescription& d);
std::vector<std::uint8_t> make_ui_description(const formats::UIDescription& d);
void write_toolbar_body(CrsBuilder& b, const formats::Toolbar& t);
std::vector<std::uint8_t> make_toolbar(const formats::Toolbar& t);
void write_toolbar_description_body(CrsBuilder& b, const formats::ToolbarDescription& d);
std::vector<std::uint8_t> make_toolbar_description(const formats::ToolbarDescription& d);
void write_status_icon_body(CrsBuilder& b, const formats::StatusIconDescription& d);
std::vector<std::uint8_t> make_status_icon_description(const formats::StatusIconDescription& d);

// A page resource of any type id whose root block body is written by body.
std::vector<std::uint8_t> make_page_resource(std::uint32_t type_id, const std::function<void(CrsBuilder&)>& body,
                                             const ResourceOptions& options = {});
// The five select fields (category included), then extra bytes.
void write_select_body(CrsBuilder& b, const formats::SelectRecord& s, std::size_t extra_bytes = 0);

// ---- interface packages ----

// A package of interface resources, each added under its resource key
// ("Dialog\Mod.rsc:modLine" is stored as the entry "Dialog\Mod_modLine.crs",
// a name without a colon as itself). A later add of one key replaces the
// earlier one.
// Common members with an opaque white colour (so the element draws its
// sprites as they are) and the given minimum size.
formats::ElementCommon ui_common(std::int32_t min_width = 0, std::int32_t min_height = 0);
// The element resource of a control of kind `kind`, with its common block.
std::vector<std::uint8_t> element_of(formats::ElementKind kind, formats::ElementCommon common = ui_common());

class UiPackageBuilder {
public:
    UiPackageBuilder& add(std::string_view key, std::vector<std::uint8_t> bytes);
    UiPackageBuilder& element(std::string_view key, formats::ElementKind kind,
                              formats::ElementCommon common = ui_common());
    UiPackageBuilder& dialog(std::string_view key, const formats::Dialog& d);
    UiPackageBuilder& font(std::string_view key, const formats::Font& f);
    UiPackageBuilder& sheet(std::string_view key, const formats::SpriteSheet& s);
    UiPackageBuilder& string_table(std::string_view key,
                                   const std::vector<std::pair<std::string, std::string>>& entries);

    PkgFile package() const;
    // The package mounted alone in a resource index.
    std::shared_ptr<formats::ResourceIndex> index() const;

private:
    std::map<std::string, std::vector<std::uint8_t>> entries_;  // by entry name
};

// Keys of the standard assets.
inline constexpr std::string_view kTestFontKey = "Font\\FontSmall.rsc:resource";
inline constexpr std::string_view kTestGlyphSheetKey = "Font\\FontSmallGlyphs.rsc:resource";
inline constexpr std::string_view kInterfaceSheetKey = "Dialog\\SpriteSheet.rsc:resource";
inline constexpr std::string_view kTestStringsKey = "Dialog\\StringTable.rsc:test";
inline constexpr std::string_view kTestItemsKey = "Dialog\\StringTable.rsc:items";

// A bitmap font of every printable ASCII character (glyph n is character
// 32 + n): before 0, width 5, after 1, offset 0, so a line of n characters is
// 6n wide. Line height 12, descent 2 (baseline 10); its glyph sprites are 5 × 10,
// so glyphs stand at the line's top. '?' serves as the fallback (the map has 128
// entries), U+00A0 as a space and U+00B7 as a raised full stop.
formats::Font test_font(std::optional<std::string> glyph_sheet = std::string(kTestGlyphSheetKey));
// One sprite per glyph of a font, w × h each, named "g0", "g1", ...
formats::SpriteSheet glyph_sheet_for(const formats::Font& font, std::int32_t w = 5, std::int32_t h = 10);
// "White" (4 × 4) first, then the named sprites that the every-class dialog uses,
// then "EventIcon0" .. "EventIcon13" (32 × 32), the notifications' icons, then
// the toolbar's button pictures ("IconBuild", ..., 32 × 32).
formats::SpriteSheet interface_sheet();

// The test font and its glyph sheet, the interface sheet, the test string
// table ("hello" -> "Hello", "title" -> "Title", "tip" -> "A tip") and the item
// table ("One", "Two", "Three").
UiPackageBuilder& add_standard_ui_assets(UiPackageBuilder& b);

}  // namespace hm::datagen
