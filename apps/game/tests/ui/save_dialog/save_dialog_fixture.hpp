// A save/load dialog on the demo's dialog resources over a temporary user
// folder, with helpers that write saves into its save folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../platform/test_support.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/save_dialog_builders.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::app::save_dialog_testing {

namespace fs = std::filesystem;

inline std::shared_ptr<const formats::ResourceIndex> dialog_package() {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    for (auto& [key, bytes] : datagen::game_dialog_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::save_dialog_resources()) b.add(key, std::move(bytes));
    return std::shared_ptr<const formats::ResourceIndex>(b.index());
}

// A whole save whose summary carries the name, the status and a 2 × 1 preview.
inline std::vector<std::uint8_t> save_bytes(const std::string& town, std::uint32_t status = 2) {
    formats::SaveSummary summary = testkit::make_save_summary(town);
    summary.summary_word = status;
    summary.preview_width = 2;
    summary.preview_height = 1;
    summary.preview = {10, 20, 30, 40, 50, 60, 70, 80};
    return testkit::make_save_file(testkit::make_minimal_state(), summary);
}

struct SaveDialogFixture : ::testing::Test {
    testing::TempDir tmp;
    testing::ScopedEnv env{{"HOLLENMARK_USER_DIR", tmp.path().string()}};
    fs::path folder = tmp.path() / "Save";
    ui::UiContext ui = ui::new_ui_context(dialog_package());
    DialogStack stack = new_dialog_state(ui);

    void SetUp() override { fs::create_directories(folder); }

    // Writes the file with its modification time `seconds` after 1970.
    fs::path put(const std::string& file_name, const std::vector<std::uint8_t>& bytes, std::int64_t seconds) {
        const fs::path p = folder / file_name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        const auto sys = std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds);
        fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
        return p;
    }

    std::optional<SaveLoadDialog> open(bool load_mode, bool in_game = false) {
        auto d = save_load_dialog(ui, stack, load_mode, in_game);
        EXPECT_TRUE(d);
        return d;
    }

    // Runs updates of a 60th of a second until the dialog is idle and
    // listed, or says what it handed back.
    SaveDialogOutcome settle(SaveLoadDialog& d, int updates = 200) {
        for (int i = 0; i < updates; ++i) {
            SaveDialogOutcome out = save_dialog_refresh(d, ui, stack, 1.0f / 60);
            if (!std::holds_alternative<save_outcome::Nothing>(out)) return out;
            if (!save_load_busy(d) && !d.list_pending) return out;
        }
        ADD_FAILURE() << "the dialog stays busy";
        return save_outcome::Nothing{};
    }

    bool hidden(std::optional<ui::NodeId> node) { return node && (ui.nodes[*node].flags & ui::kHidden) != 0; }
    bool enabled(std::optional<ui::NodeId> node) { return node && ui.nodes[*node].enabled; }
    std::string text(std::optional<ui::NodeId> node) {
        if (!node) return "(none)";
        if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*node])) return t->text.text;
        return "(not text)";
    }
    // The named control of the grid cell at this index.
    std::optional<ui::NodeId> cell_control(const SaveLoadDialog& d, std::size_t index, std::string_view name) {
        const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*d.tableSaveList]);
        for (const ui::TableCell& c : table->cells)
            if (c.row * 3 + c.column == index) return ui::find_node_by_name(ui, c.node, name);
        return std::nullopt;
    }
};

}  // namespace hm::app::save_dialog_testing
