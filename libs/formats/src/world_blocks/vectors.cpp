// The fixed word runs of the world and entity body readers.
#include "hm/formats/world/vectors.hpp"

#include <type_traits>

namespace hm::formats {
namespace {

// Reads N consecutive words in stream order, as floats when T is float and as u32 otherwise. The
// choice is made at compile time, so the branch that doesn't fit T is never instantiated. The
// wrappers below only fix T and N: the box, for example, takes six floats, 24 bytes.
template <class T, std::size_t N>
FormatResult<std::array<T, N>> read_words(CrsReader& r) {
    std::array<T, N> out{};
    for (auto& v : out) {
        if constexpr (std::is_same_v<T, float>) {
            HM_TRY(v, r.read_f32());
        } else {
            HM_TRY(v, r.read_u32());
        }
    }
    return out;
}

}  // namespace

FormatResult<WordPair> crs_read_word_pair(CrsReader& r) { return read_words<std::uint32_t, 2>(r); }
FormatResult<Vec3f> crs_read_vec3_alt(CrsReader& r) { return read_words<float, 3>(r); }
FormatResult<Vec4f> crs_read_vec4(CrsReader& r) { return read_words<float, 4>(r); }
FormatResult<Vec5f> crs_read_vec5(CrsReader& r) { return read_words<float, 5>(r); }
FormatResult<Box6f> crs_read_box(CrsReader& r) { return read_words<float, 6>(r); }
FormatResult<Vec15f> crs_read_vec15(CrsReader& r) { return read_words<float, 15>(r); }

}  // namespace hm::formats
