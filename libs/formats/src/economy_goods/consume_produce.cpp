/*
 * Reads a production description and turns its work time into microseconds. The parser hands each
 * recipe to read_recipe, which in turn collects that recipe's inputs, so the lists nest two deep
 * and each is preceded by its own count. A read that fails at either depth ends the whole parse
 * with an error.
 */
#include "hm/formats/economy/consume_produce.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

namespace {

// Fields are read in stored order with no offsets, so the output can be found only after exactly
// the counted number of inputs has been consumed.
FormatResult<Recipe> read_recipe(CrsReader& r) {
    Recipe recipe;
    HM_TRY(const std::uint32_t inputs, crs_read_count(r));
    HM_TRY(recipe.inputs, crs_collect(r, inputs, [](CrsReader& c) -> FormatResult<RecipeInput> {
               RecipeInput in;
               HM_TRY(in.good, crs_read_reference(c));
               HM_TRY(in.amount, crs_read_u32(c));
               return in;
           }));
    HM_TRY(recipe.output, crs_read_reference(r));
    HM_TRY(recipe.output_amount, crs_read_u32(r));
    HM_TRY(recipe.name, crs_read_string(r));
    return recipe;
}

}  // namespace

FormatResult<ConsumeProduceDescription> parse_consume_produce_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ConsumeProduceDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<ConsumeProduceDescription> {
                                  ConsumeProduceDescription d;
                                  HM_TRY(d.string_table, crs_read_reference(r));
                                  HM_TRY(const std::uint32_t count, crs_read_count(r));
                                  HM_TRY(d.recipes, crs_collect(r, count, read_recipe));
                                  HM_TRY(d.cycle_cost, crs_read_i32(r));
                                  // The plain words are read even though nothing here interprets
                                  // them, because work_seconds and cycle_length lie behind them.
                                  HM_TRY(d.word_2, crs_read_u32(r));
                                  HM_TRY(d.word_3, crs_read_u32(r));
                                  HM_TRY(d.word_4, crs_read_u32(r));
                                  HM_TRY(d.work_seconds, crs_read_f32(r));
                                  HM_TRY(d.cycle_length, crs_read_i32(r));
                                  HM_TRY(d.word_7, crs_read_u32(r));
                                  return d;
                              });
}

std::int64_t work_action_micros(const ConsumeProduceDescription& d) { return seconds_to_micros(d.work_seconds); }

}  // namespace hm::formats
