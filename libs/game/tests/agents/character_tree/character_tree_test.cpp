// The character tree against its edge cases and against a brute-force search
// over the same characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "hm/game/agents/character_tree/character_tree.hpp"

namespace hm::game {
namespace {

bool in_level(std::int32_t node, std::int32_t level) {
    constexpr std::int32_t kOffset[] = {0, 1, 5, 21, 85, 341, 1365, 5461, 21845};
    return node >= kOffset[level] && node < kOffset[level + 1];
}

TEST(CharacterTree, FreedSlotIsReusedWithTheNextSequence) {
    CharacterTree tree = new_character_tree();
    EXPECT_EQ(character_tree_add(tree, CharacterKind::Citizen, 7, Vec3{1, 2, 0}, 0.5f), 0);
    character_tree_remove(tree, 0);
    EXPECT_EQ(tree.counts[0], 0);
    EXPECT_EQ(character_tree_add(tree, CharacterKind::Animal, 9, Vec3{1, 2, 0}, 0.5f), 0);
    EXPECT_EQ(tree.slots[0].sequence, 2u);
    EXPECT_EQ(tree.slots[0].kind, CharacterKind::Animal);
    EXPECT_TRUE(tree.free_list.empty());
}

// Against the bit-by-bit spread the node numbers were first made with, on
// every 16-bit value and on values with high bits that must be dropped.
TEST(CharacterTree, SpreadBitsEqualsTheBitByBitSpread) {
    const auto by_bits = [](std::uint32_t v) {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < 16; ++b) r |= ((v >> b) & 1u) << (2 * b);
        return r;
    };
    for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) ASSERT_EQ(character_tree_spread_bits(v), by_bits(v)) << v;
    for (const std::uint32_t v : {0x10000u, 0xABCD1234u, 0xFFFFFFFFu})
        EXPECT_EQ(character_tree_spread_bits(v), by_bits(v)) << v;
}

TEST(CharacterTree, RadiusChoosesTheLevel) {
    struct Case {
        float radius;
        std::int32_t level;
    };
    for (const Case c : {Case{0.5f, 7}, Case{20.0f, 6}, Case{3000.0f, 0}}) {
        SCOPED_TRACE(c.radius);
        EXPECT_TRUE(in_level(character_tree_node_for(Vec3{10, -20, 0}, c.radius), c.level));
    }
    // Outside the square: the border cell; not-a-number: column and row 0.
    EXPECT_EQ(character_tree_node_for(Vec3{5000, 5000, 0}, 0.5f), 21844);
    EXPECT_EQ(character_tree_node_for(Vec3{NAN, 3, 0}, 0.5f), character_tree_node_for(Vec3{-1023.5f, 3, 0}, 0.5f));
}

// The node choice as first written: the level from `ilogb` of 2048 over the
// box's size, the column and row through two divisions.
std::int32_t reference_node_for(Vec3 position, float radius) {
    const float x0 = position.x - radius;
    const float x1 = position.x + radius;
    const float y0 = position.y - radius;
    const float y1 = position.y + radius;
    const float ex = (x1 - x0) * 0.5f;
    const float ey = (y1 - y0) * 0.5f;
    const float e = (std::isnan(ey) || ex > ey) ? ex : ey;
    const float ratio = 2048.0f / (e + 0.001f);
    std::int32_t level = 0;
    if (ratio >= 1.0f) level = std::isinf(ratio) ? 7 : std::min(std::ilogb(ratio), 7);
    const float cx = (x0 + x1) * 0.5f;
    const float cy = (y0 + y1) * 0.5f;
    const float cells = static_cast<float>(1 << level);
    const float factor = 1.0f / (2048.0f / cells);
    const std::int32_t last = (1 << level) - 1;
    const auto index = [&](float c) {
        const float v = (c + 1024.0f) * factor;
        std::int32_t i = 0;
        if (std::isnan(v)) i = 0;
        else if (v <= -2147483648.0f) i = std::numeric_limits<std::int32_t>::min();
        else if (v >= 2147483648.0f) i = std::numeric_limits<std::int32_t>::max();
        else i = static_cast<std::int32_t>(v);
        return std::clamp(i, 0, last);
    };
    const std::uint32_t morton = character_tree_spread_bits(static_cast<std::uint32_t>(index(cx))) |
                                 (character_tree_spread_bits(static_cast<std::uint32_t>(index(cy))) << 1);
    constexpr std::int32_t kOffset[] = {0, 1, 5, 21, 85, 341, 1365, 5461};
    return kOffset[level] + static_cast<std::int32_t>(morton);
}

