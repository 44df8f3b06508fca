/*
 * Parses raw material and value descriptions, derives keys from a template name, and does the
 * space arithmetic for stored goods. Both key functions share one replacement helper and differ
 * only in the word they insert. The two space functions treat overflow differently: goods_space
 * saturates its 32-bit product, while storage_fits compares an exact 64-bit sum.
 */
#include "hm/formats/economy/raw_material.hpp"

#include "hm/core/numeric.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::formats {

FormatResult<RawMaterialDescription> parse_raw_material_description(Bytes bytes) {
    return crs_parse_resource(bytes, "RawMaterialDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<RawMaterialDescription> {
                                  RawMaterialDescription d;
                                  HM_TRY(d.image, crs_read_reference(r));
                                  HM_TRY(d.string_table, crs_read_reference(r));
                                  HM_TRY(d.name, crs_read_string(r));
                                  HM_TRY(d.icon, crs_read_string(r));
                                  HM_TRY(d.word_1, crs_read_u32(r));
                                  HM_TRY(d.word_2, crs_read_u32(r));
                                  HM_TRY(d.storage_units, crs_read_i32(r));
                                  HM_TRY(d.cell_stride, crs_read_i32(r));
                                  HM_TRY(d.flags, crs_read_u32(r));
                                  HM_TRY(d.word_6, crs_read_f32(r));
                                  HM_TRY(d.word_7, crs_read_u32(r));
                                  HM_TRY(d.preferred, crs_read_bool(r));
                                  return d;
                              });
}

FormatResult<ValueDescription> parse_value_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ValueDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<ValueDescription> {
        ValueDescription d;
        // Here the icon comes before the string table and the name after it, unlike in the raw
        // material, so the two read sequences cannot be shared.
        HM_TRY(d.image, crs_read_reference(r));
        HM_TRY(d.icon, crs_read_string(r));
        HM_TRY(d.string_table, crs_read_reference(r));
        HM_TRY(d.name, crs_read_string(r));
        HM_TRY(d.value, crs_read_i32(r));
        HM_TRY(d.word_2, crs_read_u32(r));
        HM_TRY(d.word_3, crs_read_u32(r));
        return d;
    });
}

namespace {

// Replaces each ":resource" in the name: "wood:resource" with object "value" becomes "wood:value".
// A name without the marker comes back unchanged, and a longer word keeps its tail, so
// ":resources" becomes ":values".
std::string replace_resource_object(std::string_view template_name, std::string_view object) {
    constexpr std::string_view kResource = ":resource";
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = template_name.find(kResource, pos);
        if (at == std::string_view::npos) break;
        out.append(template_name.substr(pos, at - pos));
        out.push_back(':');
        out.append(object);
        // The search resumes behind the marker in the template, not in the output, so inserted
        // text is never searched again.
        pos = at + kResource.size();
    }
    out.append(template_name.substr(pos));
    return out;
}

}  // namespace

std::string raw_material_key(std::string_view template_name) {
    return replace_resource_object(template_name, "rawmaterial");
}

std::string value_key(std::string_view template_name) { return replace_resource_object(template_name, "value"); }

std::int32_t goods_space(std::int32_t count, std::int32_t storage_units) {
    return core::saturating_mul(count, storage_units);
}

bool storage_fits(std::int32_t n, std::int32_t storage_units, std::int32_t used, std::int32_t capacity) {
    // Exact in 64 bits: i32 x i32 + i32 cannot overflow there.
    const std::int64_t needed = static_cast<std::int64_t>(n) * storage_units + used;
    // An exact fit counts: 3 items of 4 units with 10 used need 22, which fits a capacity of 22
    // but not 21.
    return needed <= capacity;
}

}  // namespace hm::formats
