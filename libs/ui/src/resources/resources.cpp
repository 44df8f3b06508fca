// Loading and caching of the interface resources.
#include "hm/ui/resources/resources.hpp"

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/world/material.hpp"

namespace hm::ui {
namespace {

void warn_failed(std::string_view name, const formats::FormatError& error) {
    const auto& log = HM_LOGGER(kResourcesLogTarget);
    HM_LOG(log, warn, "{}: {}", name, error.to_string());
}

// The resource read and parsed, or the first error of the two.
template <class Parse>
auto read_parsed(const UiResources& res, std::string_view name, Parse&& parse)
    -> decltype(parse(std::declval<const std::vector<std::uint8_t>&>())) {
    // A read error is passed on in the result type of parse, so the caller handles one kind of
    // failure. The parser must therefore return a type that can take this error.
    auto bytes = read_ui_resource(res, name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse(*bytes);
}

// The table's pairs in file order, or none when it cannot be read or parsed.
std::optional<StringTableList> read_string_table(const UiResources& res, std::string_view table) {
    auto bytes = read_ui_resource(res, table);
    if (!bytes) return std::nullopt;
    // Failures here are not logged. The callers fall back to the key or to an empty text.
    auto parsed = formats::crs_parse_named_list(*bytes, "StringTable");
    if (!parsed) return std::nullopt;
    return std::move(parsed->entries);
}

}  // namespace

UiResources new_ui_resources(std::shared_ptr<const formats::ResourceIndex> packages) {
    UiResources res;
    res.packages = std::move(packages);
    return res;
}

formats::FormatResult<std::vector<std::uint8_t>> read_ui_resource(const UiResources& res, std::string_view name) {
    // Resources made without packages give an ordinary error here instead of following a null
    // pointer.
    if (!res.packages) return std::unexpected(formats::FormatError::format(fmt::format("no such resource: {}", name)));
    return formats::pkg_read_by_key(*res.packages, name);
}

// The sprite names its sheet by position in res.sheets, so entries there must keep their places.
// The loaders below only append.
UiSprite ui_sprite_of(const formats::Sprite& sprite, std::size_t sheet) {
    return UiSprite{sprite.left, sprite.top, sprite.right, sprite.bottom, sheet, sprite.width, sprite.height};
}

// Loads a sprite sheet once per name and gives its index in res.sheets. Later calls are answered
// from sheet_by_name, whether the first one succeeded or not.
std::optional<std::size_t> load_ui_image(UiResources& res, std::string_view name) {
    if (auto it = res.sheet_by_name.find(name); it != res.sheet_by_name.end()) return it->second;
    auto parsed = read_parsed(
        res, name, [](const std::vector<std::uint8_t>& bytes) { return formats::parse_sprite_sheet(bytes); });
    if (!parsed) {
        warn_failed(name, parsed.error());
        // The failure is remembered as an empty entry, so a missing sheet is read and warned about
        // once and not at each use.
        res.sheet_by_name.emplace(std::string(name), std::nullopt);
        return std::nullopt;
    }
    SheetEntry entry{std::string(name), std::move(*parsed), std::nullopt, std::nullopt, nullptr};
    // A material that cannot be read leaves the sheet without a texture path;
    // the renderer then draws it white, so it is not reported.
    if (entry.sheet.material) {
        auto material = read_parsed(res, *entry.sheet.material, [](const std::vector<std::uint8_t>& bytes) {
            return formats::parse_material_instance(bytes);
        });
        if (material) {
            entry.diffuse_texture = formats::find_named_reference(material->textures, "diffuse");
            entry.material_base = material->material;
        }
    }
    // The index is taken before the append, so it is the position the entry is about to get.
    const std::size_t index = res.sheets.size();
    res.sheets.push_back(std::move(entry));
    res.sheet_by_name.emplace(std::string(name), index);
    return index;
}

// Works like load_ui_image, with its own cache, and remembers failures in the same way.
std::optional<std::size_t> load_font(UiResources& res, std::string_view name) {
    if (auto it = res.font_by_name.find(name); it != res.font_by_name.end()) return it->second;
    auto parsed = read_parsed(
        res, name, [](const std::vector<std::uint8_t>& bytes) { return formats::parse_font(bytes, "Font"); });
    if (!parsed) {
        warn_failed(name, parsed.error());
        res.font_by_name.emplace(std::string(name), std::nullopt);
        return std::nullopt;
    }
    FontEntry entry;
    // A glyph sheet that fails to load leaves entry.sheet empty, but the font itself still counts
    // as loaded.
    if (parsed->glyph_sheet) entry.sheet = load_ui_image(res, *parsed->glyph_sheet);
    // Read before the font is moved into the entry below. A line height of 20 with a descent of 5
    // puts the baseline at 15.
    entry.baseline = core::saturating_sub(parsed->line_height, parsed->descent);
    entry.font = std::move(*parsed);
    const std::size_t index = res.fonts.size();
    res.fonts.push_back(std::move(entry));
    res.font_by_name.emplace(std::string(name), index);
    return index;
}

// Returns null when the description cannot be read or parsed, so callers must test the pointer.
std::shared_ptr<const formats::ControlDescription> load_group_description(UiResources& res, std::string_view name) {
    if (auto it = res.group_descriptions.find(name); it != res.group_descriptions.end()) return it->second;
    auto parsed = read_parsed(
        res, name, [](const std::vector<std::uint8_t>& bytes) { return formats::parse_group_description(bytes); });
    std::shared_ptr<const formats::ControlDescription> shared;
    if (parsed) {
        shared = std::make_shared<const formats::ControlDescription>(std::move(*parsed));
    } else {
        warn_failed(name, parsed.error());
    }
    // The null pointer of a failed load is stored as well, which keeps later calls from trying and
    // warning again.
    res.group_descriptions.emplace(std::string(name), shared);
    return shared;
}

std::optional<UiSprite> find_sprite(UiResources& res, const std::optional<std::string>& sheet,
                                    std::string_view sprite) {
    // A missing sheet or an empty sprite name counts as no sprite, and nothing is loaded or logged
    // for it.
    if (!sheet || sprite.empty()) return std::nullopt;
    const auto index = load_ui_image(res, *sheet);
    if (!index) return std::nullopt;
    const formats::Sprite* found = formats::find_sprite(res.sheets[*index].sheet, sprite);
    if (!found) return std::nullopt;
    return ui_sprite_of(*found, *index);
}

// Gives one entry per name in the same order, empty where a sprite was not found, so that
// positions in the result match those in names.
std::vector<std::optional<UiSprite>> resolve_sprites(UiResources& res, const std::optional<std::string>& sheet,
                                                     std::span<const std::string> names) {
    std::vector<std::optional<UiSprite>> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(find_sprite(res, sheet, name));
    return out;
}

// Registers pixels from memory as a sheet of their own, at four bytes per pixel: a 16x16 image
// needs exactly 1024 bytes. The product is taken in 64 bits, where two positive 32-bit sides times
// four still fit. Wrong sizes are logged and give no sprite.
std::optional<UiSprite> add_ui_image_pixels(UiResources& res, std::string_view name, std::int32_t width,
                                            std::int32_t height, std::vector<std::uint8_t> pixels) {
    // Icons and previews come from mods and downloads: a size that does not
    // match its buffer would have the renderer read past the pixels.
    const bool sizes_ok = width > 0 && height > 0 &&
                          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u == pixels.size();
    if (!sizes_ok) {
        const auto& log = HM_LOGGER(kResourcesLogTarget);
        HM_LOG(log, warn, "image {}: {} x {} pixels do not match {} bytes", name, width, height, pixels.size());
        return std::nullopt;
    }
    // The prefix keeps these names apart from the resource names that share sheet_by_name.
    std::string key = fmt::format("image:{}", name);
    // A known name gives back the sheet it already has, and the pixels passed in are not stored.
    // An entry left empty by a failed load does not count and is replaced below.
    if (auto it = res.sheet_by_name.find(key); it != res.sheet_by_name.end() && it->second) {
        return UiSprite{0, 0, 1, 1, *it->second, width, height};
    }
    SheetEntry entry;
    entry.name = key;
    entry.sheet.width = static_cast<std::uint32_t>(width);
    entry.sheet.height = static_cast<std::uint32_t>(height);
    entry.pixels = std::make_shared<const PixelImage>(
        PixelImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(pixels)});
    const std::size_t index = res.sheets.size();
    res.sheets.push_back(std::move(entry));
    res.sheet_by_name.insert_or_assign(std::move(key), index);
    // The corners 0, 0 and 1, 1 are fractions of the sheet, so the sprite covers the whole image.
    return UiSprite{0, 0, 1, 1, index, width, height};
}

// Without a table, or with one that cannot be read, the key itself is returned. A table that was
// read but lacks the key gives an empty string instead.
std::string string_table_text(UiResources& res, const std::optional<std::string>& table, std::string_view key) {
    if (!table) return std::string(key);
    auto it = res.string_tables.find(*table);
    if (it == res.string_tables.end()) {
        std::shared_ptr<const StringTableMap> map;
        if (auto pairs = read_string_table(res, *table)) {
            StringTableMap built;
            // When a key occurs more than once in the file, the last text wins.
            for (auto& [k, text] : *pairs) built.insert_or_assign(std::move(k), std::move(text));
            map = std::make_shared<const StringTableMap>(std::move(built));
        }
        // A table that could not be read is stored as a null map, so it is tried once.
        it = res.string_tables.emplace(*table, std::move(map)).first;
    }
    if (!it->second) return std::string(key);
    const auto found = it->second->find(key);
    return found == it->second->end() ? std::string() : found->second;
}

// Looks a text up by its position in the file. This needs a cache apart from string_tables, since
// the map there drops repeated keys and with them the positions.
std::string string_table_text_at(UiResources& res, std::string_view table, std::int32_t index) {
    auto it = res.string_lists.find(table);
    if (it == res.string_lists.end()) {
        auto pairs = read_string_table(res, table);
        // A table that cannot be read is kept as an empty list, so every index into it gives an
        // empty string.
        it = res.string_lists
                 .emplace(std::string(table),
                          std::make_shared<const StringTableList>(pairs ? std::move(*pairs) : StringTableList{}))
                 .first;
    }
    const StringTableList& list = *it->second;
    // The sign is tested before the cast, which would turn -1 into a huge index. In a list of
    // three, index 2 is the last that gives a text.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return {};
    return list[static_cast<std::size_t>(index)].second;
}

// Searches the sheets loaded so far, in loading order, and loads none itself, so the answer can
// change from empty to a sprite as sheets are added.
std::optional<UiSprite> find_white_sprite(const UiResources& res) {
    for (std::size_t i = 0; i < res.sheets.size(); ++i) {
        if (const formats::Sprite* s = formats::find_sprite(res.sheets[i].sheet, "White")) return ui_sprite_of(*s, i);
    }
    return std::nullopt;
}

}  // namespace hm::ui