// Positions on and beside the node borders of every level, the tree's edges
// and far beyond, not-a-number and infinite coordinates, against radii on both
// sides of the deepest level's limit (a half side of 16 less the 0.001 the
// size adds), negative, zero, huge and not-a-number radii.
TEST(CharacterTree, NodeForEqualsTheDividingNodeChoice) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> coords{0.0f, -0.0f, 1024.0f, -1024.0f, 1023.9999f, -1023.9999f, 1100.0f, -5000.0f, 3e38f,
                              -3e38f, inf, -inf, NAN};
    for (std::int32_t level = 1; level < 8; ++level) {
        const float side = 2048.0f / static_cast<float>(1 << level);
        for (float b = -1024.0f; b <= 1024.0f; b += side) {
            coords.push_back(b);
            coords.push_back(std::nextafter(b, -inf));
            coords.push_back(std::nextafter(b, inf));
            coords.push_back(b + 0.25f);
            coords.push_back(b - 0.3f);
        }
    }
    std::vector<float> radii{0.0f, -0.0f, 1e-30f, 0.0005f, -0.0005f, -0.001f, 0.3f, 0.5f, 1.0f, 7.5f, 15.0f,
                             15.999f, 16.0f, 16.5f, 20.0f, 31.9f, 100.0f, 1000.0f, 1024.0f, 2047.0f, 3000.0f,
                             -1.0f, -20.0f, 1e30f, inf, -inf, NAN};
    // The last representable radii below and above the deepest level's limit.
    for (float r = 15.9985f; r < 16.0015f; r = std::nextafter(r, inf)) radii.push_back(r);
    std::mt19937 gen(5702u);
    std::uniform_real_distribution<float> pos(-1100.0f, 1100.0f);
    std::uniform_real_distribution<float> rad(0.0f, 40.0f);
    std::size_t checked = 0;
    const auto check = [&](Vec3 p, float r) {
        ASSERT_EQ(character_tree_node_for(p, r), reference_node_for(p, r)) << p.x << ", " << p.y << " r " << r;
        ++checked;
    };
    for (std::size_t i = 0; i < coords.size(); ++i) {
        for (const float r : {0.0f, 0.5f, 16.0f, 20.0f, 3000.0f, NAN}) {
            check(Vec3{coords[i], coords[(i * 7 + 3) % coords.size()], 0}, r);
            check(Vec3{coords[(i * 5 + 1) % coords.size()], coords[i], 0}, r);
        }
    }
    for (const float r : radii) {
        // Near the centre the box's size is the radius almost to the bit.
        for (const float c : {0.0f, 0.1f, -1.5f, 3.0f}) check(Vec3{c, -c, 0}, r);
        for (int k = 0; k < 40; ++k) check(Vec3{pos(gen), pos(gen), 0}, r);
    }
    for (int k = 0; k < 200000; ++k) check(Vec3{pos(gen), pos(gen), pos(gen)}, k % 4 == 0 ? rad(gen) : 0.5f);
    EXPECT_GT(checked, 200000u);
}

