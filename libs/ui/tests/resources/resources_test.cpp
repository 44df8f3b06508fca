// The interface resource store: string tables, sheets and their materials,
// fonts, element descriptions and pixel images, with their cached failures.
#include "hm/ui/resources/resources.hpp"

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::ui {
namespace {

using testkit::UiPackageBuilder;

std::shared_ptr<const formats::ResourceIndex> standard_index() {
    UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    // Rows 0 and 2 share the key "k". Asked by key, the later row wins ("second"); asked by index,
    // row 0 still gives "first".
    b.string_table("Dialog\\StringTable.rsc:twice", {{"k", "first"}, {"other", "x"}, {"k", "second"}});
    return b.index();
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(StringTableText, KeysTablesAndIndexes) {
    UiResources res = new_ui_resources(standard_index());
    const std::optional<std::string> test(testkit::kTestStringsKey);
    const std::optional<std::string> twice("Dialog\\StringTable.rsc:twice");
    const std::optional<std::string> missing("Dialog\\StringTable.rsc:none");

    EXPECT_EQ(string_table_text(res, std::nullopt, "hello"), "hello");
    EXPECT_EQ(string_table_text(res, test, "hello"), "Hello");
    // A table that loads but lacks the key gives an empty text, while a table that cannot be
    // loaded gives the key back, as the "none" case below shows.
    EXPECT_EQ(string_table_text(res, test, "absent"), "");
    EXPECT_EQ(string_table_text(res, twice, "k"), "second");
    EXPECT_EQ(string_table_text(res, missing, "hello"), "hello");

    struct AtCase {
        std::string_view table;
        std::int32_t index;
        std::string_view text;
    };
    // The table "twice" has rows 0 to 2, so -1 and 3 fall just outside on either side and give an
    // empty text. A missing table does the same here: a lookup by index has no key to fall back
    // on.
    const AtCase cases[] = {
        {"Dialog\\StringTable.rsc:twice", 0, "first"}, {"Dialog\\StringTable.rsc:twice", 2, "second"},
        {"Dialog\\StringTable.rsc:twice", -1, ""},     {"Dialog\\StringTable.rsc:twice", 3, ""},
        {"Dialog\\StringTable.rsc:none", 0, ""},       {"Dialog\\StringTable.rsc:none", -1, ""},
    };
    for (const AtCase& c : cases) {
        EXPECT_EQ(string_table_text_at(res, c.table, c.index), c.text) << c.table << " " << c.index;
    }
}

TEST(StringTableText, AFailedTableIsReadOnceAndCachedUnderTheNameAsWritten) {
    UiResources res = new_ui_resources(std::make_shared<formats::ResourceIndex>());
    const std::optional<std::string> name("Dialog\\StringTable.rsc:test");
    EXPECT_EQ(string_table_text(res, name, "hello"), "hello");
    // A package that now has the table is not read again: the failure stays.
    res.packages = standard_index();
    // If the table were read again here, the answer would be "Hello" rather than the key.
    EXPECT_EQ(string_table_text(res, name, "hello"), "hello");
    // The same entry under another spelling is another cache entry.
    EXPECT_EQ(string_table_text(res, std::string("Dialog/StringTable.rsc:test"), "hello"), "Hello");
}

TEST(LoadUiImage, AFailedSheetIsWarnedOnceAndNotReadAgain) {
    testkit::LogCapture log(kResourcesLogTarget);
    UiResources res = new_ui_resources(std::make_shared<formats::ResourceIndex>());
    EXPECT_EQ(load_ui_image(res, "Dialog\\Missing.rsc:resource"), std::nullopt);
    res.packages = standard_index();
    EXPECT_EQ(load_ui_image(res, "Dialog\\Missing.rsc:resource"), std::nullopt);
    // Two failed loads leave one line. A second failed read would add another, so the exact text
    // shows that the second answer came from the cache.
    EXPECT_EQ(log.text(),
              "warning Dialog\\Missing.rsc:resource: format error: no such resource: "
              "Dialog\\Missing_resource.crs\n");
    EXPECT_TRUE(res.sheets.empty());
}

TEST(LoadUiImage, TheMaterialGivesTheDiffuseTextureAndBase) {
    UiPackageBuilder b;
    formats::SpriteSheet with_material = testkit::interface_sheet();
    with_material.material = "Material\\Ui.rsc:resource";
    formats::SpriteSheet broken_material = with_material;
    broken_material.material = "Material\\Missing.rsc:resource";
    b.sheet("A.rsc:resource", with_material).sheet("B.rsc:resource", broken_material);
    // The material gives a base reference, then two name and texture pairs. "Diffuse" comes first
    // with the wrong texture, so a match that ignored case would pick "Tex/Wrong.rsc"; the exact
    // "diffuse" leads to "Tex/Ui.rsc".
    b.add("Material\\Ui.rsc:resource", testkit::make_resource("MaterialInstance", 0, [](testkit::CrsBuilder& c) {
              c.ref("Materials/Logo.rsc").i32(2).str("Diffuse").ref("Tex/Wrong.rsc").str("diffuse").ref("Tex/Ui.rsc");
              c.i32(0);
          }));
    testkit::LogCapture log(kResourcesLogTarget);
    UiResources res = new_ui_resources(b.index());
    const auto a = load_ui_image(res, "A.rsc:resource");
    const auto broken = load_ui_image(res, "B.rsc:resource");
    // Both sheets must load: a material that cannot be read costs the sheet its texture and base,
    // not its place in the store.
    ASSERT_TRUE(a && broken);
    EXPECT_EQ(res.sheets[*a].diffuse_texture, std::optional<std::string>("Tex/Ui.rsc"));
    EXPECT_EQ(res.sheets[*a].material_base, std::optional<std::string>("Materials/Logo.rsc"));
    EXPECT_EQ(res.sheets[*broken].diffuse_texture, std::nullopt);
    EXPECT_EQ(res.sheets[*broken].material_base, std::nullopt);
    EXPECT_EQ(log.text(), "");  // a missing material is not reported
}

TEST(FindSprite, ExactNamesFirstMatchAndNoLoadWithoutAName) {
    UiPackageBuilder b;
    formats::SpriteSheet sheet = testkit::interface_sheet();
    sheet.sprites.push_back(sheet.sprites[1]);  // a second "Icon"
    sheet.sprites.back().width = 99;
    b.sheet("S.rsc:resource", sheet);
    UiResources res = new_ui_resources(b.index());
    const std::optional<std::string> name("S.rsc:resource");

    EXPECT_EQ(find_sprite(res, name, ""), std::nullopt);
    EXPECT_EQ(find_sprite(res, std::nullopt, "Icon"), std::nullopt);
    // An empty name map shows that neither call tried to load a sheet, although the first one
    // named it.
    EXPECT_TRUE(res.sheet_by_name.empty());

    const auto icon = find_sprite(res, name, "Icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 16);  // the first of the two
    EXPECT_EQ(icon->sheet, 0u);
    EXPECT_EQ(icon->left, sheet.sprites[1].left);
    EXPECT_EQ(find_sprite(res, name, "icon"), std::nullopt);

    const std::string names[] = {"White", "", "Nope"};
    // The result has one slot per name in the order given, with an empty slot for a name that does
    // not resolve, so a caller can match results to names by position.
    const auto resolved = resolve_sprites(res, name, names);
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_TRUE(resolved[0]);
    EXPECT_FALSE(resolved[1]);
    EXPECT_FALSE(resolved[2]);

    const std::optional<std::string> sheets[] = {std::nullopt, name};
    // Each reference holds a sprite name, an index into the sheet list and a value to carry along.
    // The first one resolves; of the others, index 0 is a slot without a sheet name, 2 is one past
    // the end, -1 is negative, and the last has no sprite name.
    std::vector<SpriteRef<int>> refs{{"Icon", 1, 10}, {"Icon", 0, 11}, {"Icon", 2, 12}, {"Icon", -1, 13}, {"", 1, 14}};
    const auto by_ref = resolve_sprite_refs(res, sheets, refs);
    ASSERT_EQ(by_ref.size(), 5u);
    EXPECT_TRUE(by_ref[0].first);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(by_ref[i].first) << i;
    EXPECT_EQ(by_ref[4].second, 14);
}

TEST(FindWhiteSprite, TheFirstLoadedSheetWithOne) {
    UiPackageBuilder b;
    // This sheet holds "Icon" and no white sprite, so the search has to pass over it although it
    // is loaded first.
    formats::SpriteSheet plain;
    plain.sprites.push_back(testkit::interface_sheet().sprites[1]);
    b.sheet("Plain.rsc:resource", plain).sheet(testkit::kInterfaceSheetKey, testkit::interface_sheet());
    UiResources res = new_ui_resources(b.index());
    // The search looks at sheets already loaded and loads none itself, so a new store gives
    // nothing even though the package has a white sprite.
    EXPECT_EQ(find_white_sprite(res), std::nullopt);
    load_ui_image(res, "Plain.rsc:resource");
    load_ui_image(res, testkit::kInterfaceSheetKey);
    const auto white = find_white_sprite(res);
    ASSERT_TRUE(white);
    EXPECT_EQ(white->sheet, 1u);
    EXPECT_EQ(white->width, 4);
}

TEST(LoadFont, BaselineGlyphSheetAndAFontWithoutItsSheet) {
    UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    // This font is well formed but its glyph sheet is not in the package, while the next has three
    // bytes that cannot be read as a font. The first still loads, without a sheet; the second
    // gives nothing.
    b.font("Font\\NoSheet.rsc:resource", testkit::test_font("Font\\Gone.rsc:resource"));
    b.add("Font\\Broken.rsc:resource", {1, 2, 3});
    testkit::LogCapture log(kResourcesLogTarget);
    UiResources res = new_ui_resources(b.index());

    const auto font = load_font(res, testkit::kTestFontKey);
    ASSERT_TRUE(font);
    EXPECT_EQ(load_font(res, testkit::kTestFontKey), font);
    EXPECT_EQ(res.fonts[*font].baseline, 10);
    ASSERT_TRUE(res.fonts[*font].sheet);
    EXPECT_EQ(res.sheets[*res.fonts[*font].sheet].name, testkit::kTestGlyphSheetKey);

    const auto no_sheet = load_font(res, "Font\\NoSheet.rsc:resource");
    ASSERT_TRUE(no_sheet);
    EXPECT_EQ(res.fonts[*no_sheet].sheet, std::nullopt);
    EXPECT_EQ(load_font(res, "Font\\Broken.rsc:resource"), std::nullopt);
    EXPECT_EQ(load_font(res, "Font\\Broken.rsc:resource"), std::nullopt);
    // The missing glyph sheet and the broken font, one line each.
    EXPECT_EQ(count_lines(log.text()), 2u) << log.text();
}

TEST(LoadGroupDescription, SharedOnceAndFailuresCached) {
    UiPackageBuilder b;
    b.element("Dialog\\T.rsc:group", formats::GroupDescription{});
    b.add("Dialog\\T.rsc:bad", testkit::make_dialog(formats::Dialog{}));
    testkit::LogCapture log(kResourcesLogTarget);
    UiResources res = new_ui_resources(b.index());
    const auto first = load_group_description(res, "Dialog\\T.rsc:group");
    ASSERT_TRUE(first);
    // Comparing raw pointers shows that both callers hold the same object, where comparing
    // contents would also accept a copy.
    EXPECT_EQ(load_group_description(res, "Dialog\\T.rsc:group").get(), first.get());
    EXPECT_EQ(load_group_description(res, "Dialog\\T.rsc:bad"), nullptr);
    EXPECT_EQ(load_group_description(res, "Dialog\\T.rsc:bad"), nullptr);
    EXPECT_EQ(log.text(), "warning Dialog\\T.rsc:bad: format error: type id 0x4fcc106b is not an element\n");
}

TEST(AddUiImagePixels, OneNameKeepsItsFirstImage) {
    UiResources res = new_ui_resources(std::make_shared<formats::ResourceIndex>());
    const auto a = add_ui_image_pixels(res, "thumb", 1, 1, {1, 2, 3, 4});
    // 2 x 1 pixels at four bytes each need the 8 bytes given, so this call passes the size check
    // and succeeds. The name is already taken, so its pixels are dropped and the sprite points at
    // the first image.
    const auto b = add_ui_image_pixels(res, "thumb", 2, 1, {9, 9, 9, 9, 9, 9, 9, 9});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->sheet, b->sheet);
    EXPECT_EQ(b->width, 2);  // the call's own size
    EXPECT_EQ((UiSprite{0, 0, 1, 1, a->sheet, 1, 1}), *a);
    ASSERT_EQ(res.sheets.size(), 1u);
    EXPECT_EQ(res.sheets[0].name, "image:thumb");
    EXPECT_EQ(res.sheets[0].sheet.width, 1u);
    EXPECT_EQ(res.sheets[0].pixels->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(AddUiImagePixels, SizesThatDoNotMatchTheBufferAreRefused) {
    struct Case {
        std::int32_t w, h;
        std::size_t bytes;
    };
    // 2 x 2 pixels need 2 * 2 * 4 = 16 bytes, so 15 and 17 both miss by one. The others test the
    // arithmetic: 0 x 4 matches 0 bytes and -2 x -2 matches 16, so zero and negative sides must be
    // refused on their own account, and 65536 * 65536 * 4 is 2 to the power 34, past what 32 bits
    // hold.
    const Case cases[] = {{0, 4, 0}, {4, 0, 0}, {-2, -2, 16}, {2, 2, 15}, {2, 2, 17}, {65536, 65536, 16}};
    for (const Case& c : cases) {
        testkit::LogCapture log(kResourcesLogTarget);
        UiResources res = new_ui_resources(std::make_shared<formats::ResourceIndex>());
        EXPECT_EQ(add_ui_image_pixels(res, "icon", c.w, c.h, std::vector<std::uint8_t>(c.bytes)), std::nullopt)
            << c.w << " x " << c.h;
        EXPECT_TRUE(res.sheets.empty());
        EXPECT_EQ(log.text(),
                  fmt::format("warning image icon: {} x {} pixels do not match {} bytes\n", c.w, c.h, c.bytes));
    }
}

}  // namespace
}  // namespace hm::ui

namespace hm::ui {
namespace {

TEST(SipHash, KeyedNames) {
    KeyedStringHash a, b;
    EXPECT_EQ(a("Dialog\\Mod.rsc:modLine"), b("Dialog\\Mod.rsc:modLine"));
    // Flipping one bit of one key changes the hash of the same name, which shows that the key
    // takes part in the result.
    b.keys[0] ^= 1;
    EXPECT_NE(a("Dialog\\Mod.rsc:modLine"), b("Dialog\\Mod.rsc:modLine"));
}

}  // namespace
}  // namespace hm::ui
