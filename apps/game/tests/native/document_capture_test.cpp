// A rich-text document through the boot capture driver on the demo data: the
// sample dialog (two fonts, a bulleted list, a capture and a link) opened
// over the main menu at 1280 × 800, the pointer moved onto its link and
// clicking it; the probes tell the hovered link and the link followed, and
// the picture, the link hovered and underlined, is its reference.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"
#include "hm/formats/datagen/document_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::app::boot_test {
namespace document_capture {
namespace {

constexpr std::int32_t kWidth = 1280, kHeight = 800;

struct Point {
    std::int32_t x = 0, y = 0;
};

// Where the sample's link lies on the screen: its dialog laid out as the
// menu lays it out, on the demo data in this process. Also the number of
// link rectangles (one per word).
std::pair<Point, std::size_t> sample_link_centre() {
    ui::UiContext ctx = ui::new_ui_context(std::make_shared<formats::ResourceIndex>(test_support::demo_resources()));
    ctx.screen_width = kWidth;
    ctx.screen_height = kHeight;
    const auto dialog = ui::load_dialog(ctx, datagen::kDocumentSampleDialogKey);
    EXPECT_TRUE(dialog);
    if (!dialog) return {};
    ui::relayout_subtree(ctx, dialog->root, {0, 0, kWidth, kHeight});
    const auto node = ui::find_node_by_name(ctx, dialog->root, "document");
    EXPECT_TRUE(node);
    if (!node) return {};
    const ui::Document& doc = ui::control_as<ui::DocumentControl>(ctx.nodes[*node])->document;
    EXPECT_FALSE(doc.links.empty());
    if (doc.links.empty()) return {};
    const ui::Rect r = ctx.nodes[*node].rect;
    const ui::DocumentLink& first = doc.links.front();
    return {{r.left + (first.left + first.right) / 2, r.top + (first.top + first.bottom) / 2}, doc.links.size()};
}

TEST(DocumentCaptureRun, TheSampleDocumentHoveredAndItsLinkClicked) {
    const auto [link, link_count] = sample_link_centre();
    ASSERT_EQ(link_count, 3u) << "the link is three words";
    const std::string at = fmt::format("{},{}", link.x, link.y);
    const fs::path out = fs::absolute("document_sample.png");
    const fs::path probes = fs::absolute("document_sample.jsonl");
    fs::remove(probes);
    const Outcome run = run_boot(
        {"--boot-capture", out.string(), "5.4", "--capture-size", fmt::format("{}x{}", kWidth, kHeight),
         "--probe-out", probes.string(), "--probe", "dialog " + std::string(datagen::kDocumentSampleDialogKey) + "@4.0",
         "--probe", "ui document@4.2", "--move", at + "@4.4", "--probe", "ui document@4.6", "--click-at",
         at + "@4.8", "--probe", "ui document@5.0", "--move", fmt::format("{},{}", link.x - 2, link.y) + "@5.2"},
        "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"cannot load dialog", "document capture", "not found at"})
        EXPECT_EQ(run.err.find(line), std::string::npos) << line << "\n" << run.err;

    std::vector<nlohmann::json> lines;
    std::ifstream in(probes, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_EQ(lines[0]["ok"]["opened"], datagen::kDocumentSampleDialogKey);
    const auto document = [&](std::size_t i) -> const nlohmann::json& {
        static const nlohmann::json none;
        const auto& ok = lines[i]["ok"];
        return ok.is_array() && ok.size() == 1 ? ok[0] : none;
    };
    EXPECT_EQ(document(1)["kind"], "document");
    EXPECT_EQ(document(1)["rect"][2].get<int>() - document(1)["rect"][0].get<int>(), 400);
    EXPECT_TRUE(document(1)["hovered_link"].is_null());
    EXPECT_TRUE(document(1)["link_event"].is_null());
    EXPECT_EQ(document(2)["hovered_link"], 0);
    EXPECT_EQ(document(2)["hovered_target"], datagen::kDocumentSampleLink);
    EXPECT_TRUE(document(2)["link_event"].is_null());
    EXPECT_EQ(document(3)["link_event"],
              (nlohmann::json{{"link", 0}, {"target", std::string(datagen::kDocumentSampleLink)}}));
    fs::remove(probes);
    expect_like_reference(out, "document_sample.png");
}

}  // namespace
}  // namespace document_capture
}  // namespace hm::app::boot_test
