// New citizens: newborns and the founding families of a town.
#include "hm/game/people/life/citizens.hpp"

#include "hm/core/assert.hpp"
#include "hm/game/people/life/names.hpp"

namespace hm::game {

namespace {

// Makes citizen records for newborns, for the founding families and as stripped copies of existing
// citizens. new_citizen and add_settler take their random draws in a fixed order, so moving a draw
// changes every later result from the same generator state. spread_citizens builds families on top
// of add_settler and links their members through the indexes it returns. A missing name table
// gives an empty name and takes no draw.
std::string citizen_name(const std::shared_ptr<const formats::NameDatabase>& table, core::Mt19937& rng) {
    if (!table) return {};
    return generate_name(*table, rng, kCitizenNameMin, kCitizenNameMax);
}

// The model variant from two raw draws, on wrapping 32-bit sums.
std::int32_t appearance_of(std::uint32_t u1, std::uint32_t u2) { return static_cast<std::int32_t>((u1 + u2) % 8u); }

}  // namespace

// Only the position comes from the parent. Spouse and guardian are not set, so the caller has to
// tie the child to its family. Sex 1 uses the male name table, any other value the female one.
CitizenBase new_citizen(core::Mt19937& rng, const CitizenTemplate& tmpl, const CitizenBase& parent,
                        std::uint8_t sex) {
    CitizenBase b;
    b.name = citizen_name(sex == 1 ? tmpl.male_names : tmpl.female_names, rng);
    const std::uint32_t u1 = core::rand_next_u32(rng);
    const std::uint32_t u2 = core::rand_next_u32(rng);
    const float t = core::rand_float_tol(rng);
    b.age = 0;
    b.lifespan = t * tmpl.lifespan_spread + tmpl.lifespan_base;
    b.appearance = appearance_of(u1, u2);
    b.education = 0;
    b.position = parent.position;
    b.sex = sex;
    b.educated = false;
    return b;
}

// Appends one settler and returns its index, which stays good while the list grows, unlike a
// reference. Slot 0 gives sex 1 and slot 1 gives sex 0; the slot also picks the name table.
CitizenIndex add_settler(SettlerGroup& group, core::Mt19937& rng, float age, std::uint8_t slot, bool educated) {
    HM_ASSERT(slot <= 1, "settler slot other than 0 and 1");
    const float d1 = core::rand_float_tol(rng);
    const float d2 = core::rand_float_tol(rng);
    CitizenBase b;
    b.name = citizen_name(group.names[slot], rng);
    const std::uint32_t u1 = core::rand_next_u32(rng);
    const std::uint32_t u2 = core::rand_next_u32(rng);
    const float t = core::rand_float_tol(rng);
    b.age = age;
    b.lifespan = t * group.lifespan_spread + group.lifespan_base;
    b.appearance = appearance_of(u1, u2);
    // Education is granted only from adult_age on, whatever the caller asks for.
    b.educated = educated && group.adult_age <= age;
    b.education = b.educated ? group.education : 0;
    // The axes are offset independently, so settlers fill a square around the centre, not a
    // circle.
    b.position = {group.centre.x + group.radius * d2, group.centre.y + group.radius * d1, group.centre.z};
    b.sex = static_cast<std::uint8_t>(1 - slot);
    group.records.push_back(std::move(b));
    return group.records.size() - 1;
}

void spread_citizens(SettlerGroup& group, core::Mt19937& rng, const std::vector<FamilyEntry>& families) {
    const float a = group.youngest_adult_age;
    // Adult ages run from the youngest adult age towards half the age span. With 16 and a span of
    // 80, b is 24, and a draw of 0.5 gives an age of 28.
    const float b = group.age_span * 0.5f - a;
    // The slot lives outside the family loop, so children alternate in sex across the whole group,
    // even when families have one child each.
    std::uint8_t child_slot = 1;
    for (const FamilyEntry& entry : families) {
        const float man_age = core::rand_float(rng) * b + a;
        const CitizenIndex man = add_settler(group, rng, man_age, 0, entry.educated);
        const float woman_age = core::rand_float(rng) * b + a;
        const CitizenIndex woman = add_settler(group, rng, woman_age, 1, entry.educated);
        group.records[man].spouse = woman;
        group.records[woman].spouse = man;
        // The added 1 makes most_children itself possible: a value of 3 gives 0 to 3 children, and
        // 0 gives none.
        const std::uint32_t k = core::rand_below(rng, static_cast<std::uint32_t>(entry.most_children) + 1u);
        for (std::uint32_t i = 0; i < k; ++i) {
            const float child_age = core::rand_float(rng) * group.adult_age;
            const CitizenIndex child = add_settler(group, rng, child_age, child_slot, false);
            group.records[child].guardian = woman;
            child_slot = static_cast<std::uint8_t>(1 - child_slot);
        }
    }
}

// Everything is copied first and then the ties and schooling are cleared, so a field added to
// CitizenBase is carried over unless it is reset here. Age, name and lifespan stay those of the
// source.
CitizenBase unattached_citizen(const CitizenBase& from, std::uint8_t sex) {
    CitizenBase b = from;
    b.spouse.reset();
    b.guardian.reset();
    b.school_copy.reset();
    b.education = 0;
    b.educated = false;
    b.sex = sex;
    return b;
}

}  // namespace hm::game
