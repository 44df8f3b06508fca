// Vectors and 4×4 matrices for drawing: 32-bit floats, matrices column-major
// and applied to column vectors. Display only: nothing computed here decides
// the town.
#pragma once

#include <array>
#include <cmath>

namespace hm::gfx {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    // Exact comparison, component by component: rounding differences make vectors unequal, and a
    // NaN never equals itself.
    bool operator==(const Vec3&) const = default;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vec4&) const = default;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x × y gives +z, (1,0,0) with (0,1,0) yielding (0,0,1), and swapping the arguments
// flips the sign.
constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Zero for a zero vector, so check before dividing by it.
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }

constexpr Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vec4 operator-(Vec4 a) { return {-a.x, -a.y, -a.z, -a.w}; }

struct Mat4 {
    // A default Mat4 is all zeros, not the identity.
    std::array<float, 16> m{};  // m[column × 4 + row]

    static constexpr Mat4 identity() {
        Mat4 r;
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
    constexpr Vec4 col(int c) const { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]}; }
    constexpr void set_col(int c, Vec4 v) {
        m[c * 4] = v.x;
        m[c * 4 + 1] = v.y;
        m[c * 4 + 2] = v.z;
        m[c * 4 + 3] = v.w;
    }
    // Row comes first, although storage is by column: at(1, 3) reads m[13], the y translation.
    constexpr float at(int row, int c) const { return m[c * 4 + row]; }
    bool operator==(const Mat4&) const = default;
};

// With translation (5,0,0) in column 3, the point (1,2,3,1) becomes (6,2,3,1); w = 0 leaves a
// direction unmoved.
constexpr Vec4 operator*(const Mat4& a, Vec4 v) {
    return a.col(0) * v.x + a.col(1) * v.y + a.col(2) * v.z + a.col(3) * v.w;
}
// The product applies b first, then a. It is built in r, so m = m * n works.
constexpr Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) r.set_col(c, a * b.col(c));
    return r;
}

}  // namespace hm::gfx
