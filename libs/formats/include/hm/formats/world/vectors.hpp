// Fixed runs of 4-byte words that the world and entity body readers take in
// one piece: word pairs, small float vectors, boxes and the 15-float table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

using WordPair = std::array<std::uint32_t, 2>;
using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Vec5f = std::array<float, 5>;
using Box6f = std::array<float, 6>;
using Vec15f = std::array<float, 15>;

// Each reads its words one by one; the first missing word gives Truncated at
// its own offset, wanting 4, and the words already taken stay consumed.
FormatResult<WordPair> crs_read_word_pair(CrsReader& r);
FormatResult<Vec3f> crs_read_vec3_alt(CrsReader& r);
FormatResult<Vec4f> crs_read_vec4(CrsReader& r);
FormatResult<Vec5f> crs_read_vec5(CrsReader& r);
FormatResult<Box6f> crs_read_box(CrsReader& r);
FormatResult<Vec15f> crs_read_vec15(CrsReader& r);

}  // namespace hm::formats
