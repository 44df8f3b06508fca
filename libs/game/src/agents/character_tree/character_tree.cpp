// The character tree: a linear loose quadtree of eight levels over the square
// -1024 .. +1024, one circular list of slots per node (kept beside it as a
// run of slot numbers in the same order) and per node the count of slots in
// its whole subtree, so that empty subtrees are cut off at once.
#include "hm/game/agents/character_tree/character_tree.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"

namespace hm::game {

namespace {

constexpr std::array<std::int32_t, kCharacterTreeLevels> kLevelOffset{0, 1, 5, 21, 85, 341, 1365, 5461};
constexpr float kTreeSide = 2048.0f;
constexpr float kTreeHalf = 1024.0f;
// 1 / (2048 / 2^level): the nodes of a level per unit. Every factor is a
// power of two, so the table holds exactly what the two divisions give.
constexpr std::array<float, kCharacterTreeLevels> kNodesPerUnit{
    1.0f / 2048.0f, 1.0f / 1024.0f, 1.0f / 512.0f, 1.0f / 256.0f, 1.0f / 128.0f, 1.0f / 64.0f, 1.0f / 32.0f,
    1.0f / 16.0f};

}  // namespace

std::uint32_t character_tree_spread_bits(std::uint32_t v) {
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

namespace {

bool valid_slot(const CharacterTree& tree, std::int32_t slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < tree.slots.size() &&
           static_cast<std::uint32_t>(static_cast<std::uint64_t>(tree.slots[static_cast<std::size_t>(slot)].kind)) !=
               0xFFFFFFFFu;
}

CharacterSlot& slot_at(CharacterTree& tree, std::int32_t slot) {
    HM_ASSERT(slot >= 0 && static_cast<std::size_t>(slot) < tree.slots.size(), "character slot outside the slots");
    return tree.slots[static_cast<std::size_t>(slot)];
}

// Inlined: a search checks every box it takes from its stack, and the call
// cost more than the test.
[[gnu::always_inline]] inline void check_node(const CharacterTree& tree, std::int32_t node) {
    HM_ASSERT(node >= 0 && static_cast<std::size_t>(node) < tree.heads.size() &&
                  static_cast<std::size_t>(node) < tree.counts.size(),
              "character tree node outside the tables");
}

// The level of a node: level L starts at node (4^L - 1) / 3.
std::int32_t level_of(std::int32_t node) {
    return (std::bit_width(3u * static_cast<std::uint32_t>(node) + 1u) - 1) / 2;
}

void add_to_counts(CharacterTree& tree, std::int32_t node, std::int32_t delta) {
    std::int32_t& on_level = tree.level_counts[static_cast<std::size_t>(level_of(node))];
    on_level = core::wrapping_add(on_level, delta);
    for (std::int32_t n = node;; n = (n - 1) / 4) {
        check_node(tree, n);
        tree.counts[static_cast<std::size_t>(n)] = core::wrapping_add(tree.counts[static_cast<std::size_t>(n)], delta);
        if (n == 0) break;
    }
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(Vec3 a, Vec3 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

float squared_distance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

struct SearchBox {
    float cx = 0;
    float cy = 0;
    float hx = 0;
    float hy = 0;
    std::int32_t node = 0;
    std::int32_t level = 0;
};

// Whether the point's square of margin m meets the node's loose square (its
// own square grown by half its side all round). A node's loose square lies
// inside its parent's, so a node that passes has ancestors that pass.
[[gnu::always_inline]] inline bool loose_square_meets(const SearchBox& box, Vec3 p, float m) {
    const float lx = box.hx + box.hx;
    const float ly = box.hy + box.hy;
    return p.x + m >= box.cx - lx && p.x - m <= box.cx + lx && p.y + m >= box.cy - ly && p.y - m <= box.cy + ly;
}

// Visits every linked slot of the nodes whose loose square meets the point's
// square of margin m, in the search order: a node's own list, then its
// children with the (+x, +y) child first. Height does not cut nodes off:
// characters stand on the terrain at any height, and the distance tests of
// the queries look at height themselves.
// Each level below the root adds at most three boxes to the stack: it never
// holds more than 1 + 3 × 7 of them, so it lives on the call's own stack.
constexpr std::size_t kSearchStack = 1 + 3 * (kCharacterTreeLevels - 1) + 1;

// `visit_list(head)` walks a node's non-empty list.
template <class VisitList>
void search_lists(const CharacterTree& tree, Vec3 p, float m, VisitList&& visit_list) {
    std::array<SearchBox, kSearchStack> stack;
    std::size_t depth = 0;
    // A box is tested as it is pushed rather than as it is taken: most
    // children of a visited node are empty or out of reach, and the tree does
    // not change during a search, so the same boxes are visited in the same
    // order without their trip through the stack.
    const auto push = [&] [[gnu::always_inline]] (SearchBox box) {
        check_node(tree, box.node);
        if (tree.counts[static_cast<std::size_t>(box.node)] <= 0) return;
        if (!loose_square_meets(box, p, m)) return;
        HM_ASSERT(depth < stack.size(), "character tree search deeper than the tree");
        stack[depth++] = box;
    };
    push(SearchBox{0.0f, 0.0f, kTreeHalf, kTreeHalf, 0, 0});
    while (depth != 0) {
        const SearchBox b = stack[--depth];
        const std::int32_t head = tree.heads[static_cast<std::size_t>(b.node)];
        if (head >= 0) visit_list(head);
        if (b.level + 1 <= kCharacterTreeLevels - 1) {
            const float hx = b.hx * 0.5f;
            const float hy = b.hy * 0.5f;
            const std::int32_t first = 4 * b.node + 1;
            push(SearchBox{b.cx - hx, b.cy - hy, hx, hy, first, b.level + 1});
            push(SearchBox{b.cx + hx, b.cy - hy, hx, hy, first + 1, b.level + 1});
            push(SearchBox{b.cx - hx, b.cy + hy, hx, hy, first + 2, b.level + 1});
            push(SearchBox{b.cx + hx, b.cy + hy, hx, hy, first + 3, b.level + 1});
        }
    }
}

// Every slot of every listed node, each list from its head on.
template <class Visit>
void search(const CharacterTree& tree, Vec3 p, float m, Visit&& visit) {
    search_lists(
        tree, p, m,
        [&](std::int32_t head) {
            std::int32_t s = head;
            // A list never holds more slots than the tree: a broken link
            // stops instead of circling for ever.
            std::size_t steps = 0;
            do {
                HM_ASSERT(s >= 0 && static_cast<std::size_t>(s) < tree.slots.size() && steps < tree.slots.size(),
                          "character tree link outside the slots");
                visit(s, tree.slots[static_cast<std::size_t>(s)]);
                s = tree.slots[static_cast<std::size_t>(s)].next;
                ++steps;
            } while (s != head);
        });
}

}  // namespace

CharacterTree new_character_tree() { return CharacterTree{}; }

namespace {

// Columns and rows of every level are below 128: their spread bits from a
// table instead of the shift-and-mask ladder.
constexpr std::array<std::uint16_t, 128> kSpreadColumn = [] {
    std::array<std::uint16_t, 128> t{};
    for (std::uint32_t v = 0; v < 128; ++v) {
        std::uint32_t r = 0;
        for (std::uint32_t b = 0; b < 7; ++b) r |= ((v >> b) & 1u) << (2 * b);
        t[v] = static_cast<std::uint16_t>(r);
    }
    return t;
}();

std::uint32_t morton_of(std::int32_t column, std::int32_t row) {
    return static_cast<std::uint32_t>(kSpreadColumn[static_cast<std::size_t>(column)]) |
           (static_cast<std::uint32_t>(kSpreadColumn[static_cast<std::size_t>(row)]) << 1);
}

// Inlined into the move, which runs it for every character that walked: the
// coordinates stay in registers instead of passing through a Vec3 on the stack.
[[gnu::always_inline]] inline std::int32_t node_for(float px, float py, float radius) {
    const float x0 = px - radius;
    const float x1 = px + radius;
    const float y0 = py - radius;
    const float y1 = py + radius;
    const float ex = (x1 - x0) * 0.5f;
    const float ey = (y1 - y0) * 0.5f;
    const float e = (std::isnan(ey) || ex > ey) ? ex : ey;
    const float size = e + 0.001f;
    // Every character smaller than a deepest node takes this branch: for
    // 0 < size <= 16 the ratio 2048 / size is at least 2048 / 16 = 128 (a
    // division rounds monotonically and 128 is exact), or infinite, so the
    // level is the deepest one without the division and `ilogb`.
    std::int32_t level = kCharacterTreeLevels - 1;
    if (!(size > 0.0f && size <= 16.0f)) [[unlikely]] {
        const float ratio = kTreeSide / size;
        level = 0;
        // Not-a-number sizes land at the root like boxes larger than the tree.
        if (ratio >= 1.0f) level = std::isinf(ratio) ? kCharacterTreeLevels - 1 : std::min(std::ilogb(ratio), 7);
    }
    const float cx = (x0 + x1) * 0.5f;
    const float cy = (y0 + y1) * 0.5f;
    const float factor = kNodesPerUnit[static_cast<std::size_t>(level)];
    const std::int32_t last = (1 << level) - 1;
    const std::int32_t column = std::clamp(core::sat_f32_to_i32((cx + kTreeHalf) * factor), 0, last);
    const std::int32_t row = std::clamp(core::sat_f32_to_i32((cy + kTreeHalf) * factor), 0, last);
    return kLevelOffset[static_cast<std::size_t>(level)] + static_cast<std::int32_t>(morton_of(column, row));
}

}  // namespace

std::int32_t character_tree_node_for(Vec3 position, float radius) { return node_for(position.x, position.y, radius); }

std::int32_t character_tree_add(CharacterTree& tree, CharacterKind kind, std::uint64_t id, Vec3 position,
                                float radius) {
    tree.sequence += 1;
    std::int32_t slot = 0;
    if (!tree.free_list.empty()) {
        slot = tree.free_list.back();
        tree.free_list.pop_back();
    } else {
        HM_ASSERT(tree.slots.size() < static_cast<std::size_t>(INT32_MAX), "character tree full");
        slot = static_cast<std::int32_t>(tree.slots.size());
        tree.slots.emplace_back();
    }
    CharacterSlot& s = slot_at(tree, slot);
    s = CharacterSlot{kind, id, tree.sequence, 0, 0, -1, position, Vec3{}};
    character_tree_move(tree, slot, position, radius);
    return slot;
}

namespace {

std::vector<std::int32_t>& members_of(CharacterTree& tree, std::int32_t node) {
    HM_ASSERT(node >= 0 && static_cast<std::size_t>(node) < tree.members.size(),
              "character tree node outside the member lists");
    return tree.members[static_cast<std::size_t>(node)];
}

// Takes a slot out of its node, if any, and links it at the tail of another.
// Out of line: a walker changes node once every few steps, and the move's
// common paths then save no registers for it.
[[gnu::noinline]] void relink_slot(CharacterTree& tree, std::int32_t slot, std::int32_t node) {
    CharacterSlot& s = slot_at(tree, slot);
    if (s.node >= 0) character_tree_unlink(tree, slot);
    check_node(tree, node);
    s.node = node;
    std::int32_t& head = tree.heads[static_cast<std::size_t>(node)];
    if (head < 0) {
        head = slot;
        s.next = slot;
        s.prev = slot;
    } else {
        CharacterSlot& h = slot_at(tree, head);
        const std::int32_t tail = h.prev;
        CharacterSlot& t = slot_at(tree, tail);
        s.prev = tail;
        s.next = head;
        t.next = slot;
        h.prev = slot;
    }
    // Linked at the tail: the run gains it at its end.
    members_of(tree, node).push_back(slot);
    add_to_counts(tree, node, 1);
}

// The move of a valid slot, inlined into both moves: the citizen pass moves
// every citizen every step through the store's move, and most stand still.
[[gnu::always_inline]] inline void move_valid_slot(CharacterTree& tree, std::int32_t slot, Vec3 position,
                                                   float radius) {
    CharacterSlot& s = slot_at(tree, slot);
    // Most characters stand still from one step to the next: the same
    // position and radius (bit for bit) give the node the slot is in.
    if (s.node >= 0 && same_bits(s.position, position) && same_bits(s.radius, radius)) return;
    s.position = position;
    s.radius = radius;
    const std::int32_t node = node_for(position.x, position.y, radius);
    if (node == s.node) return;
    relink_slot(tree, slot, node);
}

}  // namespace

void character_tree_move(CharacterTree& tree, std::int32_t slot, Vec3 position, float radius) {
    if (!valid_slot(tree, slot)) return;
    move_valid_slot(tree, slot, position, radius);
}

std::int32_t character_tree_unlink(CharacterTree& tree, std::int32_t slot) {
    CharacterSlot& s = slot_at(tree, slot);
    const std::int32_t node = s.node;
    check_node(tree, node);
    std::int32_t& head = tree.heads[static_cast<std::size_t>(node)];
    if (head == slot) head = s.next;
    slot_at(tree, s.prev).next = s.next;
    slot_at(tree, s.next).prev = s.prev;
    s.next = -1;
    s.prev = -1;
    if (head == slot) head = -1;
    {
        // The slots after it keep their order.
        std::vector<std::int32_t>& run = members_of(tree, node);
        const auto at = std::find(run.begin(), run.end(), slot);
        HM_ASSERT(at != run.end(), "character slot missing from its node's run");
        run.erase(at);
    }
    add_to_counts(tree, node, -1);
    return node;
}

void character_tree_relist(CharacterTree& tree) {
    for (std::vector<std::int32_t>& run : tree.members) run.clear();
    tree.members.resize(kCharacterTreeNodes);
    tree.level_counts.fill(0);
    for (std::size_t n = 0; n < tree.heads.size() && n < tree.members.size(); ++n) {
        const std::int32_t head = tree.heads[n];
        if (head < 0) continue;
        std::vector<std::int32_t>& run = tree.members[n];
        std::int32_t s = head;
        // A broken link stops instead of circling for ever.
        do {
            HM_ASSERT(s >= 0 && static_cast<std::size_t>(s) < tree.slots.size() && run.size() < tree.slots.size(),
                      "character tree link outside the slots");
            run.push_back(s);
            s = tree.slots[static_cast<std::size_t>(s)].next;
        } while (s != head);
        std::int32_t& on_level = tree.level_counts[static_cast<std::size_t>(level_of(static_cast<std::int32_t>(n)))];
        on_level = core::wrapping_add(on_level, static_cast<std::int32_t>(run.size()));
    }
}

void character_tree_remove(CharacterTree& tree, std::int32_t slot) {
    if (!valid_slot(tree, slot)) return;
    if (slot_at(tree, slot).node >= 0) character_tree_unlink(tree, slot);
    CharacterSlot& s = slot_at(tree, slot);
    s.kind = CharacterKind::Free;
    s.node = -1;
    tree.free_list.push_back(slot);
}

namespace {

// A slot is linked in the node whose own square holds its centre, so its
// position lies in that square, give or take the rounding of the centre and
// of the node's column and row (far below one unit). Edge nodes also take
// everything beyond the tree's square (and not-a-number positions), so their
// squares reach out for ever on their outer sides. True when the point is
// farther than `reach` plus one unit from the node's square along x or y: no
// slot of its list is then within `reach` of the point.
bool list_out_of_reach(const SearchBox& b, Vec3 p, float reach) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float slack = reach + 1.0f;
    const float lo_x = b.cx - b.hx <= -kTreeHalf ? -inf : b.cx - b.hx;
    const float hi_x = b.cx + b.hx >= kTreeHalf ? inf : b.cx + b.hx;
    const float lo_y = b.cy - b.hy <= -kTreeHalf ? -inf : b.cy - b.hy;
    const float hi_y = b.cy + b.hy >= kTreeHalf ? inf : b.cy + b.hy;
    return p.x < lo_x - slack || p.x > hi_x + slack || p.y < lo_y - slack || p.y > hi_y + slack;
}

// The nearest slot of a node, as a walk along its run that keeps each slot
// strictly nearer than the best so far: the first of the list's nearest
// slots, when it is nearer than `best`. Most slots of a crowded node stand
// farther off along x than the reach: they are turned away on dx alone. The
// sum of the distance only adds squares to dx², and each rounding keeps it
// from falling below dx², so a slot turned away here would have failed the
// full comparison as well.
void nearest_in_run(const CharacterTree& tree, const std::vector<std::int32_t>& run, const CharacterSlot& me,
                    float& best, const CharacterSlot*& nearest) {
    const Vec3 p = me.position;
    const std::size_t count = tree.slots.size();
    for (const std::int32_t s : run) {
        HM_ASSERT(s >= 0 && static_cast<std::size_t>(s) < count, "character tree member outside the slots");
        const CharacterSlot& other = tree.slots[static_cast<std::size_t>(s)];
        const float dx = p.x - other.position.x;
        const float dx2 = dx * dx;
        if (!(dx2 < best)) continue;
        if (other.kind == me.kind && other.id == me.id) continue;
        const float dy = p.y - other.position.y;
        const float dz = p.z - other.position.z;
        const float d2 = dx2 + dy * dy + dz * dz;
        if (d2 < best) {
            best = d2;
            nearest = &other;
        }
    }
}


// A node whose list the yielding query reads, with its place in the order in
// which the whole loose search reaches it: depth first, a node before its
// children and the (+x, +y) child first. The key holds the node's path from
// the root, each step's child number turned round (3 - child) so that a
// larger child comes first, padded to the deepest level, then the level: an
// ancestor's key is below every key of its subtree.
struct ListedNode {
    std::uint32_t key;
    std::int32_t node;
};

std::uint32_t search_order_key(std::int32_t level, std::uint32_t morton) {
    const std::uint32_t bits = 2u * static_cast<std::uint32_t>(level);
    const std::uint32_t turned = ~morton & ((1u << bits) - 1u);
    return ((turned << (2u * static_cast<std::uint32_t>(kCharacterTreeLevels - 1) - bits)) << 3) |
           static_cast<std::uint32_t>(level);
}

// The nodes whose lists can hold a slot within `reach` of p, in the search's
// order, found level by level: only nodes whose own squares come within
// reach + 1 of the point qualify (see list_out_of_reach), at most the column
// and row of the point and one more on each side, since every node is wider
// than that. A node qualifies as the search would reach it: a list, and its
// loose square meets the point's square (its ancestors' then do too).
std::size_t list_nodes_near(const CharacterTree& tree, Vec3 p, float reach,
                            std::array<ListedNode, kCharacterTreeLevels * 9>& out) {
    std::size_t count = 0;
    for (std::int32_t level = 0; level < kCharacterTreeLevels; ++level) {
        if (tree.level_counts[static_cast<std::size_t>(level)] <= 0) continue;
        const float factor = kNodesPerUnit[static_cast<std::size_t>(level)];
        // Half a node's side: a power of two, so every centre below is exact
        // and equals the one the search reaches by halving.
        const float half = 0.5f / factor;
        const std::int32_t last = (1 << level) - 1;
        const std::int32_t column = std::clamp(core::sat_f32_to_i32((p.x + kTreeHalf) * factor), 0, last);
        const std::int32_t row = std::clamp(core::sat_f32_to_i32((p.y + kTreeHalf) * factor), 0, last);
        for (std::int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, last); ++r) {
            for (std::int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, last); ++c) {
                const std::uint32_t morton = morton_of(c, r);
                const SearchBox box{-kTreeHalf + static_cast<float>(2 * c + 1) * half,
                                    -kTreeHalf + static_cast<float>(2 * r + 1) * half, half, half,
                                    kLevelOffset[static_cast<std::size_t>(level)] + static_cast<std::int32_t>(morton),
                                    level};
                if (list_out_of_reach(box, p, reach)) continue;
                check_node(tree, box.node);
                if (tree.heads[static_cast<std::size_t>(box.node)] < 0 ||
                    tree.counts[static_cast<std::size_t>(box.node)] <= 0 || !loose_square_meets(box, p, reach)) {
                    continue;
                }
                out[count++] = ListedNode{search_order_key(level, morton), box.node};
            }
        }
    }
    // Keys are distinct: a few entries, put in order by insertion.
    for (std::size_t i = 1; i < count; ++i) {
        const ListedNode n = out[i];
        std::size_t j = i;
        for (; j > 0 && out[j - 1].key > n.key; --j) out[j] = out[j - 1];
        out[j] = n;
    }
    return count;
}

}  // namespace

bool character_tree_blocked(const CharacterTree& tree, std::int32_t slot) {
    if (!valid_slot(tree, slot)) return false;
    const CharacterSlot& me = tree.slots[static_cast<std::size_t>(slot)];
    const CharacterSlot* nearest = nullptr;
    float best = 0.25f;
    // Only slots nearer than 0.5 count. The lists of loose nodes that overlap
    // the point's square but whose own squares lie farther away could not
    // change the nearest: they are left out, and the rest are read in the
    // search's order.
    std::array<ListedNode, kCharacterTreeLevels * 9> listed;
    const std::size_t count = list_nodes_near(tree, me.position, 0.5f, listed);
    for (std::size_t i = 0; i < count; ++i)
        nearest_in_run(tree, tree.members[static_cast<std::size_t>(listed[i].node)], me, best, nearest);
    if (nearest == nullptr || !(me.sequence < nearest->sequence)) return false;
    const float dot = me.heading.x * nearest->heading.x + me.heading.y * nearest->heading.y +
                      me.heading.z * nearest->heading.z;
    return dot > 0.0f;
}

std::vector<std::pair<CharacterKind, std::uint64_t>> character_tree_in_radius(const CharacterTree& tree, Vec3 point,
                                                                             float r) {
    std::vector<std::pair<CharacterKind, std::uint64_t>> out;
    const float r2 = r * r;
    search(tree, point, r, [&](std::int32_t, const CharacterSlot& s) {
        if (squared_distance(point, s.position) < r2) out.emplace_back(s.kind, s.id);
    });
    return out;
}

std::vector<std::uint64_t> character_tree_citizens_in_radius(const CharacterTree& tree, Vec3 point, float r) {
    std::vector<std::uint64_t> out;
    const float r2 = r * r;
    search(tree, point, r, [&](std::int32_t, const CharacterSlot& s) {
        if (s.kind == CharacterKind::Citizen && squared_distance(point, s.position) < r2) out.push_back(s.id);
    });
    return out;
}

std::optional<EntityId> character_tree_nearest_animal(const CharacterTree& tree, Vec3 point, float r,
                                                      const std::map<EntityId, Animal>& animals) {
    std::optional<EntityId> found;
    float best = r * r;
    search(tree, point, r, [&](std::int32_t, const CharacterSlot& s) {
        if (s.kind != CharacterKind::Animal) return;
        const auto it = animals.find(s.id);
        if (it == animals.end() || it->second.owner.kind != LivestockOwnerKind::Wild) return;
        const float d2 = squared_distance(point, s.position);
        if (d2 < best) {
            best = d2;
            found = s.id;
        }
    });
    return found;
}

std::int32_t character_tree_add(CharacterStore& store, std::uint32_t group, std::uint64_t owner, Vec3 position,
                                float radius) {
    HM_ASSERT(group <= 3, "character group outside the character kinds");
    return character_tree_add(store.tree, static_cast<CharacterKind>(group), owner, position, radius);
}

void character_tree_unlink(CharacterStore& store, std::int32_t node) { character_tree_remove(store.tree, node); }

void character_tree_move(CharacterStore& store, std::int32_t node, Vec3 position, float radius, Vec3 direction) {
    if (!valid_slot(store.tree, node)) return;
    move_valid_slot(store.tree, node, position, radius);
    store.tree.slots[static_cast<std::size_t>(node)].heading = direction;
}

bool character_near_same_heading(const CharacterStore& store, std::int32_t node) {
    return character_tree_blocked(store.tree, node);
}

std::optional<EntityId> nearest_animal_within(const CharacterStore& store, Vec3 position, float radius) {
    return character_tree_nearest_animal(store.tree, position, radius, store.animals);
}

}  // namespace hm::game
