// Every whole-file reader of the interface, tutorial and sound resources on
// one sample each: wired to its frame and header, and the fuzz seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hm/formats/crs/header.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// The reader is type-erased so that one loop can run readers with different result types. The
// bytes must be a complete file that read accepts, because the frame test damages copies of them
// and compares the errors.
struct Sample {
    std::string name;  // also the seed's file name
    std::vector<std::uint8_t> bytes;
    std::function<FormatResult<void>(Bytes)> read;
    std::size_t magic_at = 12;  // 8 in the frame without a version word
};

// Throws the parsed value away and keeps only success or the error, which gives the readers one
// common signature. What the values contain is not compared here.
template <class R>
FormatResult<void> drop(R&& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

std::vector<Sample> samples() {
    std::vector<Sample> out;
    // Copies the reader into a closure of the type Sample wants. A reader that needs more than the
    // bytes, such as parse_dialog with its type name, is wrapped in a lambda at the call.
    const auto add = [&](std::string name, std::vector<std::uint8_t> bytes, auto read, std::size_t magic_at = 12) {
        out.push_back({std::move(name), std::move(bytes),
                       [read](Bytes b) -> FormatResult<void> { return drop(read(b)); }, magic_at});
    };
    Dialog dialog;
    dialog.root = "Dialog\\Main.rsc:root";
    dialog.hosts = {{5, std::nullopt, "Game\\P.rsc", "host"}};
    add("dialog", testkit::make_dialog(dialog), [](Bytes b) { return parse_dialog(b, "Dialog"); });

    // Three element classes go through the same parse_group_description. The class is chosen by
    // what the file holds, so each sample takes a different path behind the same frame.
    ControlDescription label{{}, LabelDescription{{"Font\\F.rsc:resource", std::nullopt, "k", true, true, 80, 1, 0},
                                                  "Dialog\\I.rsc:resource", "icon", 4, 1, 10, 2, 16, 16},
                             "LabelDescription"};
    add("element_label", testkit::make_element(label), parse_group_description);
    ControlDescription table{{}, TableDescription{2, 3, 1, {{-1, 0, "Dialog\\C.rsc:cell"}}}, "TableDescription"};
    add("element_table", testkit::make_element(table), parse_group_description);
    ControlDescription doc{{}, DocumentTextDescription{}, "DocumentTextDescription"};
    std::get<DocumentTextDescription>(doc.kind).fonts = {"Font\\F.rsc:resource"};
    add("element_document", testkit::make_element(doc), parse_group_description);

    Font font;
    font.name = "F";
    font.char_map = {0, 0xFFFF, 1};
    font.glyphs = {{0, 1, 5, 0}, {1, 0, 6, -1}};
    add("font", testkit::make_font(font), [](Bytes b) { return parse_font(b, "Font"); });
    SpriteSheet sheet;
    sheet.sprites = {{"a", "", 0, 0, 8, 8, 0, 0, 0, 0.5f, 0.5f}};
    add("sprite_sheet", testkit::make_sprite_sheet(sheet), parse_sprite_sheet);
    add("cursor", testkit::make_cursor({"Cursor\\Arrow.rsc:sheet", 1, 1}), parse_cursor);

    MenuScene scene;
    // The cells have no count of their own in the file: their length follows from size as 4 ×
    // size², so size 1 needs exactly these four bytes. The heights are stored with a count.
    // Changing size without the cells makes the sample unreadable.
    scene.content.version = 6;
    scene.content.size = 1;
    scene.content.cells = {1, 2, 3, 4};
    scene.content.heights = {0, 1, 2, 3};
    scene.content.decals = {SceneDecal{}};
    scene.mesh_names = {"Model\\Tree.rsc:resource"};
    scene.placed_meshes = {PlacedMesh{}};
    add("menu_scene", testkit::make_menu_scene(scene, 2), parse_menu_scene);

    add("ui_description", testkit::make_ui_description({"Dialog\\W.rsc:resource", 1, {{1, std::nullopt, std::nullopt, std::nullopt, "s"}}, 8}),
        parse_u_i_description);
    add("toolbar", testkit::make_toolbar({}), parse_toolbar);
    add("toolbar_description", testkit::make_toolbar_description({std::nullopt, "s", std::nullopt, "t", "", "", {"n"}, 0, -1}),
        parse_toolbar_description);
    add("status_icon", testkit::make_status_icon_description({"Dialog\\S.rsc:resource", 1.0f, true}),
        parse_status_icon_description);
    add("town_hall_page", testkit::make_page_resource(0, [](CrsBuilder& b) {
            testkit::write_select_body(b, {std::nullopt, "f", std::nullopt, "k", 1}, 3);
        }),
        read_town_hall_resource);
    // read_flag_resource is handed to crs_read_file here, so that this sample, like the others,
    // goes through a reader that takes a whole file's bytes and reports errors in the frame.
    add("flag_page", testkit::make_page_resource(0, [](CrsBuilder& b) { b.u8(1); }), [](Bytes b) {
        return crs_read_file(b, read_flag_resource);
    });

    // The next three samples share parse_tutorial but hold different records: a step, a counted
    // goal and an image with an input key.
    add("tutorial_step", testkit::make_tutorial_part(TutorialStep{false, std::nullopt, "pre", "post", {"T\\A.rsc:a"}, {}, {}}),
        parse_tutorial);
    add("tutorial_goal_count", testkit::make_tutorial_part(TutorialGoalCount{0, 2, "T\\H.rsc", true, ""}), parse_tutorial);
    add("tutorial_image_key",
        testkit::make_tutorial_part(TutorialImage{{1, 2, std::nullopt}, TutorialImageInputKey{0x141}}), parse_tutorial);
    add("goal_stat", testkit::make_goal({std::nullopt, "g", StatGoal{1, 2, 3, 4, true, "a", "b", 0, 0}}), parse_goal);
    add("achievement", testkit::make_achievement({std::nullopt, "t", "d", std::nullopt, "", {"A\\G.rsc:g"}}),
        parse_achievement);
    Scenario scenario;
    scenario.save = "S";
    add("scenario", testkit::make_scenario(scenario), parse_scenario);

    add("music_list", testkit::make_music_list({{{0, 1, 0, 11, "Audio\\M.rsc:resource"}}}), parse_music_list);
    add("sound_effect", testkit::make_sound_effect({10, 2, {{0, {{"Audio\\B.rsc:resource", 0, 0, 0}}}}, 100}),
        parse_sound_effect);
    add("anim_audio_event", testkit::make_anim_audio_event({"Audio\\E.rsc:resource", 1}), parse_anim_audio_event);
    add("ambient_emitter", testkit::make_ambient_emitter({{"Audio\\E.rsc:resource"}, true}),
        parse_ambient_emitter_description);
    add("ambient_environment",
        testkit::make_ambient_environment({{{1, std::nullopt, "Audio\\H.rsc:h", "Audio\\L.rsc:l", 1}}, 0, 1}),
        parse_ambient_environment_description);
    SoundBuffer buffer;
    // The fifth argument, 185, is also the payload's length below; keep the two equal when
    // changing either.
    buffer.format = testkit::make_sound_format(0x161, 1, 22050, 4000, 185, 16);
    buffer.extra = {1, 2};
    buffer.payload = std::vector<std::uint8_t>(185, 0x5A);
    add("sound_buffer", testkit::make_sound_buffer(buffer), parse_sound_buffer);

    SpriteCapture capture;
    capture.sheets = {"Dialog\\S.rsc:resource"};
    capture.sprites = {{"a", 0, 0, 4, 4, 0, 0xFFFFFFFF}, {"", 0, 0, 2, 2, kCaptureClipRect, 0}};
    // This sample and the next have a frame header of marker and length only, 8 bytes, so the
    // magic comes right after it. With the default of 12 the test would flip a bit somewhere else
    // and get a different error.
    add("sprite_capture", testkit::make_sprite_capture(capture, {0.5f}), read_sprite_capture, 8);
    add("capture_list", testkit::make_capture_list({{"Dialog\\C.rsc:a", std::nullopt}}), read_capture_list, 8);
    return out;
}

// Damages a copy of every sample in the same ways and expects the same errors from each reader. A
// reader that is not wired to the shared frame checks gives another message or accepts the bytes.
TEST(UiReaders, EveryReaderSitsInItsFrame) {
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        auto ok = s.read(s.bytes);
        // The intact sample must read first; otherwise the failures expected below would prove
        // nothing about the damage.
        ASSERT_TRUE(ok) << ok.error().to_string();

        auto trailing = s.bytes;
        trailing.push_back(0);
        EXPECT_EQ(s.read(trailing).error(), FormatError::format("1 trailing bytes after resource"));
        auto magic = s.bytes;
        // One flipped bit is enough to make the magic word differ, while the block around it stays
        // well formed.
        magic[s.magic_at] ^= 1;
        EXPECT_EQ(s.read(magic).error(), FormatError::format("missing resource magic"));
        // Three bytes cannot hold the 4-byte word at offset 0. With six bytes that word is read,
        // and the next one, at offset 4, finds only 2 of its 4 bytes.
        EXPECT_EQ(s.read(Bytes(s.bytes).first(3)).error(), FormatError::truncated(0, 4));
        EXPECT_EQ(s.read(Bytes(s.bytes).first(6)).error(), FormatError::truncated(4, 4));
        auto marker = s.bytes;
        marker[0] = 0;
        EXPECT_EQ(s.read(marker).error(), FormatError::format("expected block marker at 0x0"));
        // Every cut of the file fails cleanly (and never reads past it).
        for (std::size_t n = 0; n < s.bytes.size(); ++n) {
            // The loop stops one short of the full size, so the longest cut lacks just the last
            // byte. The length is printed on failure to show which cut was accepted.
            EXPECT_FALSE(s.read(Bytes(s.bytes).first(n))) << n;
        }
    }
}

