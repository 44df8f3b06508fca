/*
 * Reads the build, destroy and clear-area resource bodies, and holds two small rules that work on
 * the results. Parsing follows the stored field order inside crs_parse_resource; the rules then
 * take a filled description and compute the next demolition stage or test a template path against
 * the filter.
 */
#include "hm/formats/economy/site.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

FormatResult<BuildDescription> parse_build_description(Bytes bytes) {
    return crs_parse_resource(bytes, "BuildDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<BuildDescription> {
        BuildDescription d;
        HM_TRY(const std::uint32_t count, crs_read_count(r));
        HM_TRY(auto entries, crs_collect_word_references(r, count));
        d.materials.reserve(entries.size());
        // Repacks each word and reference pair in its stored order. The references are moved, so
        // entries must not be used after this loop.
        for (WordReference& e : entries) d.materials.push_back({e.word, std::move(e.reference)});
        HM_TRY(d.work, crs_read_u32(r));
        HM_TRY(d.build_multiple, crs_read_bool(r));
        return d;
    });
}

FormatResult<DestroyDescription> parse_destroy_description(Bytes bytes) {
    return crs_parse_resource(bytes, "DestroyDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<DestroyDescription> {
                                  DestroyDescription d;
                                  HM_TRY(d.replacement, crs_read_reference(r));
                                  HM_TRY(d.demolition_model, crs_read_i32(r));
                                  HM_TRY(d.demolition_value, crs_read_i32(r));
                                  HM_TRY(d.lowest_stage, crs_read_i32(r));
                                  return d;
                              });
}

FormatResult<ClearAreaDescription> parse_clear_area_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ClearAreaDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<ClearAreaDescription> {
                                  ClearAreaDescription d;
                                  HM_TRY(d.filter, crs_read_reference(r));
                                  // Six flags of the same type follow each other, so a wrong order
                                  // here would go unnoticed by the parser.
                                  HM_TRY(d.clear_resources, crs_read_bool(r));
                                  HM_TRY(d.clear_cells, crs_read_bool(r));
                                  HM_TRY(d.clear_piles, crs_read_bool(r));
                                  HM_TRY(d.keep_priority, crs_read_bool(r));
                                  HM_TRY(d.seed_area, crs_read_bool(r));
                                  HM_TRY(d.remove_standing, crs_read_bool(r));
                                  HM_TRY(d.clear_parameter, crs_read_u32(r));
                                  return d;
                              });
}

std::int32_t demolition_stage_step(const DestroyDescription& d, std::int32_t stage) {
    const std::int32_t lowered = core::saturating_sub(stage, std::int32_t{1});
    // One stage down, but never below lowest_stage or 0. With a lowest_stage of 2, stage 5 gives 4
    // and stage 2 stays at 2; a stage already below the floor is raised to it. The saturating step
    // keeps the smallest stage value from wrapping round.
    return std::max({d.lowest_stage, lowered, std::int32_t{0}});
}

bool clear_area_accepts(const ClearAreaDescription& d, std::string_view template_path) {
    // A missing filter accepts every path, and the test for it must come first because the
    // comparison dereferences the filter.
    return !d.filter || same_resource_path(*d.filter, template_path);
}

}  // namespace hm::formats
