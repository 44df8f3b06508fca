// Readers of the citizens' diseases and of crop blight, and the town's disease list.
#include "hm/formats/economy/disease.hpp"

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::formats {

FormatResult<Disease> parse_disease(Bytes bytes) {
    return crs_parse_resource(bytes, "Disease", [](CrsReader& r, std::uint32_t) -> FormatResult<Disease> {
        Disease d;
        // The reference comes before the label in the file.
        HM_TRY(d.linked_resource, crs_read_reference(r));
        HM_TRY(d.label, crs_read_string(r));
        HM_TRY(d.spread_period, crs_read_f32(r));
        HM_TRY(d.spread_chance, crs_read_f32(r));
        HM_TRY(d.spread_radius, crs_read_f32(r));
        // This word lies between the radius and the divisor, so it has to be consumed even though
        // nothing here uses it.
        HM_TRY(d.word_3, crs_read_u32(r));
        HM_TRY(d.outcome_divisor, crs_read_f32(r));
        return d;
    });
}

FormatResult<DiseaseDescription> parse_disease_description(Bytes bytes) {
    return crs_parse_resource(bytes, "DiseaseDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<DiseaseDescription> {
                                  DiseaseDescription d;
                                  // The months and the closing cell count are integers with six
                                  // floats between them, so a field moved or added here must keep
                                  // both its place and its type.
                                  HM_TRY(d.first_month, crs_read_i32(r));
                                  HM_TRY(d.last_month, crs_read_i32(r));
                                  HM_TRY(d.spread_years, crs_read_f32(r));
                                  HM_TRY(d.spread_years_alt, crs_read_f32(r));
                                  HM_TRY(d.spread_interval, crs_read_f32(r));
                                  HM_TRY(d.second_interval, crs_read_f32(r));
                                  HM_TRY(d.scatter_interval, crs_read_f32(r));
                                  HM_TRY(d.onset_duration, crs_read_f32(r));
                                  HM_TRY(d.scatter_cells, crs_read_i32(r));
                                  return d;
                              });
}

// Builds a list exactly as long as names, with entry i belonging to names[i]. If only the second
// of three names cannot be read, the result holds a disease at 0, an empty entry at 1 and a
// disease at 2. Such failures are logged, not returned, so callers must check an entry before
// using it.
std::vector<std::optional<Disease>> load_disease_list(const std::vector<std::string>& names,
                                                     const EconomyResourceReader& read) {
    std::vector<std::optional<Disease>> diseases;
    diseases.reserve(names.size());
    const auto& log = HM_LOGGER("hollenmark::formats::economy_people");
    for (const std::string& name : names) {
        // Saves name a disease by its index, so one that cannot be read keeps
        // its place as an empty entry rather than shifting every later one.
        const std::size_t index = diseases.size();
        // The empty optional goes in before the read or parse can fail, so both continue paths
        // below leave the right gap. The reference stays valid for this pass, as nothing else is
        // added until the next.
        auto& slot = diseases.emplace_back();
        const auto bytes = read(name);
        if (!bytes) {
            HM_LOG(log, warn, "disease {} ({}): missing; its index stays empty", index, name);
            continue;
        }
        auto disease = parse_disease(*bytes);
        if (!disease) {
            HM_LOG(log, warn, "disease {} ({}): {}; its index stays empty", index, name, disease.error().to_string());
            continue;
        }
        // Reached only after both the read and the parse succeeded; this is the one place an entry
        // gets a value.
        slot = std::move(*disease);
    }
    return diseases;
}

}  // namespace hm::formats
