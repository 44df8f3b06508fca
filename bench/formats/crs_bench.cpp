// Reading compiled resources: a large nested resource through the whole chain.
#include <benchmark/benchmark.h>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace {

using namespace hm::formats;
using hm::testkit::CrsBuilder;

// 2,000 child blocks, each with numbers, strings, references and a nested list.
std::vector<std::uint8_t> large_resource() {
    // The order of writes here is the layout that body reads back: a count, then per child a block
    // with id, weight, name, two references and an inner block. A change on one side needs the
    // same change on the other.
    return hm::testkit::make_resource("BenchDescription", 1, [](CrsBuilder& b) {
        b.i32(2000);
        for (int i = 0; i < 2000; ++i) {
            b.block(1, [&](CrsBuilder& c) {
                c.u32(static_cast<std::uint32_t>(i)).f32(1.5f * i).str("Game/Template/Building_" + std::to_string(i));
                // One reference present and one absent, so both forms are read for each child.
                c.ref("Game/Model/House.rsc:resource").no_ref();
                c.block(0, [](CrsBuilder& d) {
                    // The inner list has its own count in front: 8, then the words 0 to 7.
                    d.i32(8);
                    for (int k = 0; k < 8; ++k) d.u32(static_cast<std::uint32_t>(k));
                });
            });
        }
    });
}

struct Child {
    std::uint32_t id;
    float weight;
    std::string name;
    CrsReference a, b;
    std::vector<std::uint32_t> words;
};

// Reads the count first, then that many child blocks, each through a nested callback that gets the
// reader for its block.
FormatResult<std::vector<Child>> body(CrsReader& r, std::uint32_t) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, [](CrsReader& c) {
        // The return type is written out so that the plain Child at the end converts to a
        // FormatResult.
        return crs_read_block(c, [](CrsReader& x, std::uint32_t) -> FormatResult<Child> {
            Child ch;
            // Fields are read in stream order, as nothing in the calls names a field.
            HM_TRY(ch.id, crs_read_u32(x));
            HM_TRY(ch.weight, crs_read_f32(x));
            HM_TRY(ch.name, crs_read_string(x));
            HM_TRY(ch.a, crs_read_reference(x));
            HM_TRY(ch.b, crs_read_reference(x));
            HM_TRY(ch.words, crs_read_block(x, [](CrsReader& y, std::uint32_t) -> FormatResult<std::vector<std::uint32_t>> {
                HM_TRY(const std::uint32_t k, crs_read_count(y));
                return crs_collect_u32s(y, k);
            }));
            return ch;
        });
    });
}

void BM_ParseLargeNestedResource(benchmark::State& state) {
    const auto bytes = large_resource();
    for (auto _ : state) {
        auto rec = crs_parse_resource(bytes, "BenchDescription", body);
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseLargeNestedResource);

}  // namespace
