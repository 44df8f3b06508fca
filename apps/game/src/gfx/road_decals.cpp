// Road, site and circle decals: four vertices per cell at its grid corners,
// a diffuse coordinate and a border-atlas coordinate each, so that a decal's
// edges and corners fade where its neighbours end.
#include "hm/app/gfx/road_decals.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "hm/core/crt.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::app {

namespace {

// The 47 masks that a rule with "a corner needs both its edges" can give,
// ordered by their count of set bits and then by value; their position is
// their tile in the border atlas.
constexpr std::array<std::uint8_t, 46> kTileMasks = {
    0,   1,   2,   4,   8,   3,   5,   6,   9,   10,  12,  7,   11,  13,  14,  21,  38,  73,  138, 15,  23,  29,  39,
    46,  75,  77,  139, 142, 31,  47,  55,  79,  93,  143, 174, 203, 63,  95,  111, 159, 175, 207, 127, 191, 223, 239};

// Inverts the list above, from mask to tile number. A mask that is not listed keeps kNoTile; that
// includes 255, the fully surrounded cell, which corner_tiles handles before the lookup.
constexpr std::array<std::uint8_t, 256> make_tile_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& t : table) t = kNoTile;
    for (std::size_t i = 0; i < kTileMasks.size(); ++i) table[kTileMasks[i]] = static_cast<std::uint8_t>(i);
    return table;
}
constexpr std::array<std::uint8_t, 256> kTileTable = make_tile_table();

// Builds the mask of the neighbours that belong to the same decal: edges in the low four bits,
// corners in the high four. part is also called for cells outside the grid, such as x = -1, so it
// must do its own bounds check.
template <class Part>
std::uint8_t neighbour_mask(std::int64_t x, std::int64_t y, const Part& part) {
    const bool w = part(x - 1, y), e = part(x + 1, y), s = part(x, y - 1), n = part(x, y + 1);
    std::uint8_t m = 0;
    if (w) m |= 1;
    if (e) m |= 2;
    if (s) m |= 4;
    if (n) m |= 8;
    // A corner counts only if both edges next to it are present. West and south with the cell
    // between them give 1 + 4 + 16 = 21; without that cell the mask is 5. This rule keeps the
    // result to the listed masks and 255.
    if (w && s && part(x - 1, y - 1)) m |= 16;
    if (e && s && part(x + 1, y - 1)) m |= 32;
    if (w && n && part(x - 1, y + 1)) m |= 64;
    if (e && n && part(x + 1, y + 1)) m |= 128;
    return m;
}

// Atlas coordinates of the cell's corners in the order (x, y), (x+1, y),
// (x+1, y+1), (x, y+1).
using CornerTiles = std::array<std::array<std::int16_t, 2>, 4>;

// Turns a mask into atlas coordinates. Tiles are 512 units wide, eight to a row, and the quad
// covers the middle 256 units. Mask 21 is tile 15, column 7 of row 1, so u runs from 3712 to 3968
// and v from 640 to 896.
CornerTiles corner_tiles(std::uint8_t mask) {
    // With all eight neighbours present the four corners share one point, so the border value is
    // constant over the cell and nothing fades.
    if (mask == 255) {
        const std::array<std::int16_t, 2> full{kFullTileU, kFullTileV};
        return {full, full, full, full};
    }
    const std::uint8_t t = kTileTable[mask];
    if (t == kNoTile) return {};
    const auto u0 = static_cast<std::int16_t>((t & 7) * 512 + 128);
    const auto v0 = static_cast<std::int16_t>((t >> 3) * 512 + 128);
    const auto u1 = static_cast<std::int16_t>(u0 + 256);
    const auto v1 = static_cast<std::int16_t>(v0 + 256);
    return {{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
}

// The corner order that CornerTiles and append_cell_indices rely on; changing it here alone would
// twist the quads.
constexpr std::array<std::array<std::int32_t, 2>, 4> kCorners = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// Truncation to 32 bits that saturates above and maps NaN to 0, then the low
// 16 bits: the GPU reads the diffuse coordinates as wrapping 16-bit values.
std::int16_t low16(double value) {
    std::int32_t i = 0;
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(value)) {
        i = 0;
    } else if (value >= 2147483648.0) {
        i = std::numeric_limits<std::int32_t>::max();
    } else if (value <= -2147483648.0) {
        i = std::numeric_limits<std::int32_t>::min();
    } else {
        i = static_cast<std::int32_t>(value);
    }
    // Keeps the value modulo 65536: 70000.9 truncates to 70000 and comes out as 4464, and -1.5
    // becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(i) & 0xFFFFu));
}

// Maps -1..1 to 0..255 by truncation: -1 gives 0, 0 gives 127 and 1 gives 255.
std::uint8_t normal_byte(float c) {
    const float b = (c + 1.0f) * 127.5f;
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(b > 0.0f)) return 0;
    if (b >= 255.0f) return 255;
    return static_cast<std::uint8_t>(b);
}