TEST(CharacterTree, RemovingTheOnlySlotOfANodeEmptiesItAndItsAncestorsCount) {
    CharacterTree tree = new_character_tree();
    character_tree_add(tree, CharacterKind::Citizen, 0, Vec3{100, 100, 0}, 0.5f);
    const std::int32_t other = character_tree_add(tree, CharacterKind::Citizen, 1, Vec3{-300, 40, 0}, 0.5f);
    const std::int32_t node = tree.slots[static_cast<std::size_t>(other)].node;
    character_tree_remove(tree, other);
    EXPECT_EQ(tree.heads[static_cast<std::size_t>(node)], -1);
    for (std::int32_t n = node; n > 0; n = (n - 1) / 4) EXPECT_EQ(tree.counts[static_cast<std::size_t>(n)], 0) << n;
    EXPECT_EQ(tree.counts[0], 1);
    // Out of range and free slots are ignored.
    character_tree_remove(tree, other);
    character_tree_move(tree, 99, Vec3{}, 1.0f);
    EXPECT_EQ(tree.free_list.size(), 1u);
}

// A character standing still keeps its node only while its radius stays:
// grown or shrunk in place, it moves to the node of its new size.
TEST(CharacterTree, ARadiusChangedInPlaceMovesTheSlot) {
    CharacterTree tree = new_character_tree();
    const Vec3 at{10.25f, -20.5f, 3.0f};
    const std::int32_t slot = character_tree_add(tree, CharacterKind::Citizen, 0, at, 0.5f);
    for (const float radius : {0.5f, 300.0f, 300.0f, 20.0f, 0.5f, 2000.0f, 0.25f}) {
        character_tree_move(tree, slot, at, radius);
        const std::int32_t node = tree.slots[static_cast<std::size_t>(slot)].node;
        EXPECT_EQ(node, character_tree_node_for(at, radius)) << radius;
        EXPECT_EQ(tree.heads[static_cast<std::size_t>(node)], slot) << radius;
        for (std::int32_t n = node; n > 0; n = (n - 1) / 4)
            EXPECT_EQ(tree.counts[static_cast<std::size_t>(n)], 1) << radius << " node " << n;
        EXPECT_EQ(std::count(tree.counts.begin(), tree.counts.end(), 1),
                  std::count_if(tree.counts.begin(), tree.counts.end(), [](std::int32_t c) { return c != 0; }));
    }
}

