// The save/load dialog with 200 saves in its folder: listing them (the
// summary of each, not its game state) and filling the dialog's grid.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "hm/app/loops/save_load.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/save_dialog_builders.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/save_builders.hpp"

namespace {

using namespace hm;
namespace fs = std::filesystem;

// A save folder of 200 saves, each with a 172 × 128 preview, under a
// temporary user folder that the store reads from HOLLENMARK_USER_DIR.
struct SaveFolder {
    fs::path root;
    SaveFolder() {
        // mkdtemp writes the unique name over the six X's in the buffer it is given, so tmpl has
        // to be a writable string and root can take its value only after the call.
        std::string tmpl = (fs::temp_directory_path() / "hm-bench-saves-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        root = tmpl;
        fs::create_directories(root / "Save");
        ::setenv("HOLLENMARK_USER_DIR", root.c_str(), 1);
        formats::SaveSummary summary = testkit::make_save_summary("Bench");
        summary.preview_width = 172;
        summary.preview_height = 128;
        summary.preview.assign(172 * 128 * 4, 90);
        // The file's bytes are built once and written 200 times, so the saves differ only in name,
        // Town0.sav to Town199.sav, and each carries the same preview of 172 × 128 × 4 = 88,064
        // bytes.
        const std::vector<std::uint8_t> bytes =
            testkit::make_save_file(testkit::make_large_state(200), summary);
        for (int i = 0; i < 200; ++i)
            std::ofstream(root / "Save" / fmt::format("Town{}.sav", i), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~SaveFolder() {
        // With an error code remove_all reports a file system failure there instead of throwing,
        // and an exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ListSaves(benchmark::State& state) {
    // The folder has to exist before the first listing and outlive the loop, because its
    // destructor deletes the saves.
    SaveFolder folder;
    for (auto _ : state) benchmark::DoNotOptimize(app::list_dialog_rows(false));
}
BENCHMARK(BM_ListSaves)->Unit(benchmark::kMillisecond);

void BM_ListAndFillDialog(benchmark::State& state) {
    SaveFolder folder;
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    for (auto& [key, bytes] : datagen::game_dialog_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::save_dialog_resources()) b.add(key, std::move(bytes));
    ui::UiContext ui = ui::new_ui_context(std::shared_ptr<const formats::ResourceIndex>(b.index()));
    app::DialogStack stack = app::new_dialog_state(ui);
    auto dialog = app::save_load_dialog(ui, stack, true, false);
    if (!dialog) std::abort();
    // The listing is part of the measured work, and the same dialog is filled in each pass, so
    // from the second pass on the fill starts with a dialog that was filled before.
    for (auto _ : state) {
        app::fill_save_list(*dialog, ui, app::list_dialog_rows(false));
        benchmark::DoNotOptimize(dialog->rows.size());
    }
}
BENCHMARK(BM_ListAndFillDialog)->Unit(benchmark::kMillisecond);

}  // namespace
