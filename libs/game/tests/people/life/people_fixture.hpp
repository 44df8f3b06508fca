// Helpers of the people tests: an independent generator to predict draws, a
// name database written as a resource and read back, and a town with homes,
// service buildings and cemeteries set up for the life rules.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hm/formats/names/name_database.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::people_test {

// The reference generator, with the derived draws computed from its raw
// output as the town's generator documents them.
struct Oracle {
    std::mt19937 g;
    explicit Oracle(std::uint32_t seed) : g(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(g()); }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    float tol() {
        float t = static_cast<float>(next()) * std::bit_cast<float>(0xAF800000u);
        t = t + t;
        return t + 1.0f;
    }
};

struct Transition {
    std::string letters;  // four letters
    std::uint8_t can_end = 0;
    std::uint32_t followers = 0;
};

// A NameDatabase resource with the given transitions (in key order), start
// indices and listed words (in byte order), parsed back by the resource
// reader.
inline std::shared_ptr<const formats::NameDatabase> make_names(std::vector<Transition> transitions,
                                                               std::vector<std::uint16_t> starts,
                                                               std::vector<std::string> words = {}) {
    std::string pool;
    std::vector<std::uint32_t> offsets;
    for (const auto& w : words) {
        offsets.push_back(static_cast<std::uint32_t>(pool.size()));
        pool += w;
        pool.push_back('\0');
    }
    const auto bytes = testkit::make_resource("NameDatabase", 5, [&](testkit::CrsBuilder& b) {
        b.i32(static_cast<std::int32_t>(transitions.size()));
        for (const auto& t : transitions) {
            for (char c : t.letters) b.u8(static_cast<std::uint8_t>(c));
            b.u8(t.can_end).u32(t.followers);
        }
        b.i32(static_cast<std::int32_t>(starts.size()));
        for (auto s : starts) b.u16(s);
        b.i32(static_cast<std::int32_t>(pool.size()));
        b.bytes({reinterpret_cast<const std::uint8_t*>(pool.data()), pool.size()});
        b.i32(static_cast<std::int32_t>(offsets.size()));
        for (auto o : offsets) b.u32(o);
    });
    auto db = formats::parse_name_database(bytes);
    if (!db) return nullptr;
    return std::make_shared<const formats::NameDatabase>(std::move(*db));
}

inline std::uint32_t letter_bit(char c) { return 1u << static_cast<unsigned>(c - 'a'); }
inline constexpr std::uint32_t kEndBit = 1u << 26;

// A small name table of a few dozen names: vowels and consonants alternate,
// and names may end after a vowel; "Lala" and "Mama" are listed words.
inline std::shared_ptr<const formats::NameDatabase> small_name_table() {
    std::vector<Transition> t;
    const std::string cons = "lmnr";
    const std::string vow = "aeio";
    std::uint32_t to_vowel = 0, to_cons = 0;
    for (char v : vow) to_vowel |= letter_bit(v);
    for (char c : cons) to_cons |= letter_bit(c);
    // Contexts of the form c v c v and v c v c over the small alphabet.
    for (char a : cons)
        for (char b : vow)
            for (char c : cons)
                for (char d : vow) t.push_back({{a, b, c, d}, 1, to_cons | kEndBit});
    for (char a : vow)
        for (char b : cons)
            for (char c : vow)
                for (char d : cons) t.push_back({{a, b, c, d}, 0, to_vowel});
    std::sort(t.begin(), t.end(), [](const Transition& x, const Transition& y) { return x.letters < y.letters; });
    std::vector<std::uint16_t> starts;
    for (std::uint16_t i = 0; i < t.size(); i += 7)
        if (t[i].can_end) starts.push_back(i);
    return make_names(std::move(t), std::move(starts), {"Lala", "Mama"});
}

// The town kit with the hooks a life context needs.
struct LifeTown {
    testkit::TownKit kit;
    LifeHooks hooks = default_life_hooks();
    std::uint64_t house1 = 0;
    std::uint64_t house3 = 0;
    std::uint64_t cemetery_template = 0;

    explicit LifeTown(std::uint32_t seed = 5489, std::int32_t width = 32) : kit(width, seed) {
        // The life rules' own cell and cost queries: the draws the tests
        // predict are theirs (one cell draw for an entity of two or more
        // use points), whatever fakes the kit's hooks hold.
        kit.hooks().activity_pick_cell = nullptr;
        kit.hooks().cell_travel_cost = nullptr;
        house1 = kit.residence("house", 2, 2, 1);
        house3 = kit.residence("block", 3, 2, 3);
        cemetery_template = kit.add_site_template(SiteTemplate{.entity_template = kit.building("cemetery", 4, 4)});
    }

    Town& town() { return kit.town(); }
    RuleTables& rules() { return kit.town().rules; }
    void set(RuleKey key, float v) { kit.town().rules.floats[key] = v; }
    void set_i(RuleKey key, std::int32_t v) { kit.town().rules.ints[key] = v; }

    // A residence in service: its record and its place in the residence list.
    EntityId home(std::int32_t x, std::int32_t y, bool many = false, std::int32_t family_limit = 10) {
        const std::uint64_t st = many ? house3 : house1;
        const EntityId id = kit.place_site(st, x, y);
        ResidenceRecord r = new_residence_record(*town().site_templates[st].residence, town().sites.at(id).inventory);
        r.family_limit = family_limit;
        town().building_records[id] = std::move(r);
        town().professions.residences.push_back(id);
        return id;
    }

    // A service building of the slot with one worker and the capacity.
    EntityId service(ServiceSlot slot, std::int32_t x, std::int32_t y, std::int32_t capacity = 15) {
        const auto s = static_cast<std::size_t>(slot);
        auto& link = town().agents.citizen_professions[s];
        if (!link.found) link = {true, kit.add_profession("kit:service" + std::to_string(s))};
        const EntityId id = kit.place(kit.building("service", 2, 2), x, y);
        Workplace w;
        w.profession = link.index;
        w.workers = {999};
        town().professions.workplaces[id] = w;
        town().attendances[id] = Attendance{link.index, {}, capacity};
        town().attendance_buildings.push_back(id);
        return id;
    }

    EntityId cemetery(std::int32_t x, std::int32_t y, std::vector<std::int32_t> graves) {
        const EntityId id = kit.place_site(cemetery_template, x, y);
        town().sites.at(id).graves = std::move(graves);
        town().cemeteries.push_back(id);
        return id;
    }

    // A citizen standing at the cell, in the character tree as the citizen
    // pass puts it there (the people rules ask the tree who stands near).
    CitizenIndex citizen(std::int32_t x, std::int32_t y, float age, std::uint8_t sex) {
        const CitizenIndex c = kit.add_citizen(x, y, {.age = age, .sex = sex});
        CharacterRecord& character = town().agents.character_records[c];
        character.tree_slot =
            character_tree_add(town().characters.tree, CharacterKind::Citizen, c, character.position, character.radius);
        return c;
    }

    CitizenRecord& rec(CitizenIndex c) { return town().agents.citizen_records[c]; }
    CitizenBase& base(CitizenIndex c) { return town().citizens[c]; }
};

}  // namespace hm::game::people_test