// Appends whole vertices only. The callers get the next vertex number by dividing the byte count
// by kDecalVertexBytes, so nothing else may be added to these bytes.
void append_vertex(DecalGeometry& mesh, const DecalVertex& v) {
    const auto bytes = decal_vertex_bytes(v);
    mesh.vertex_bytes.insert(mesh.vertex_bytes.end(), bytes.begin(), bytes.end());
}

// Four corners are already appended from vertex b on; the diagonal follows
// the terrain's own checkerboard split so the decal lies on its triangles.
void append_cell_indices(DecalGeometry& mesh, std::uint16_t b, std::int64_t x, std::int64_t y) {
    const auto at = [b](int k) { return static_cast<std::uint16_t>(b + k); };
    // An odd x + y splits the cell from corner 0 to corner 2, an even one from corner 1 to corner
    // 3. Cell (2, 3) is odd and takes the first form. The winding is the same in both.
    if (((x + y) & 1) != 0) {
        mesh.indices.insert(mesh.indices.end(), {at(0), at(2), at(1), at(0), at(3), at(2)});
    } else {
        mesh.indices.insert(mesh.indices.end(), {at(0), at(3), at(1), at(1), at(3), at(2)});
    }
}

// A field with size samples per side has size - 1 cells, which is also its last valid sample
// index; an empty field gives 0, not -1.
std::int32_t field_n(const terrain::HeightField& heights) {
    return heights.size == 0 ? 0 : static_cast<std::int32_t>(heights.size) - 1;
}

}  // namespace

// Gives the border tile of a mask. For 255 the answer is kNoTile, because a fully surrounded cell
// uses the full tile coordinates instead of a border tile.
std::uint8_t decal_tile_of_mask(std::uint8_t mask) {
    return mask == 255 ? kNoTile : kTileTable[mask];
}

// Makes the vertex at height sample (hx, hy), with positions counted from the middle of the field.
// For n = 256 and hx = 64, x is -64 and u is 4096, as the whole field spans 16384 units. The
// border coordinates are left for the caller to fill in.
DecalVertex decal_vertex_at(const terrain::HeightField& heights, std::int32_t n, std::int32_t hx, std::int32_t hy,
                            std::uint8_t alpha) {
    DecalVertex v;
    v.x = static_cast<std::int16_t>(hx - n / 2);
    v.y = static_cast<std::int16_t>(hy - n / 2);
    // Only the height lookup is clamped. A vertex beyond the field keeps its own position and
    // takes the height and normal of the nearest edge sample.
    const std::int64_t cx = std::clamp<std::int64_t>(hx, 0, n);
    const std::int64_t cy = std::clamp<std::int64_t>(hy, 0, n);
    if (!heights.heights.empty()) {
        v.height = terrain::height_at(heights, cx, cy);
        const core::Vec3 normal = terrain::height_normal_at(heights, cx, cy);
        v.normal = {normal_byte(normal.x), normal_byte(normal.y), normal_byte(normal.z)};
    }
    v.alpha = alpha;
    // Avoids a division by zero for a field without cells.
    const float fn = n == 0 ? 1.0f : static_cast<float>(n);
    v.u = low16(static_cast<double>(static_cast<float>(hx) / fn * 16384.0f));
    v.v = low16(static_cast<double>(static_cast<float>(hy) / fn * 16384.0f));
    return v;
}

