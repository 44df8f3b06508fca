// A trading post on a kit town: three raw materials of different classes and
// sizes, their goods and an animal good, a post whose storage takes
// everything, and its trade description.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// Class bits with their stock categories: 0x400 → 0, 0x800 → 1, 0x1000 → 2.
inline constexpr std::uint32_t kWoodClass = bits_of(MaterialFlag::Category0);
inline constexpr std::uint32_t kStoneClass = bits_of(MaterialFlag::Category1);
inline constexpr std::uint32_t kClothClass = bits_of(MaterialFlag::Category2);

// The draws of the generator as `std::mt19937` gives them.
inline float std_float_tol(std::mt19937& g) {
    float t = static_cast<float>(g()) * -2.3283064365386963e-10f;
    t = t + t;
    return t + 1.0f;
}

struct TradeTown {
    testkit::TownKit kit;
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t wood = kit.add_material("m:wood", kWoodClass, 1);
    std::uint64_t stone = kit.add_material("m:stone", kStoneClass, 2);
    std::uint64_t cloth = kit.add_material("m:cloth", kClothClass, 1);
    // Goods 0 .. 3: wood, stone, cloth and sheep (an animal).
    std::uint64_t wood_good = good("Template\\Wood.rsc:resource", wood, 10, 8, 2);
    std::uint64_t stone_good = good("Template\\Stone.rsc:resource", stone, 4, 6, 1);
    std::uint64_t cloth_good = good("Template\\Cloth.rsc:resource", cloth, 5, 0, 0);
    std::uint64_t sheep_good = good("Template\\Sheep.rsc:resource", std::nullopt, 20, 2, 1);
    std::uint64_t post_tmpl = 0;
    EntityId post = 0;

    // Without `place` the post is not placed yet.
    explicit TradeTown(std::int32_t width = 24, std::int32_t capacity = 100, bool place = true) : kit(width) {
        kit.hooks() = town_rule_hooks();
        SiteTemplate st;
        st.entity_template = kit.building("Template\\Post.rsc:resource", 2, 2);
        st.machine_kinds = {MachineKind::Trade};
        st.storage = StorageDescription{~0u, capacity, false};
        TradeTemplate t;
        formats::MerchantKind m;
        m.name = "trader";
        m.full_price = kWoodClass;     // wanted
        m.reduced_price = kClothClass; // accepted at 75 %
        m.offered = kStoneClass;
        m.word_1 = 2;  // good kinds brought
        t.merchants = {m};
        t.visits = {{10, 2.0f, 1.0f, 1, 1}, {50, 1.0f, 0.5f, 2, 2}};
        t.order_classes = {kStoneClass, kWoodClass};
        t.name_pairs = {{"a", "b"}, {"c", "d"}};
        t.boat_template = kit.building("Template\\Boat.rsc:resource", 1, 1);
        st.trade = t;
        st.trade_visitors = TradeVisitors{0.25f, 2};
        post_tmpl = kit.add_site_template(std::move(st));
        if (!place) return;
        post = kit.place_site(post_tmpl, 4, 4);
        built();
        kit.town().new_sites.clear();
        TownContext ctx = kit.context();
        trade_visits_pending_change(ctx, kit.town().jobs, post);
    }

    std::uint64_t good(std::string key, std::optional<std::uint64_t> material, std::int32_t price,
                       std::int32_t base, std::int32_t minimum) {
        TradeValue v;
        v.raw_material = material;
        v.template_index = kit.building(key, 1, 1);
        v.value.value = price;
        v.value.word_2 = static_cast<std::uint32_t>(base);
        v.value.word_3 = static_cast<std::uint32_t>(minimum);
        kit.town().trade_values.push_back(v);
        return kit.town().trade_values.size() - 1;
    }

    // The post's construction is over: its first step enters the idle state.
    void built() { kit.town().sites.at(post).machine.pending = 2; }

    Site& site() { return kit.town().sites.at(post); }
    TradeState& trade() { return *site().trade; }
    SiteTemplate& st() { return kit.town().site_templates[post_tmpl]; }
    Inventory& storage() { return kit.town().inventories[site().inventory]; }
};

}  // namespace hm::game::test