// The seeds of the ui_readers fuzz target are these samples: run with
// HM_WRITE_FUZZ_SEEDS=fuzz/corpus/ui_readers to write them again. Each
// committed seed must still be read by one of the readers.
TEST(UiReaders, FuzzSeedsStayReadable) {
    const auto all = samples();
    // Writing comes before the check below, so a run that rewrites the corpus also reads the new
    // files back. A relative directory is taken from the working directory, whereas the check
    // looks under HM_SOURCE_DIR.
    if (const char* dir = std::getenv("HM_WRITE_FUZZ_SEEDS")) {
        std::filesystem::create_directories(dir);
        for (const auto& s : all) {
            // The stream is a temporary, so it is flushed and closed at the end of the statement,
            // before the directory is read.
            std::ofstream(std::filesystem::path(dir) / s.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        }
    }
    const std::filesystem::path corpus = std::filesystem::path(HM_SOURCE_DIR) / "fuzz" / "corpus" / "ui_readers";
    // Stops the test here if the corpus is absent, since directory_iterator would throw on a
    // missing directory.
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file name plays no part: a seed passes when at least one reader accepts its bytes,
        // so seeds beyond the samples may have any name.
        const bool read = std::any_of(all.begin(), all.end(), [&](const Sample& s) { return s.read(bytes).has_value(); });
        EXPECT_TRUE(read) << entry.path();
        ++seeds;
    }
    // Extra seeds are allowed, but there must be at least as many as samples. A newly added sample
    // therefore needs its seed file written as well.
    EXPECT_GE(seeds, all.size());
}

}  // namespace
}  // namespace hm::formats
