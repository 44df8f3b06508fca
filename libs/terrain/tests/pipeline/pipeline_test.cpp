/*
 * Runs the whole terrain generation from a size entry to the finished output and checks it as a
 * caller sees it. Entries start from small_entry and are changed per case; check_terrain_size
 * either accepts them or names the field at fault, and map_generate_with passes such a refusal on.
 * Results are compared whole between thread counts and between a parsed resource and a direct
 * record, and by checksum against stored values, which show changes from one build to the next.
 * The log test borrows a logger and must put it back as it was.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/terrain/pipeline/pipeline.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::terrain {
namespace {

// A small terrain with every feature: flats and hills, two branches, lakes
// with lobes, droplets.
formats::TerrainSizeEntry small_entry(std::int32_t map_size) {
    // Fields not set here, such as reserved_7, stay zero. The lake pairs must keep their minimum
    // at or below their maximum, or check_terrain_size refuses every entry built from this one.
    formats::TerrainSizeEntry e{};
    e.map_size = map_size;
    e.flat_count = 6;
    e.flat_radius_min = 4;
    e.flat_radius_max = 8;
    e.hill_count = 3;
    e.hill_radius_min = 8;
    e.hill_radius_max = 14;
    e.branch_river_count = 2;
    e.lake_count_min = 1;
    e.lake_count_max = 2;
    e.lake_radius_min = 5;
    e.lake_radius_max = 8;
    e.lake_lobe_count = 3;
    e.lake_lobe_radius_min = 2;
    e.lake_lobe_radius_max = 3;
    e.droplet_count = 300;
    return e;
}

formats::TerrainGenerator generator_of(std::vector<formats::TerrainSizeEntry> sizes) {
    formats::TerrainGenerator g;
    g.name = "Valleys";
    g.sizes = std::move(sizes);
    return g;
}

struct Digests {
    std::uint32_t heights, surface, rivers, water;
    bool operator==(const Digests&) const = default;
};

// Low byte first whatever the host order: 0x1234 in two bytes is pushed as 34, 12 in hex. The
// checksums depend on this.
void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

Digests digests_of(const TerrainOutput& t) {
    std::vector<std::uint8_t> h, r, w;
    for (const std::int16_t v : t.heights) put(h, static_cast<std::uint16_t>(v), 2);
    for (const auto& path : t.river_paths) {
        // The length goes in front so that moving a point from one river to the next changes the
        // checksum; the range lists below are prefixed with their size for the same reason.
        put(r, static_cast<std::uint32_t>(path.size()), 4);
        for (const MapPoint& p : path) {
            // Floats enter by their bits, so even a change in the last place or from 0 to -0 is
            // caught.
            put(r, std::bit_cast<std::uint32_t>(p.x), 4);
            put(r, std::bit_cast<std::uint32_t>(p.y), 4);
        }
    }
    for (const WaterVertex& v : t.water.vertices) {
        // Serialised by field, so padding in the struct and host byte order cannot reach the
        // checksum.
        const auto b = water_vertex_bytes(v);
        w.insert(w.end(), b.begin(), b.end());
    }
    for (const std::uint16_t i : t.water.indices) put(w, i, 2);
    for (const auto* ranges : {&t.water.river_ranges, &t.water.lake_ranges}) {
        put(w, static_cast<std::uint32_t>(ranges->size()), 4);
        for (const DrawRange& d : *ranges) {
            for (const std::uint32_t v : {d.first_index, d.first_vertex, d.vertex_count, d.index_count}) put(w, v, 4);
        }
    }
    return {core::crc32(h), core::crc32(t.surface), core::crc32(r), core::crc32(w)};
}

std::string hex(const Digests& d) {
    // Doubled braces print single ones, so the text of a failed case can be pasted into the table
    // of RegressionDigests.
    return fmt::format("{{0x{:08X}, 0x{:08X}, 0x{:08X}, 0x{:08X}}}", d.heights, d.surface, d.rivers, d.water);
}

TEST(Pipeline, RefusesEntriesTheStagesCannotRunOn) {
    struct Case {
        std::string name;
        void (*change)(formats::TerrainSizeEntry&);
        std::string error;  // empty: accepted
    };
    // The memory figures fit 44 bytes for each of the (2 × map size + 1)² grid points: 4097 gives
    // 8195² × 44, about 2.75 GiB, printed as 3. At INT_MAX that product no longer fits 64 bits in
    // bytes, yet the expected figure is the full one.
    const Case cases[] = {
        {"as is", [](formats::TerrainSizeEntry&) {}, ""},
        {"map size 0", [](formats::TerrainSizeEntry& e) { e.map_size = 0; }, "map size 0 is outside 1..4096"},
        {"negative map size", [](formats::TerrainSizeEntry& e) { e.map_size = -200; },
         "map size -200 is outside 1..4096"},
        {"largest map size", [](formats::TerrainSizeEntry& e) { e.map_size = 4096; }, ""},
        {"map size past the memory bound", [](formats::TerrainSizeEntry& e) { e.map_size = 4097; },
         "map size 4097 is outside 1..4096: its terrain would need about 3 GiB"},
        {"map size that needed 34 GB", [](formats::TerrainSizeEntry& e) { e.map_size = 23169; },
         "map size 23169 is outside 1..4096: its terrain would need about 88 GiB"},
        {"map size overflowing twice over", [](formats::TerrainSizeEntry& e) { e.map_size = INT_MAX; },
         "map size 2147483647 is outside 1..4096: its terrain would need about 755914243744 GiB"},
        // Counts: each drives a loop, the flats a pairwise one; negative ones mean none.
        {"flat count at its bound", [](formats::TerrainSizeEntry& e) { e.flat_count = 4096; }, ""},
        {"flat count 2e9", [](formats::TerrainSizeEntry& e) { e.flat_count = 2000000000; },
         "flat count 2000000000 is above 4096"},
        {"hill count 2e9", [](formats::TerrainSizeEntry& e) { e.hill_count = 2000000000; },
         "hill count 2000000000 is above 4096"},
        {"branch rivers at their bound", [](formats::TerrainSizeEntry& e) { e.branch_river_count = 16; }, ""},
        {"branch river count 2e9", [](formats::TerrainSizeEntry& e) { e.branch_river_count = 2000000000; },
         "branch river count 2000000000 is above 16"},
        {"lake count maximum 2e9", [](formats::TerrainSizeEntry& e) { e.lake_count_max = 2000000000; },
         "lake count maximum 2000000000 is above 64"},
        {"lake lobe count 2e9", [](formats::TerrainSizeEntry& e) { e.lake_lobe_count = 2000000000; },
         "lake lobe count 2000000000 is above 64"},
        {"droplets at their bound", [](formats::TerrainSizeEntry& e) { e.droplet_count = 4194304; }, ""},
        {"droplet count 2e9", [](formats::TerrainSizeEntry& e) { e.droplet_count = 2000000000; },
         "droplet count 2000000000 is above 4194304"},
        // A rich entry on the largest map stays within every bound.
        {"rich entry on the largest map",
         [](formats::TerrainSizeEntry& e) {
             // Several counts sit at their own bounds here, and the entry must still pass the
             // joint limit of 4000000000 stamped points.
             e.map_size = 4096, e.branch_river_count = 16, e.droplet_count = 4000000;
             e.lake_count_max = 64, e.lake_lobe_count = 16, e.lake_radius_max = 200, e.lake_lobe_radius_max = 40;
             e.flat_count = 300, e.flat_radius_max = 80, e.hill_count = 300, e.hill_radius_max = 400;
         },
         ""},
        // Counts within their bounds whose discs would together stamp too much.
        {"many wide lakes on a large map",
         [](formats::TerrainSizeEntry& e) {
             // Radius 4000 is allowed by itself, as the limit is twice the map size once that
             // exceeds 1024, here 4096. Each count is allowed too, so only the joint estimate can
             // refuse the entry.
             e.map_size = 2048, e.lake_count_max = 64, e.lake_lobe_count = 64, e.lake_radius_max = 4000;
         },
         "lake count maximum 64 with lake lobe count 64 on map size 2048 could stamp up to 139782948100 grid points, "
         "above 4000000000"},
        {"many spread flats on the largest map",
         [](formats::TerrainSizeEntry& e) { e.map_size = 4096, e.flat_count = 4096, e.flat_radius_min = -8192; },
         "flat count 4096 with flat radii up to 8192 on map size 4096 could stamp up to 380922972812 grid points, "
         "above 4000000000"},
        {"lake minimum above maximum", [](formats::TerrainSizeEntry& e) { e.lake_count_min = 3, e.lake_count_max = 2; },
         "lake count minimum 3 is above its maximum 2"},
        {"lake count span past 32 bits", [](formats::TerrainSizeEntry& e) { e.lake_count_min = 1, e.lake_count_max = INT_MIN; },
         "lake count minimum 1 is above its maximum -2147483648"},
        {"equal lake counts", [](formats::TerrainSizeEntry& e) { e.lake_count_min = e.lake_count_max = 0; }, ""},
        {"negative lake minimum", [](formats::TerrainSizeEntry& e) { e.lake_count_min = -4; }, ""},
        {"lake radius minimum above maximum",
         [](formats::TerrainSizeEntry& e) { e.lake_radius_min = 9, e.lake_radius_max = 8; },
         "lake radius minimum 9 is above its maximum 8"},
        {"equal lake radii", [](formats::TerrainSizeEntry& e) { e.lake_radius_min = e.lake_radius_max = 6; }, ""},
        {"radius at the limit", [](formats::TerrainSizeEntry& e) { e.hill_radius_max = 1024; }, ""},
        {"hill radius past the limit", [](formats::TerrainSizeEntry& e) { e.hill_radius_max = 1025; },
         "hill radius maximum 1025 is outside -1024..1024"},
        {"flat radius far below", [](formats::TerrainSizeEntry& e) { e.flat_radius_min = INT_MIN; },
         "flat radius minimum -2147483648 is outside -1024..1024"},
        {"limit grows with the map", [](formats::TerrainSizeEntry& e) { e.map_size = 600, e.lake_lobe_radius_max = 1200; }, ""},
        {"lobe radius past a large map's side",
         [](formats::TerrainSizeEntry& e) { e.map_size = 600, e.lake_lobe_radius_max = 1201; },
         "lake lobe radius maximum 1201 is outside -1200..1200"},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy of an entry that passes as it is, so a refusal comes from
        // the change alone.
        formats::TerrainSizeEntry e = small_entry(16);
        c.change(e);
        const auto r = check_terrain_size(e);
        if (c.error.empty()) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), core::FormatError::format(c.error)) << c.name;
        }
    }

    // map_generate passes the refusal on and generates nothing.
    formats::TerrainSizeEntry bad = small_entry(16);
    // The maximum stays at 2 from small_entry, so raising the minimum alone puts the pair out of
    // order.
    bad.lake_count_min = 5;
    const auto r = map_generate_with(1, generator_of({bad}), 0, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "format error: lake count minimum 5 is above its maximum 2");
}

TEST(Pipeline, GeneratorWithoutSizes) {
    // Index 0 is past the end of an empty list too, and there is no last entry to fall back on,
    // hence an error.
    const auto r = map_generate_with(1, generator_of({}), 0, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "format error: terrain Valleys has no map sizes");
}

TEST(Pipeline, SizeIndexPastTheEndTakesTheLastEntry) {
    const auto g = generator_of({small_entry(8), small_entry(10), small_entry(12)});
    // Index 7 falls back to entry 2 with map size 12, which gives 24 cells. The same seed and
    // entry at index 2 must give an equal map, so the index itself must not enter the generation.
    const auto last = map_generate_with(2, g, 7, 5);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->grid_cells, 24u);
    const auto direct = map_generate_with(2, g, 2, 5);
    EXPECT_EQ(*last, *direct);
    const auto first = map_generate_with(2, g, 0, 5);
    EXPECT_EQ(first->grid_cells, 16u);
}

// The fields that the map keeps, their sizes and the order of the river
// polylines (last point first).
TEST(Pipeline, OutputLayout) {
    const auto out = map_generate_with(4, generator_of({small_entry(16)}), 0, 99);
    ASSERT_TRUE(out.has_value());
    const TerrainOutput& t = *out;
    EXPECT_EQ(t.grid_cells, 32u);
    // Heights sit on the points, 33 per side for 32 cells, while the surface has four bytes per
    // cell.
    EXPECT_EQ(t.heights.size(), 33u * 33u);
    EXPECT_EQ(t.surface.size(), 32u * 32u * 4u);
    for (std::size_t i = 3; i < t.surface.size(); i += 4) ASSERT_EQ(t.surface[i], 0) << "top byte of cell " << i / 4;
    ASSERT_GE(t.river_paths.size(), 1u);
    // Holds while each ribbon fits one range; append_water_ranges splits a larger one into
    // several.
    EXPECT_EQ(t.water.river_ranges.size(), t.river_paths.size());
    for (const auto& p : t.river_paths) EXPECT_EQ(p.size(), 33u);
    // The main river ends where it started, at (0, -S/2).
    EXPECT_EQ(t.river_paths[0].back(), (MapPoint{0.0f, -16.0f}));
    // The paths run from last point to first, so the front is the far end. It may leave by the
    // opposite side or by either flank, which the three accepted points cover.
    const MapPoint far = t.river_paths[0].front();
    EXPECT_TRUE(far == (MapPoint{0.0f, 16.0f}) || far == (MapPoint{16.0f, 0.0f}) || far == (MapPoint{-16.0f, 0.0f}));

    const HeightField f = terrain_height_field(t);
    EXPECT_EQ(f.size, 33u);
    EXPECT_EQ(f.heights, t.heights);
}

// Fixed seeds and entries keep their bytes: in every build, with any number
// of threads. A change here changes every generated map.
TEST(Pipeline, RegressionDigests) {
    struct Case {
        std::int32_t map_size;
        std::uint32_t seed;
        Digests want;
    };
    const Case cases[] = {
        {16, 1, {0x7192C512, 0x453F8200, 0x6F37CDEF, 0xA49F1370}},
        {24, 20240601, {0x0CB5395F, 0xB878462A, 0x8B305306, 0xE9B0C346}},
        {32, 0xDEADBEEF, {0x694BC1F8, 0xD8A97889, 0x14788B9A, 0x60705FFE}},
    };
    for (const Case& c : cases) {
        const auto g = generator_of({small_entry(c.map_size)});
        // Thread count must not matter: a random draw made in scheduling order would give maps
        // that differ between machines.
        const auto one = map_generate_with(1, g, 0, c.seed);
        const auto eight = map_generate_with(8, g, 0, c.seed);
        const auto process = map_generate(g, 0, c.seed);  // HOLLENMARK_THREADS, else the processor count
        ASSERT_TRUE(one.has_value() && eight.has_value() && process.has_value());
        EXPECT_TRUE(*one == *eight) << "map " << c.map_size << " seed " << c.seed << " differs by thread count";
        EXPECT_TRUE(*one == *process) << "map " << c.map_size << " seed " << c.seed;
        EXPECT_EQ(digests_of(*one), c.want) << "map " << c.map_size << " seed " << c.seed << ": " << hex(digests_of(*one));
    }
}

TEST(Pipeline, FromAParsedResource) {
    const formats::TerrainSizeEntry e = small_entry(16);
    const auto bytes = testkit::make_resource("TerrainGenerator", 0, [&](testkit::CrsBuilder& b) {
        b.no_ref().str("Valleys").boolean(false).str("valleys").str("").str("").i32(1);
        // Word order is the contract with the parser: swapping two values would still parse but
        // make another entry. reserved_7 is zero here and is written to keep the words after it in
        // place.
        for (const std::int32_t w : {e.map_size, e.flat_count, e.flat_radius_min, e.flat_radius_max, e.hill_count,
                                     e.hill_radius_min, e.hill_radius_max, e.reserved_7, e.branch_river_count,
                                     e.lake_count_min, e.lake_count_max, e.lake_radius_min, e.lake_radius_max,
                                     e.lake_lobe_count, e.lake_lobe_radius_min, e.lake_lobe_radius_max, e.droplet_count}) {
            b.i32(w);
        }
    });
    const auto parsed = formats::parse_terrain_generator(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    const auto from_bytes = map_generate_with(3, *parsed, 0, 7);
    const auto from_record = map_generate_with(3, generator_of({e}), 0, 7);
    ASSERT_TRUE(from_bytes.has_value() && from_record.has_value());
    EXPECT_TRUE(*from_bytes == *from_record);
}

TEST(Pipeline, LogsTheGeneratedMap) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto lg = core::logger("hollenmark_sim::town::map");
    // The sink writes into the local stream log, so it has to be taken off again before the test
    // returns.
    lg->sinks().push_back(sink);
    const auto level = lg->level();
    lg->set_level(spdlog::level::info);  // whatever SPDLOG_LEVEL says
    // Index 3 is past the single entry; the log is expected to show the index asked for, 3, beside
    // the cells of the entry used, 2 × 4 = 8.
    const auto out = map_generate_with(1, generator_of({small_entry(4)}), 3, 42);
    // Restored before the assertions, since a failing ASSERT returns at once and would leave the
    // logger with a sink on a dead stream. pop_back removes the right sink because it was added
    // last.
    lg->set_level(level);
    lg->sinks().pop_back();
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(log.str().find("generated Valleys 3 seed 42 (8 cells) in "), std::string::npos) << log.str();
    // The elapsed time varies, so only its closing unit and the line end are checked.
    EXPECT_NE(log.str().find("s\n"), std::string::npos) << log.str();
}

// Odd but accepted entries: the smallest map, negative counts, radii at the
// limits, lobes wider than their lake. Each must generate without a fault.
TEST(Pipeline, OddEntriesGenerate) {
    struct Case {
        std::string name;
        void (*change)(formats::TerrainSizeEntry&);
    };
    const Case cases[] = {
        {"smallest map", [](formats::TerrainSizeEntry& e) { e.map_size = 1; }},
        {"two cells", [](formats::TerrainSizeEntry& e) { e.map_size = 2; }},
        {"negative counts",
         [](formats::TerrainSizeEntry& e) {
             // A negative count means none, so the stages have to skip their loops rather than
             // convert it to a large unsigned number.
             e.flat_count = e.hill_count = e.branch_river_count = e.lake_lobe_count = e.droplet_count = INT_MIN;
             e.lake_count_min = INT_MIN;
             e.lake_count_max = -1;
         }},
        {"lake count range past 31 bits", [](formats::TerrainSizeEntry& e) { e.lake_count_min = INT_MIN, e.lake_count_max = 64; }},
        {"radii at the limits",
         [](formats::TerrainSizeEntry& e) {
             // Hill and lobe pairs run from high to low here, which the check accepts. The lake
             // pair has to stay in order, or the entry would be refused.
             e.flat_radius_min = -1024, e.flat_radius_max = 1024;
             e.hill_radius_min = 1024, e.hill_radius_max = -1024;
             e.lake_radius_min = -1024, e.lake_radius_max = -1000;
             e.lake_lobe_radius_min = 1024, e.lake_lobe_radius_max = -1024;
         }},
        {"lobes wider than the lake", [](formats::TerrainSizeEntry& e) { e.lake_lobe_radius_min = 9, e.lake_lobe_radius_max = 12; }},
        {"large lake", [](formats::TerrainSizeEntry& e) { e.lake_radius_min = 60, e.lake_radius_max = 61; }},
    };
    for (const Case& c : cases) {
        formats::TerrainSizeEntry e = small_entry(12);
        c.change(e);
        const auto out = map_generate_with(2, generator_of({e}), 0, 3);
        ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().to_string();
        const std::uint64_t s = out->grid_cells;
        EXPECT_EQ(out->heights.size(), (s + 1) * (s + 1)) << c.name;
        EXPECT_EQ(out->surface.size(), s * s * 4) << c.name;
        // Odd entries still have one range per river: append_water_ranges adds one even for a
        // ribbon without vertices.
        EXPECT_EQ(out->water.river_ranges.size(), out->river_paths.size()) << c.name;
    }
}

}  // namespace
}  // namespace hm::terrain
