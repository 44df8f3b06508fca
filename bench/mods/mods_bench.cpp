// Speed of the mod list's ordering (the conflict merge over every pair of
// mods) and of decoding a mod picture of the largest accepted size.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/preview/preview.hpp"

namespace {

using namespace hm::mods;

enum class Shape {
    Overlapping,  // every mod replaces resources of the base game: most pairs meet early
    OwnFolders,   // every mod adds resources under a folder of its own
    Interleaved,  // disjoint sets whose names alternate: every merge runs to the end
};

ModList make_list(std::size_t mods, std::size_t entries, Shape shape) {
    static const char* const kFolders[] = {"dialog", "template", "textures", "models", "sounds", "scenario"};
    std::mt19937 rng(80);
    ModList list;
    for (std::size_t m = 0; m < mods; ++m) {
        ModPackage p;
        p.name = "Mod" + std::to_string(m);
        char buf[64];
        for (std::size_t e = 0; e < entries; ++e) {
            switch (shape) {
            case Shape::Overlapping: {
                const unsigned k = rng() % 60000;
                std::snprintf(buf, sizeof buf, "%s/resource_%05u.rsc", kFolders[k % 6], k);
                break;
            }
            case Shape::OwnFolders:
                std::snprintf(buf, sizeof buf, "mods/mod%03zu/resource_%05zu.rsc", m, e);
                break;
            case Shape::Interleaved:
                std::snprintf(buf, sizeof buf, "%s/resource_%07zu.rsc", kFolders[e % 6], e * mods + m);
                break;
            }
            p.resource_set.emplace_back(buf);
        }
        std::sort(p.resource_set.begin(), p.resource_set.end());
        p.resource_set.erase(std::unique(p.resource_set.begin(), p.resource_set.end()), p.resource_set.end());
        // Reversed, so that every run sorts the list as well.
        p.load_index = static_cast<std::int32_t>(mods - m);
        list.mods.push_back(std::move(p));
    }
    return list;
}

void BM_OrderMods(benchmark::State& state, Shape shape) {
    const ModList start = make_list(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
                                    shape);
    ModList list;
    for (auto _ : state) {
        state.PauseTiming();
        list = start;  // the old copy is freed here, outside the timing
        state.ResumeTiming();
        order_mods(list);
        benchmark::DoNotOptimize(list.mods.front().conflicts.data());
    }
}
BENCHMARK_CAPTURE(BM_OrderMods, overlapping, Shape::Overlapping)->Args({200, 5000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderMods, own_folders, Shape::OwnFolders)->Args({200, 5000})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OrderMods, interleaved, Shape::Interleaved)->Args({200, 5000})->Unit(benchmark::kMillisecond);

// A 2048 x 2048 RGBA picture with noise on a gradient, which compresses about
// as a photograph does, written by libpng.
std::vector<std::uint8_t> make_png(std::uint32_t side) {
    std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4);
    std::mt19937 rng(7);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* px = &rgba[(std::size_t{y} * side + x) * 4];
            px[0] = static_cast<std::uint8_t>(x / 8 + rng() % 8);
            px[1] = static_cast<std::uint8_t>(y / 8 + rng() % 8);
            px[2] = static_cast<std::uint8_t>((x + y) / 16);
            px[3] = 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> file(size);
    if (png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), 0, nullptr) == 0) file.clear();
    file.resize(size);
    return file;
}

void BM_DecodePng2048(benchmark::State& state) {
    const std::vector<std::uint8_t> file = make_png(kMaxPreviewSide);
    for (auto _ : state) {
        auto picture = decode_preview_image(file);
        if (!picture) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(picture);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMaxPreviewSide * kMaxPreviewSide * 4);
}
BENCHMARK(BM_DecodePng2048)->Unit(benchmark::kMillisecond);

}  // namespace