// Packs a vertex as eight 16-bit words, low byte first on any host, then three normal bytes and a
// zero that fills it up to 20. decal_vertex_from_bytes reads the same order, so the two must
// change together.
std::array<std::uint8_t, kDecalVertexBytes> decal_vertex_bytes(const DecalVertex& v) {
    std::array<std::uint8_t, kDecalVertexBytes> out{};
    const std::array<std::int16_t, 8> words = {v.x, v.y, v.height, v.alpha, v.u, v.v, v.tile_u, v.tile_v};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto w = static_cast<std::uint16_t>(words[i]);
        out[i * 2] = static_cast<std::uint8_t>(w & 0xFF);
        out[i * 2 + 1] = static_cast<std::uint8_t>(w >> 8);
    }
    out[16] = v.normal[0];
    out[17] = v.normal[1];
    out[18] = v.normal[2];
    out[19] = 0;
    return out;
}

// Reverses decal_vertex_bytes; the caller must supply a complete vertex. The filler byte is
// ignored.
DecalVertex decal_vertex_from_bytes(const std::uint8_t* bytes) {
    const auto word = [bytes](std::size_t i) {
        // The step through an unsigned 16-bit value restores the sign: bytes FF FF give -1, not
        // 65535.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8)));
    };
    DecalVertex v;
    v.x = word(0);
    v.y = word(1);
    v.height = word(2);
    v.alpha = word(3);
    v.u = word(4);
    v.v = word(5);
    v.tile_u = word(6);
    v.tile_v = word(7);
    v.normal = {bytes[16], bytes[17], bytes[18]};
    return v;
}

// Cuts the road grid into square chunks and makes one mesh per material in each. A cell is two
// bytes, material then alpha. The result is indexed by chunk, row by row, and then by material
// number.
std::vector<std::vector<DecalGeometry>> build_road_meshes(const RoadGrid& roads, const terrain::HeightField& heights,
                                                      std::size_t material_count) {
    std::vector<std::vector<DecalGeometry>> chunks;
    const std::int64_t w = roads.width;
    // A grid without cells, or with fewer bytes than its width calls for, gives no chunks; the
    // reads below depend on this check.
    if (w == 0 || roads.cells.size() < static_cast<std::size_t>(w * w) * 2) return chunks;
    const std::int32_t n = field_n(heights);
    // The offset centres the road grid on the height field: 256 field cells and 200 road cells
    // give 28. It is negative when the road grid is the larger one, and decal_vertex_at copes with
    // samples outside the field.
    const std::int32_t o = (n - static_cast<std::int32_t>(w)) >> 1;
    const auto material_at = [&](std::int64_t x, std::int64_t y) {
        return roads.cells[static_cast<std::size_t>((y * w + x) * 2)];
    };
    // Any road counts as a neighbour, whatever its material, and the whole grid is searched. So
    // roads do not fade where two materials meet or at the seam between chunks.
    const auto part = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < w && material_at(x, y) != kNoRoad;
    };
    for (std::int64_t cy0 = 0; cy0 < w; cy0 += kRoadChunkCells) {
        for (std::int64_t cx0 = 0; cx0 < w; cx0 += kRoadChunkCells) {
            std::vector<DecalGeometry> meshes(material_count);
            const std::int64_t cy1 = std::min<std::int64_t>(cy0 + kRoadChunkCells, w);
            const std::int64_t cx1 = std::min<std::int64_t>(cx0 + kRoadChunkCells, w);
            for (std::int64_t y = cy0; y < cy1; ++y) {
                for (std::int64_t x = cx0; x < cx1; ++x) {
                    const std::uint8_t material = material_at(x, y);
                    // Cells with a material number outside the list are not drawn, though they
                    // still count as neighbours.
                    if (material == kNoRoad || material >= material_count) continue;
                    const std::uint8_t alpha = roads.cells[static_cast<std::size_t>((y * w + x) * 2 + 1)];
                    const CornerTiles tiles = corner_tiles(neighbour_mask(x, y, part));
                    DecalGeometry& mesh = meshes[material];
                    // Vertex numbers are 16-bit, so a mesh can hold at most 16384 cells of four
                    // vertices. A chunk must therefore not exceed 128 cells per side.
                    const auto b = static_cast<std::uint16_t>(mesh.vertex_bytes.size() / kDecalVertexBytes);
                    for (std::size_t c = 0; c < 4; ++c) {
                        DecalVertex v = decal_vertex_at(heights, n, static_cast<std::int32_t>(x) + kCorners[c][0] + o,
                                                        static_cast<std::int32_t>(y) + kCorners[c][1] + o, alpha);
                        v.tile_u = tiles[c][0];
                        v.tile_v = tiles[c][1];
                        append_vertex(mesh, v);
                    }
                    append_cell_indices(mesh, b, x, y);
                }
            }
            // Pushed even when all its meshes are empty, so that a chunk's place in the result
            // follows from its position in the grid.
            chunks.push_back(std::move(meshes));
        }
    }
    return chunks;
}