TEST(CharacterTree, TheEarlierOfTwoTouchingCharactersGoingTheSameWayWaits) {
    struct Case {
        float apart;
        Vec3 second_heading;
        bool first_blocked;
    };
    const Case cases[] = {
        {0.3f, Vec3{0.5f, 0.5f, 0}, true},
        {0.3f, Vec3{-1, 0, 0}, false},
        {0.5f, Vec3{0.5f, 0.5f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apart);
        CharacterTree tree = new_character_tree();
        const std::int32_t a = character_tree_add(tree, CharacterKind::Citizen, 0, Vec3{10, 10, 0}, 0.5f);
        const std::int32_t b = character_tree_add(tree, CharacterKind::Citizen, 1, Vec3{10 + c.apart, 10, 0}, 0.5f);
        tree.slots[static_cast<std::size_t>(a)].heading = Vec3{1, 0, 0};
        tree.slots[static_cast<std::size_t>(b)].heading = c.second_heading;
        EXPECT_EQ(character_tree_blocked(tree, a), c.first_blocked);
        EXPECT_FALSE(character_tree_blocked(tree, b));
    }
}

TEST(CharacterTree, RadiusIsStrictAndHeightCounts) {
    CharacterTree tree = new_character_tree();
    character_tree_add(tree, CharacterKind::Citizen, 4, Vec3{0, 0, 0}, 0.5f);
    EXPECT_TRUE(character_tree_in_radius(tree, Vec3{3, 0, 0}, 3.0f).empty());
    EXPECT_EQ(character_tree_in_radius(tree, Vec3{2.9f, 0, 0}, 3.0f).size(), 1u);
    // A point 2 above a character on the ground is farther than 0.5.
    EXPECT_TRUE(character_tree_in_radius(tree, Vec3{0, 0, 2.0f}, 0.5f).empty());
}

TEST(CharacterTree, CharactersStandingHighAreFound) {
    // Characters on a hill stand well above the ground band of a flat map;
    // every query must still see them.
    CharacterTree tree = new_character_tree();
    const std::int32_t a = character_tree_add(tree, CharacterKind::Citizen, 1, Vec3{50, 50, 12.0f}, 0.5f);
    const std::int32_t b = character_tree_add(tree, CharacterKind::Animal, 2, Vec3{50.2f, 50, 12.0f}, 0.5f);
    tree.slots[static_cast<std::size_t>(a)].heading = Vec3{1, 0, 0};
    tree.slots[static_cast<std::size_t>(b)].heading = Vec3{1, 0, 0};
    std::map<EntityId, Animal> animals;
    animals[2] = Animal{};
    EXPECT_EQ(character_tree_in_radius(tree, Vec3{50, 50, 12.0f}, 1.0f).size(), 2u);
    EXPECT_EQ(character_tree_citizens_in_radius(tree, Vec3{50, 50, 12.0f}, 1.0f), std::vector<std::uint64_t>{1});
    EXPECT_EQ(character_tree_nearest_animal(tree, Vec3{50, 50, 12.0f}, 8.0f, animals), std::optional<EntityId>{2});
    EXPECT_TRUE(character_tree_blocked(tree, a));
}

TEST(CharacterTree, NearestAnimalSkipsOwnedAndUnknownAnimals) {
    CharacterTree tree = new_character_tree();
    character_tree_add(tree, CharacterKind::Animal, 1, Vec3{1, 0, 0}, 0.5f);  // owned
    character_tree_add(tree, CharacterKind::Animal, 2, Vec3{2, 0, 0}, 0.5f);  // not in the map
    character_tree_add(tree, CharacterKind::Animal, 3, Vec3{3, 0, 0}, 0.5f);  // wild
    std::map<EntityId, Animal> animals;
    animals[1].owner.kind = LivestockOwnerKind::Pasture;
    animals[3] = Animal{};
    EXPECT_EQ(character_tree_nearest_animal(tree, Vec3{}, 8.0f, animals), std::optional<EntityId>{3});
    EXPECT_EQ(character_tree_nearest_animal(tree, Vec3{}, 3.0f, animals), std::nullopt);
}

// Every query against a scan of all live slots, over characters of every
// size that are added, moved and removed at random, on hills and in valleys.
TEST(CharacterTree, QueriesMatchABruteForceScan) {
    std::mt19937 gen(20261214u);
    std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> height(-5.0f, 40.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick_kind(0, 3);
    const float radii[] = {0.3f, 0.5f, 2.0f, 20.0f, 90.0f, 3000.0f};

    CharacterTree tree = new_character_tree();
    std::map<EntityId, Animal> animals;
    std::vector<std::int32_t> live;
    auto random_point = [&](float spread) {
        // Clustered so that neighbours within touching distance occur.
        const float cx = std::round(coord(gen) / 40.0f) * 40.0f;
        const float cy = std::round(coord(gen) / 40.0f) * 40.0f;
        return Vec3{cx + unit(gen) * spread, cy + unit(gen) * spread, height(gen)};
    };
    for (std::uint64_t id = 0; id < 3000; ++id) {
        const auto kind = static_cast<CharacterKind>(pick_kind(gen));
        const float r = radii[gen() % std::size(radii)];
        Vec3 p = random_point(6.0f);
        if (gen() % 3 == 0) p.z = 0.3f * unit(gen);
        const std::int32_t s = character_tree_add(tree, kind, id, p, r);
        tree.slots[static_cast<std::size_t>(s)].heading = Vec3{unit(gen), unit(gen), 0};
        if (kind == CharacterKind::Animal) {
            animals[id].owner.kind = gen() % 4 == 0 ? LivestockOwnerKind::Pasture : LivestockOwnerKind::Wild;
        }
        live.push_back(s);
    }
    for (int step = 0; step < 1500; ++step) {
        const std::size_t k = gen() % live.size();
        if (gen() % 5 == 0) {
            character_tree_remove(tree, live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            character_tree_move(tree, live[k], random_point(6.0f), radii[gen() % std::size(radii)]);
        }
    }

    // Pairs standing within touching distance, for the yielding test.
    for (std::uint64_t id = 10000; id < 10400; id += 2) {
        const Vec3 p = random_point(6.0f);
        for (const Vec3 at : {p, Vec3{p.x + 0.2f, p.y + 0.1f, p.z + 0.05f}}) {
            const std::int32_t s = character_tree_add(tree, CharacterKind::Citizen, id + (at.x == p.x ? 0 : 1), at,
                                                      radii[gen() % std::size(radii)]);
            tree.slots[static_cast<std::size_t>(s)].heading = Vec3{unit(gen), unit(gen), 0};
            live.push_back(s);
        }
    }

    std::int32_t linked = 0;
    for (const CharacterSlot& s : tree.slots) linked += s.kind != CharacterKind::Free && s.node >= 0 ? 1 : 0;
    ASSERT_EQ(tree.counts[0], linked);

    auto d2 = [](Vec3 a, Vec3 b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    };
    for (int q = 0; q < 400; ++q) {
        const Vec3 p = random_point(10.0f);
        const float r = q % 2 == 0 ? 8.0f : 1.0f + 30.0f * std::abs(unit(gen));
        std::vector<std::pair<CharacterKind, std::uint64_t>> want;
        std::vector<std::uint64_t> want_citizens;
        std::optional<EntityId> want_animal;
        float best = r * r;
        for (const CharacterSlot& s : tree.slots) {
            if (s.kind == CharacterKind::Free) continue;
            const float d = d2(p, s.position);
            if (d < r * r) {
                want.emplace_back(s.kind, s.id);
                if (s.kind == CharacterKind::Citizen) want_citizens.push_back(s.id);
            }
            if (s.kind == CharacterKind::Animal && animals.at(s.id).owner.kind == LivestockOwnerKind::Wild &&
                d < best) {
                best = d;
                want_animal = s.id;
            }
        }
        auto got = character_tree_in_radius(tree, p, r);
        auto got_citizens = character_tree_citizens_in_radius(tree, p, r);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        std::sort(got_citizens.begin(), got_citizens.end());
        std::sort(want_citizens.begin(), want_citizens.end());
        ASSERT_EQ(got, want) << q;
        ASSERT_EQ(got_citizens, want_citizens) << q;
        ASSERT_EQ(character_tree_nearest_animal(tree, p, r, animals), want_animal) << q;
    }

    std::size_t blocked = 0;
    for (const std::int32_t s : live) {
        const CharacterSlot& me = tree.slots[static_cast<std::size_t>(s)];
        const CharacterSlot* nearest = nullptr;
        float best = 0.25f;
        for (const CharacterSlot& o : tree.slots) {
            if (o.kind == CharacterKind::Free || (o.kind == me.kind && o.id == me.id)) continue;
            if (d2(me.position, o.position) < best) {
                best = d2(me.position, o.position);
                nearest = &o;
            }
        }
        const bool want = nearest != nullptr && me.sequence < nearest->sequence &&
                          me.heading.x * nearest->heading.x + me.heading.y * nearest->heading.y +
                                  me.heading.z * nearest->heading.z >
                              0.0f;
        blocked += want ? 1 : 0;
        ASSERT_EQ(character_tree_blocked(tree, s), want) << s;
    }
    EXPECT_GT(blocked, 0u);  // the fixture does exercise touching neighbours
}

// The yielding query as it was first written: every list of every loose node
// that meets the point's square, in the tree's order. The production query
// leaves out lists that lie out of reach; ties between equally near
// neighbours must still go the same way.
bool reference_blocked(const CharacterTree& tree, std::int32_t slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= tree.slots.size() ||
        tree.slots[static_cast<std::size_t>(slot)].kind == CharacterKind::Free) {
        return false;
    }
    const CharacterSlot& me = tree.slots[static_cast<std::size_t>(slot)];
    const Vec3 p = me.position;
    const float m = 0.5f;
    const CharacterSlot* nearest = nullptr;
    float best = 0.25f;
    struct Box {
        float cx, cy, hx, hy;
        std::int32_t node, level;
    };
    std::vector<Box> stack{{0.0f, 0.0f, 1024.0f, 1024.0f, 0, 0}};
    while (!stack.empty()) {
        const Box b = stack.back();
        stack.pop_back();
        if (tree.counts[static_cast<std::size_t>(b.node)] <= 0) continue;
        const float lx = b.hx + b.hx;
        const float ly = b.hy + b.hy;
        if (!(p.x + m >= b.cx - lx && p.x - m <= b.cx + lx && p.y + m >= b.cy - ly && p.y - m <= b.cy + ly)) continue;
        const std::int32_t head = tree.heads[static_cast<std::size_t>(b.node)];
        if (head >= 0) {
            std::int32_t s = head;
            do {
                const CharacterSlot& other = tree.slots[static_cast<std::size_t>(s)];
                if (!(other.kind == me.kind && other.id == me.id)) {
                    const float dx = p.x - other.position.x, dy = p.y - other.position.y,
                                dz = p.z - other.position.z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 < best) {
                        best = d2;
                        nearest = &other;
                    }
                }
                s = other.next;
            } while (s != head);
        }
        if (b.level + 1 <= 7) {
            const float hx = b.hx * 0.5f;
            const float hy = b.hy * 0.5f;
            const std::int32_t first = 4 * b.node + 1;
            stack.push_back({b.cx - hx, b.cy - hy, hx, hy, first, b.level + 1});
            stack.push_back({b.cx + hx, b.cy - hy, hx, hy, first + 1, b.level + 1});
            stack.push_back({b.cx - hx, b.cy + hy, hx, hy, first + 2, b.level + 1});
            stack.push_back({b.cx + hx, b.cy + hy, hx, hy, first + 3, b.level + 1});
        }
    }
    if (nearest == nullptr || !(me.sequence < nearest->sequence)) return false;
    return me.heading.x * nearest->heading.x + me.heading.y * nearest->heading.y +
               me.heading.z * nearest->heading.z >
           0.0f;
}

// Crowds on node borders at every level, exact ties (several characters on
// one spot, heading different ways), the tree's edges and beyond, positions
// that are not numbers, and every size of character.
TEST(CharacterTree, BlockedEqualsTheWholeLooseSearch) {
    std::mt19937 gen(5701u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float radii[] = {0.2f, 0.3f, 0.5f, 3.0f, 40.0f, 5000.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float borders[] = {0.0f, 16.0f, -16.0f, 8.0f, 64.0f, -128.0f, 512.0f, 1024.0f, -1024.0f, 1023.9f};
    const float offsets[] = {0.0f, 0.25f, -0.25f, 0.49f, -0.51f, 0.99f, -1.01f, 1.49f, 1.51f, -2.0f};
    CharacterTree tree = new_character_tree();
    std::vector<std::int32_t> slots;
    std::uint64_t id = 0;
    const auto add = [&](Vec3 p, float radius = 0.0f) {
        const auto kind = static_cast<CharacterKind>(gen() % 3);
        const float r = radius > 0.0f ? radius : radii[gen() % std::size(radii)];
        const std::int32_t s = character_tree_add(tree, kind, id++ % 500, p, r);
        tree.slots[static_cast<std::size_t>(s)].heading = Vec3{unit(gen), unit(gen), 0.0f};
        slots.push_back(s);
    };
    for (const float bx : borders) {
        for (const float by : borders) {
            for (int k = 0; k < 6; ++k) {
                add(Vec3{bx + offsets[gen() % std::size(offsets)], by + offsets[gen() % std::size(offsets)],
                         0.2f * unit(gen)});
            }
        }
    }
    for (int k = 0; k < 300; ++k) {
        // Three on one spot: ties.
        const Vec3 p{std::round(unit(gen) * 100.0f) * 0.5f, std::round(unit(gen) * 100.0f) * 0.5f, 0.0f};
        for (int t = 0; t < 3; ++t) add(p);
    }
    // Moves keep the lists in step with the positions.
    for (int k = 0; k < 400; ++k) {
        const std::int32_t s = slots[gen() % slots.size()];
        const Vec3 at = tree.slots[static_cast<std::size_t>(s)].position;
        character_tree_move(tree, s, Vec3{at.x + 0.3f * unit(gen), at.y + 0.3f * unit(gen), at.z},
                            radii[gen() % std::size(radii)]);
    }
    // Pairs just beyond each side of the tree (still found through the loose
    // squares of the edge nodes), and points far off or not numbers.
    for (const Vec3 far : {Vec3{1027.0f, 3.0f, 0.0f}, Vec3{1027.2f, 3.1f, 0.0f}, Vec3{-1027.0f, 3.0f, 0.0f},
                           Vec3{-1027.2f, 3.1f, 0.0f}, Vec3{3.0f, 1027.0f, 0.0f}, Vec3{3.1f, 1027.2f, 0.0f},
                           Vec3{3.0f, -1027.0f, 0.0f}, Vec3{3.1f, -1027.2f, 0.0f}, Vec3{-1e9f, -1e9f, 0.0f},
                           Vec3{-1e9f, -1e9f, 0.1f}, Vec3{inf, 0.0f, 0.0f}, Vec3{nan, 0.0f, 0.0f},
                           Vec3{0.0f, nan, 0.0f}, Vec3{1024.3f, -1024.3f, 0.0f}, Vec3{1024.6f, -1024.1f, 0.0f}}) {
        add(far, 0.3f);
        // Heading the same way, so that the earlier of a pair waits.
        tree.slots[static_cast<std::size_t>(slots.back())].heading = Vec3{1.0f, 0.0f, 0.0f};
    }
    std::size_t blocked = 0;
    for (const std::int32_t s : slots) {
        const bool want = reference_blocked(tree, s);
        ASSERT_EQ(character_tree_blocked(tree, s), want) << "slot " << s;
        blocked += want ? 1 : 0;
    }
    EXPECT_GT(blocked, 100u);
}

// Each node's run against its linked list walked from the head, and the
// per-level counts against the lists' lengths.
void expect_runs_follow_lists(const CharacterTree& tree) {
    std::array<std::int32_t, kCharacterTreeLevels> on_level{};
    for (std::size_t n = 0; n < tree.heads.size(); ++n) {
        std::vector<std::int32_t> list;
        if (const std::int32_t head = tree.heads[n]; head >= 0) {
            std::int32_t s = head;
            do {
                list.push_back(s);
                s = tree.slots[static_cast<std::size_t>(s)].next;
            } while (s != head && list.size() <= tree.slots.size());
        }
        EXPECT_EQ(tree.members[n], list) << "node " << n;
        for (std::int32_t level = 0; level < kCharacterTreeLevels; ++level)
            if (in_level(static_cast<std::int32_t>(n), level))
                on_level[static_cast<std::size_t>(level)] += static_cast<std::int32_t>(list.size());
    }
    EXPECT_EQ(tree.level_counts, on_level);
}

// The runs are a second copy of the lists' order: every change of a list
// (a slot linked, moved within its node or to another, resized in place,
// removed, its slot reused, an order set by hand as a save restores it) must
// leave them equal. Two neighbours stand equally near the first character,
// so the yielding answer shows which of them the runs put first.
TEST(CharacterTree, RunsFollowTheLinkedLists) {
    CharacterTree tree = new_character_tree();
    const std::int32_t me = character_tree_add(tree, CharacterKind::Citizen, 0, Vec3{10, 10, 0}, 0.5f);
    const std::int32_t same = character_tree_add(tree, CharacterKind::Citizen, 1, Vec3{10.3f, 10, 0}, 0.5f);
    const std::int32_t other = character_tree_add(tree, CharacterKind::Citizen, 2, Vec3{9.7f, 10, 0}, 0.5f);
    const std::int32_t far = character_tree_add(tree, CharacterKind::Animal, 3, Vec3{-200, 40, 0}, 0.5f);
    tree.slots[static_cast<std::size_t>(me)].heading = Vec3{1, 0, 0};
    tree.slots[static_cast<std::size_t>(same)].heading = Vec3{1, 0, 0};
    tree.slots[static_cast<std::size_t>(other)].heading = Vec3{-1, 0, 0};
    const std::int32_t node = tree.slots[static_cast<std::size_t>(me)].node;
    ASSERT_EQ(tree.slots[static_cast<std::size_t>(other)].node, node);
    expect_runs_follow_lists(tree);
    // The neighbour going the same way comes first in the list: it wins the tie.
    EXPECT_TRUE(character_tree_blocked(tree, me));

    // Whether the first character waits after each step: the neighbour that
    // comes first in its node's list decides.
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool me_blocked;
    };
    const Step steps[] = {
        {"move within the node", [&] { character_tree_move(tree, far, Vec3{-199, 41, 0}, 0.5f); }, true},
        {"move to another node", [&] { character_tree_move(tree, far, Vec3{300, 300, 0}, 0.5f); }, true},
        // Back at the end of the list: the other neighbour now comes first.
        {"move away and back", [&] {
             character_tree_move(tree, same, Vec3{400, 400, 0}, 0.5f);
             character_tree_move(tree, same, Vec3{10.3f, 10, 0}, 0.5f);
         }, false},
        {"resize in place", [&] { character_tree_move(tree, far, Vec3{300, 300, 0}, 40.0f); }, false},
        // The new slot stands exactly at the reach: not near enough.
        {"remove and reuse", [&] {
             character_tree_remove(tree, far);
             EXPECT_EQ(character_tree_add(tree, CharacterKind::Boat, 9, Vec3{10, 9.5f, 0}, 0.5f), far);
         }, false},
        {"order set by hand", [&] {
             // The node's list reversed, as a restored save may order it.
             std::vector<std::int32_t> order = tree.members[static_cast<std::size_t>(node)];
             std::reverse(order.begin(), order.end());
             for (std::size_t i = 0; i < order.size(); ++i) {
                 CharacterSlot& s = tree.slots[static_cast<std::size_t>(order[i])];
                 s.next = order[(i + 1) % order.size()];
                 s.prev = order[(i + order.size() - 1) % order.size()];
             }
             tree.heads[static_cast<std::size_t>(node)] = order.front();
             character_tree_relist(tree);
         }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        expect_runs_follow_lists(tree);
        EXPECT_EQ(character_tree_blocked(tree, me), step.me_blocked);
        for (const std::int32_t s : {me, same, other, far})
            EXPECT_EQ(character_tree_blocked(tree, s), reference_blocked(tree, s)) << s;
    }
}

TEST(CharacterTree, StoreFormMovesWithHeadingAndFrees) {
    CharacterStore store;
    const std::int32_t n = character_tree_add(store, 3, 42, Vec3{5, 5, 0}, 0.5f);
    EXPECT_EQ(store.tree.slots[static_cast<std::size_t>(n)].kind, CharacterKind::Nomad);
    character_tree_move(store, n, Vec3{6, 5, 0}, 0.5f, Vec3{1, 0, 0});
    EXPECT_EQ(store.tree.slots[static_cast<std::size_t>(n)].heading, (Vec3{1, 0, 0}));
    character_tree_unlink(store, n);
    EXPECT_EQ(store.tree.free_list, std::vector<std::int32_t>{n});
    EXPECT_EQ(store.tree.counts[0], 0);
}

}  // namespace
}  // namespace hm::game
