// The base records of new citizens: newborns from a template and a parent,
// and the founding families of a new town.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/game/model/citizen.hpp"

namespace hm::game {

inline constexpr std::int32_t kCitizenNameMin = 3;
inline constexpr std::int32_t kCitizenNameMax = 10;

struct CitizenTemplate {
    float lifespan_base = 0;
    float lifespan_spread = 0;
    std::shared_ptr<const formats::NameDatabase> male_names{};    // sex 1
    std::shared_ptr<const formats::NameDatabase> female_names{};  // sex 0
};

struct SettlerGroup {
    std::vector<CitizenBase>& records;
    // A settler of slot s takes table s and gets sex 1 − s.
    std::shared_ptr<const formats::NameDatabase> names[2]{};
    float youngest_adult_age = 0;
    float age_span = 0;
    float lifespan_base = 0;
    float lifespan_spread = 0;
    float adult_age = 0;
    std::int32_t education = 0;
    float radius = 0;
    Vec3 centre{};
};

struct FamilyEntry {
    bool educated = false;
    std::int32_t most_children = 0;
};

CitizenBase new_citizen(core::Mt19937& rng, const CitizenTemplate& tmpl, const CitizenBase& parent, std::uint8_t sex);

// A copy of `from` made a citizen of its own, for factories without name
// tables: it keeps the name, looks and lifespan, takes `sex`, and has no
// spouse, guardian, school or learning. Draws nothing.
CitizenBase unattached_citizen(const CitizenBase& from, std::uint8_t sex);

CitizenIndex add_settler(SettlerGroup& group, core::Mt19937& rng, float age, std::uint8_t slot, bool educated);

void spread_citizens(SettlerGroup& group, core::Mt19937& rng, const std::vector<FamilyEntry>& families);

}  // namespace hm::game