// Turns the meshes into scene decals, ordered by chunk and then by material. The meshes are
// temporary, so their vertex bytes can be moved out; the cache is passed to every call.
std::vector<Decal> build_road_decal_mesh(const formats::ResourceIndex& index, const RoadGrid& roads,
                                         const terrain::HeightField& heights,
                                         const std::vector<std::optional<std::string>>& materials, DecalCache& cache) {
    std::vector<Decal> decals;
    for (auto& chunk : build_road_meshes(roads, heights, materials.size())) {
        for (std::size_t m = 0; m < chunk.size(); ++m) {
            // A material slot may have no name, and build_scene_decals may return nothing. Either
            // way that mesh is left out and the rest go on.
            if (!materials[m]) continue;
            if (auto d = build_scene_decals(index, *materials[m], std::move(chunk[m].vertex_bytes), chunk[m].indices,
                                            cache)) {
                decals.push_back(std::move(*d));
            }
        }
    }
    return decals;
}

// Builds the quads of a rectangle of cells, both end cells included, optionally cut down to a
// ring. Tiled rectangles get fading borders and a texture tied to the grid; the others stretch one
// image, rotated about its middle, over the rectangle.
std::vector<DecalGeometry> build_road_decal_quads(const DecalRect& rect, const terrain::HeightField& heights,
                                              std::int32_t n, std::int32_t o) {
    std::vector<DecalGeometry> meshes;
    // Widened to 64 bits so that the sizes, sums and loop counters below cannot overflow with
    // extreme 32-bit cells.
    const std::int64_t x0 = rect.min_cell[0], y0 = rect.min_cell[1];
    const std::int64_t x1 = rect.max_cell[0], y1 = rect.max_cell[1];
    if (x1 < x0 || y1 < y0) return meshes;
    const float theta = rect.rotation * std::numbers::pi_v<float> / 180.0f;
    const double s = core::crt_sinf(theta);
    const double c = core::crt_cosf(theta);
    // Without a given centre the midpoint is used, rounded down: cells 3 to 6 give 4.
    const std::int64_t cx = rect.centre ? (*rect.centre)[0] : (x0 + x1) >> 1;
    const std::int64_t cy = rect.centre ? (*rect.centre)[1] : (y0 + y1) >> 1;
    const std::int64_t inner2 = static_cast<std::int64_t>(rect.inner_radius) * rect.inner_radius;
    const std::int64_t outer2 = static_cast<std::int64_t>(rect.outer_radius) * rect.outer_radius;
    const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    const double width = static_cast<double>(x1 - x0 + 1);
    const double height = static_cast<double>(y1 - y0 + 1);
    // Starts out as full, so the first accepted cell opens the first mesh. If the ring rejects all
    // cells, the result is empty and holds no blank mesh.
    std::size_t cells_in_mesh = kMaxDecalMeshCells;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            if (rect.annulus) {
                // Cells beyond the outer radius on one axis are out, and the
                // squares below cannot overflow.
                if (x - cx > rect.outer_radius || cx - x > rect.outer_radius || y - cy > rect.outer_radius ||
                    cy - y > rect.outer_radius)
                    continue;
                const std::int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Compares squared distances, with both radii included. With radii 2 and 4 the
                // limits are 4 and 16: a cell 2 and 3 away has 13 and stays, one 3 and 3 away has
                // 18 and goes.
                if (d2 < inner2 || d2 > outer2) continue;
            }
            // A new mesh starts at the cell limit, because vertex numbers within a mesh are
            // 16-bit. kMaxDecalMeshCells must therefore not exceed 16384.
            if (cells_in_mesh == kMaxDecalMeshCells) {
                meshes.emplace_back();
                cells_in_mesh = 0;
            }
            DecalGeometry& mesh = meshes.back();
            // The neighbour test looks at the rectangle and not at the ring, so borders fade along
            // the rectangle's sides. An untiled decal takes the full tile everywhere.
            const CornerTiles tiles = rect.tiled ? corner_tiles(neighbour_mask(x, y, inside)) : corner_tiles(255);
            const auto b = static_cast<std::uint16_t>(mesh.vertex_bytes.size() / kDecalVertexBytes);
            for (std::size_t k = 0; k < 4; ++k) {
                const std::int64_t gx = x + kCorners[k][0];
                const std::int64_t gy = y + kCorners[k][1];
                DecalVertex v = decal_vertex_at(heights, n, static_cast<std::int32_t>(gx + o),
                                                static_cast<std::int32_t>(gy + o), rect.alpha);
                v.tile_u = tiles[k][0];
                v.tile_v = tiles[k][1];
                // Rotates the grid coordinates themselves, not a position inside the rectangle, so
                // the texture runs on without a break between adjoining decals of equal rotation.
                if (rect.tiled) {
                    const auto gxf = static_cast<double>(gx);
                    const auto gyf = static_cast<double>(gy);
                    v.u = low16(gxf * c - gyf * s);
                    v.v = low16(gxf * s + gyf * c);
                } else {
                    // Places the corner between -0.5 and 0.5 around the middle of the rectangle,
                    // with y flipped so that the lowest row gets the highest value. It is rotated
                    // there and then moved back by 0.5.
                    const double px = static_cast<double>(gx - x0) / width - 0.5;
                    const double py = (1.0 - static_cast<double>(gy - y0) / height) - 0.5;
                    const double qx = 0.5 + (px * c - py * s);
                    const double qy = 0.5 + (px * s + py * c);
                    const double scale = static_cast<double>(rect.uv_scale);
                    // Maps 0..1 to the range from uv_min to uv_max, divides by the scale and
                    // stores 4096 units per texture repeat. With a range of 0..1 and scale 1, a q
                    // of 0.25 gives 1024. A zero scale gives infinity or NaN, which low16 still
                    // turns into a defined value.
                    const auto tex = [&](std::size_t i, double q) {
                        const double lo = rect.uv_min[i];
                        return (lo + (static_cast<double>(rect.uv_max[i]) - lo) * q) / scale * 4096.0;
                    };
                    v.u = low16(tex(0, qx));
                    v.v = low16(tex(1, qy));
                }
                append_vertex(mesh, v);
            }
            append_cell_indices(mesh, b, x, y);
            ++cells_in_mesh;
        }
    }
    return meshes;
}

}  // namespace hm::app
