// One animal: its creation, its visits (ageing, breeding countdown, growth,
// idling and short walks inside its area), its actions and its home.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "wildlife_detail.hpp"

namespace hm::game {

namespace {

// Runs the life of single animals, from creation through ageing to removal. Creation goes through
// roll_animal_traits, insert_animal and place_animal in that order, with no other entity placed
// between the last two. After that update_animal does the work on each visit: it ages the animal,
// then waits for its action and timer to finish, and at last chooses between start_idle and a walk
// set through set_animal_action. The functions share the store, map and random generator in
// Wildlife, so the order of the draws affects what later animals do.
constexpr std::int32_t kWalkTries = 100;
constexpr std::int32_t kFailuresBeforeRehoming = 10;
// The animals' walks: the ground kinds they may cross and their cost profile.
constexpr std::int32_t kAnimalKindMask = 0xF9F;
constexpr std::int32_t kAnimalCostProfile = 1;

// A value that is not a number becomes 0 and one too large saturates, so odd parameters cannot
// overflow a timer.
Micros f32_to_micros(float v) {
    if (std::isnan(v)) return 0;
    return core::sat_f64_to_i64(static_cast<double>(v) / 1e-6);
}

// A negative size would turn into a huge bound, so callers must pass 0 or more.
std::uint32_t as_bound(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

float wildlife_seconds(Micros us) { return static_cast<float>(static_cast<double>(us) * 1e-6); }
Micros wildlife_seconds_to_micros(float seconds) { return f32_to_micros(seconds * 1.0f); }
// A month is 300 seconds and a year 3600, which makes twelve months to the year.
Micros wildlife_months_to_micros(float months) { return f32_to_micros(months * 300.0f); }
Micros wildlife_years_to_micros(float years) { return f32_to_micros(years * 3600.0f); }

Wildlife town_wildlife(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                       core::Scheduler& scheduler) {
    return Wildlife{town.characters, town.placed,  town.templates, town.town_map, heights,
                    rng,              scheduler,    town.character_animation_groups, town.shared_animations};
}

// Two lookups: template and variant lead to a group, and the group's key leads to the set. Null
// when either step finds nothing.
const AnimationSet* animal_animation_set(const CharacterStore& store, const CharacterAnimationGroups& groups,
                                         std::uint64_t template_index, std::uint64_t variant) {
    const auto g = groups.find({template_index, variant});
    if (g == groups.end() || !g->second) return nullptr;
    const auto s = store.animation_sets.find(g->second->key);
    return s == store.animation_sets.end() ? nullptr : &s->second;
}

namespace wildlife_detail {

// Size grows in a straight line from 0.33 at birth to 1 at maturity, passing 0.665 halfway, and
// then stays at 1. An age and maturity both 0 divide to no number, which also counts as full size.
float animal_size(float age, float maturity) {
    const float v = age / maturity * 0.67f + 0.33f;
    return std::isnan(v) || v > 1.0f ? 1.0f : v;
}

// The animal's size and its character's scale must stay equal, so both are set here.
void set_size(Animal& a, float size) {
    a.size = size;
    a.character.scale = size;
}

// Cells are numbered row by row. With a width of 64, cell 65 is column 1, row 1, and its centre is
// (-30.5, -30.5).
Vec3 cell_world_centre(std::int32_t width, std::int32_t cell) {
    const float o = static_cast<float>(width / 2) - 0.5f;
    return {static_cast<float>(cell % width) - o, static_cast<float>(cell / width) - o, 0.0f};
}

float ground_at(const Wildlife& w, float x, float y) {
    return floor_height_at(w.map.floors, w.map.side(), w.heights, x, y).height;
}

const AnimalParameters* animal_parameters(const Wildlife& w, std::uint64_t template_index) {
    const auto it = w.store.animal_parameters.find(template_index);
    return it == w.store.animal_parameters.end() ? nullptr : &it->second;
}

void note_missing_parameters(std::string_view what, EntityId entity, std::uint64_t template_index) {
    // Once per kind and thread: the visit comes back every few seconds.
    thread_local std::set<std::pair<std::string, std::uint64_t>> noted;
    if (!noted.emplace(std::string(what), template_index).second) return;
    const auto& log = HM_LOGGER(kWildlifeLogTarget);
    HM_LOG(log, warn, "{} {} of template {} has no parameters; passed over", what, entity, template_index);
}

// The entity must already be in the placed list, since its bucket is read from there.
void schedule_wildlife_entity(Wildlife& w, EntityId e) {
    const auto r = core::schedule_components(w.scheduler, e, e, w.placed[e].bucket);
    HM_ASSERT(r.has_value(), core::kInvalidBucket);
}

}  // namespace wildlife_detail

using namespace wildlife_detail;

// Near the low edges the square is shifted and keeps its size; near the high edges it is cut
// short. With a width of 100 and a size of 10, home column 2 gives columns 0 to 9, while home
// column 98 starts at 93 and gets a width of 100 - 93 - 1 = 6, so it ends at 98.
AnimalArea home_square(std::int32_t width, std::int32_t home, std::int32_t home_size) {
    const std::int32_t x0 = std::max(home % width - home_size / 2, 0);
    const std::int32_t y0 = std::max(home / width - home_size / 2, 0);
    const std::int32_t w = home_size + x0 < width ? home_size : width - x0 - 1;
    const std::int32_t h = home_size + y0 < width ? home_size : width - y0 - 1;
    return {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(w),
            static_cast<std::int16_t>(h)};
}

bool area_contains_cell(const AnimalArea& area, std::int32_t width, std::int32_t cell) {
    const std::int32_t x = cell % width;
    const std::int32_t y = cell / width;
    // The far edges are excluded: an area at x 93 with width 6 holds columns 93 to 98.
    return area.x <= x && x < area.x + area.w && area.y <= y && y < area.y + area.h;
}

// Draws what differs between animals of one kind. Without parameters it returns nothing and makes
// no draw.
std::optional<AnimalTraits> roll_animal_traits(Wildlife& w, std::uint64_t template_index) {
    const AnimalParameters* p = animal_parameters(w, template_index);
    if (p == nullptr) return std::nullopt;
    HM_ASSERT(template_index < w.templates.size(), "template index outside the list");
    AnimalTraits t;
    if (const auto& model = w.templates[template_index].model) {
        // Only a model with random variants uses up a draw here, and it comes before the draw for
        // the life span. Negative fixed indexes are raised to 0.
        t.variant = model->random_variant ? core::rand_below(w.rng, static_cast<std::uint32_t>(model->variants.size()))
                                          : static_cast<std::uint64_t>(std::max(model->fixed_variant, 0));
        t.model = static_cast<std::uint64_t>(std::max(model->fixed_model, 0));
    }
    t.life = p->life + p->life_spread * core::rand_float_tol(w.rng);
    return t;
}

// Adds the animal to the store only; place_animal gives it an entity, a place in the character
// tree and a home. Returns nothing when the kind has no parameters.
std::optional<EntityId> insert_animal(Wildlife& w, std::uint64_t template_index, const AnimalTraits& traits,
                                      Vec3 position, float heading, bool male) {
    const AnimalParameters* p = animal_parameters(w, template_index);
    if (p == nullptr) return std::nullopt;
    // The id is the index the next placed entity will get, so place_animal must run before
    // anything else is placed.
    const EntityId id = w.placed.size();
    // A male takes model 1 when his variant has at least two models; otherwise the rolled model
    // stands.
    std::uint64_t model = traits.model;
    if (const auto& m = w.templates[template_index].model;
        male && m && traits.variant < m->variants.size() && m->variants[traits.variant].models.size() >= 2)
        model = 1;
    Animal a;
    // Kinds with livestock parameters begin as strays, all others as wild. The list of strays
    // itself is filled only in place_animal.
    a.owner = w.store.livestock_parameters.contains(template_index) ? LivestockOwner{LivestockOwnerKind::Stray, 0}
                                                                    : LivestockOwner{LivestockOwnerKind::Wild, 0};
    a.character.animations.layers = {AnimationLayer{.clip = 0}};
    a.character.radius = p->radius;
    a.character.values.values = p->character_values;
    // The second movement value is the kind's walking speed.
    a.character.speed = p->character_values[1];
    a.character.normal_speed = p->character_values[1];
    a.character.position = position;
    a.character.target_heading = heading;
    a.character.scale = 1.0f;
    // Marks the animal as not yet in the character tree.
    a.character.tree_slot = -1;
    a.template_index = template_index;
    a.variant = traits.variant;
    a.model = model;
    a.flags = kAnimalHasHome;
    a.life = traits.life;
    a.male = male;
    set_size(a, animal_size(a.age, p->maturity));
    w.store.animals.insert_or_assign(id, std::move(a));
    return id;
}

// Finishes what insert_animal began. The entity comes first, because scheduling reads its bucket
// from the placed list.
void place_animal(Wildlife& w, EntityId id, bool schedule) {
    const auto it = w.store.animals.find(id);
    HM_ASSERT(it != w.store.animals.end(), "placing an animal that was never inserted");
    const std::int32_t width = w.map.side();
    const EntityId e = add_wildlife_entity(w.placed, w.templates, width, it->second.template_index,
                                           it->second.character.position);
    HM_ASSERT(e == id, "an entity was placed between an animal's insertion and its placing");
    if (schedule) schedule_wildlife_entity(w, e);
    w.store.kinds[id] = {WildlifeKind::Animal, 0};
    Animal& a = it->second;
    a.character.turn.displayed_yaw = a.character.target_heading;
    a.character.turn.target_yaw = a.character.target_heading;
    a.character.tree_slot =
        character_tree_add(w.store.tree, CharacterKind::Animal, id, a.character.position, a.character.radius);
    if ((a.flags & kAnimalHasHome) != 0) {
        const AnimalParameters* p = animal_parameters(w, a.template_index);
        a.home = wildlife_cell_index(width, a.character.position.x, a.character.position.y);
        // Without parameters the home size counts as 0.
        a.area = home_square(width, a.home, p != nullptr ? p->home_size : 0);
        // This first visit can remove the animal, so a and it must not be used after it; the store
        // is searched again below.
        update_animal(w, id, 0);
    }
    // An animal that died on its first visit (a life span below 0) stays off
    // the strays: the list would keep an id that no longer exists.
    const auto again = w.store.animals.find(id);
    if (again != w.store.animals.end() && !again->second.removed &&
        again->second.owner.kind == LivestockOwnerKind::Stray)
        w.store.stray_livestock.push_back(id);
}

// Ends whatever the animal is doing and then starts the given action; an action of no kind just
// leaves it with none. Without an animation group for its template and variant nothing changes,
// not even the running action.
void set_animal_action(Wildlife& w, EntityId id, CharacterAction action) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end()) return;
    Animal& a = it->second;
    if (!w.groups.contains({a.template_index, a.variant})) return;
    const AnimationSet* set = animal_animation_set(w.store, w.groups, a.template_index, a.variant);
    // The stack is taken out of the character while the calls below work on both, and is put back
    // at the end.
    ActionStack stack = std::exchange(a.character.actions, ActionStack{});
    std::vector<Inventory> no_inventories;
    abort_character_actions(stack, a.character, w.shared, set, no_inventories);
    if (action_kind(action) != kNoActionKind)
        push_character_level(stack, a.character, w.shared, set, std::move(action));
    a.character.actions = std::move(stack);
}

void stop_animal(Wildlife& w, EntityId id) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end()) return;
    Animal& a = it->second;
    // Set before the early return, so an animal without an action also obeys it the next time it
    // has to choose.
    a.flags |= kAnimalStopped;
    if (a.character.actions.levels.empty()) return;
    const AnimationSet* set = animal_animation_set(w.store, w.groups, a.template_index, a.variant);
    ActionStack stack = std::exchange(a.character.actions, ActionStack{});
    std::vector<Inventory> no_inventories;
    abort_character_actions(stack, a.character, w.shared, set, no_inventories);
    a.character.actions = std::move(stack);
    // The visit now finds it stopped and leaves it standing.
    update_animal(w, id, 0);
}

// Plays a clip and sets the timer that holds off the next choice. With turn set, the animal also
// faces a random direction.
void start_idle(Wildlife& w, EntityId id, std::uint64_t clip, float seconds, bool turn) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end()) return;
    Animal& a = it->second;
    if (w.groups.contains({a.template_index, a.variant})) {
        play_character_animation(a.character.animations, w.shared,
                                 animal_animation_set(w.store, w.groups, a.template_index, a.variant), clip, 0);
    } else {
        // Without an animation group the clip is entered directly as the only layer, and the old
        // pose is dropped.
        a.character.animations.layers = {AnimationLayer{.clip = clip}};
        a.character.pose.clear();
    }
    a.timer = wildlife_seconds_to_micros(seconds);
    if (!turn) return;
    float x = core::rand_float_tol(w.rng);
    float y = core::rand_float_tol(w.rng);
    // A zero vector has no direction, so it is left as it is and not divided by its length.
    if (const float l2 = x * x + y * y; l2 != 0.0f) {
        const float l = std::sqrt(l2);
        x = x / l;
        y = y / l;
    }
    a.character.flag_28 = 0;
    Vec3 facing{y, x, 0.0f};
    if (const float l2 = facing.x * facing.x + facing.y * facing.y; l2 != 0.0f) {
        const float l = std::sqrt(l2);
        facing = {facing.x / l, facing.y / l, 0.0f};
    }
    a.character.direction = facing;
    // The heading has to match the swapped components of the facing: x = 1, y = 0 faces (0,1) with
    // heading 0, and x = 0, y = 1 faces (1,0) with heading -90.
    const float heading = core::crt_atan2f(-y, x) * 57.29578f;
    // Both yaws get the same value, so the new heading shows at once with no turn left to play.
    a.character.turn.displayed_yaw = heading;
    a.character.turn.target_yaw = heading;
}

void rehome_animal(Wildlife& w, EntityId id, std::int32_t home_size) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end()) return;
    Animal& a = it->second;
    // The search starts from the old home, or from cell 0 when there was none. The area depends on
    // the home, so the two change together.
    a.home = find_free_cell_near(w.map, std::max(a.home, 0));
    a.area = home_square(w.map.side(), a.home, home_size);
}

// The timer only gates the choice of what to do next; ageing, breeding and size are brought up to
// date on each visit, even during an action. An animal that is gone, removed or without parameters
// is passed over.
void update_animal(Wildlife& w, EntityId id, Micros elapsed) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end() || it->second.removed) return;
    const AnimalParameters* p = animal_parameters(w, it->second.template_index);
    if (p == nullptr) {
        note_missing_parameters("animal", id, it->second.template_index);
        return;
    }
    const std::int32_t width = w.map.side();
    HM_ASSERT(width >= 1, "a wildlife map narrower than one cell");
    {
        Animal& a = it->second;
        // Age is in years: 3600 elapsed seconds add 1.
        a.age = a.age + static_cast<float>(static_cast<double>(elapsed) * 1e-6) * 0.00027777778f;
        if (a.age > a.life) {
            // The record may be gone after this, so the visit ends here.
            remove_animal(w.store, id);
            return;
        }
        // Runs only for males with the breeding flag, and pauses while the ready flag is set. A
        // breed value of 0 means no countdown is running.
        if (a.male && (a.flags & kAnimalBreeding) != 0 && (a.flags & kAnimalReadyToGiveBirth) == 0) {
            if (a.breed > 0) {
                a.breed = core::saturating_sub(a.breed, elapsed);
                if (a.breed <= 0) {
                    a.flags |= kAnimalReadyToGiveBirth;
                    a.breed = 0;
                }
            } else if (a.breed == 0 && a.age > p->maturity) {
                const float r = core::rand_float(w.rng);
                // The countdown is one interval plus a random share of another: an interval of 2
                // years and a draw of 0.5 give 3 years.
                a.breed = wildlife_years_to_micros(p->breed_interval * r + p->breed_interval);
            }
        }
        set_size(a, animal_size(a.age, p->maturity));
        // While an action runs, the idle timer stands still and no new choice is made.
        if (!a.character.actions.levels.empty()) return;
        a.timer = core::saturating_sub(a.timer, elapsed);
        if (a.timer > 0) return;
    }

    std::uint64_t clip = 0;
    bool walk = true;
    if ((it->second.flags & kAnimalStopped) != 0) {
        // A stopped animal plays clip 1 on every choice and never gets as far as a walk.
        clip = 1;
        walk = false;
    } else {
        Animal& a = it->second;
        if ((a.flags & kAnimalHasHome) != 0) {
            // A home off the map must be caught first, because the cell is used as an index just
            // below.
            bool move_home = a.home < 0 || static_cast<std::size_t>(a.home) >= w.map.cell_types.size();
            if (!move_home) {
                const auto cell = static_cast<std::size_t>(a.home);
                const CellEntity held = w.map.occupancy[cell];
                if (held.set != 0 && held.entity < w.placed.size()) {
                    const std::uint64_t t = w.placed[held.entity].template_index;
                    // An occupant whose template has no trade drives the animal from its home
                    // cell; one with trade does not.
                    if (t < w.templates.size() && !w.templates[t].trade) move_home = true;
                }
                if (w.map.cell_types[cell] != kFlatCell) move_home = true;
            }
            // Done before the area test below, so that the animal is measured against its new
            // area.
            if (move_home) rehome_animal(w, id, p->home_size);
        }
        const std::int32_t cell = wildlife_cell_index(width, a.character.position.x, a.character.position.y);
        if (area_contains_cell(a.area, width, cell)) {
            // Inside its area the animal walks on a draw of 0, one in four, and otherwise idles
            // with clip 1, 2 or 3. Outside it there is no draw: it walks back.
            const std::uint32_t d = core::rand_below(w.rng, 4);
            if (d != 0) {
                clip = d;
                walk = false;
            }
        }
    }

    if (walk) {
        const float o = static_cast<float>(width / 2) - 0.5f;
        std::int32_t failures = 0;
        bool found = false;
        float px = 0, py = 0, ground = 0;
        for (std::int32_t attempt = 0; attempt < kWalkTries; ++attempt) {
            // Read again on each try, because rehoming below replaces the area.
            const AnimalArea area = w.store.animals.at(id).area;
            const auto dy = static_cast<std::int32_t>(core::rand_below(w.rng, as_bound(area.h)));
            const auto dx = static_cast<std::int32_t>(core::rand_below(w.rng, as_bound(area.w)));
            const std::int32_t k = (area.x + dx) + (area.y + dy) * width;
            const float cx = static_cast<float>(k % width);
            const float cy = static_cast<float>(k / width);
            ground = ground_at(w, cx - o, cy - o);
            const float jy = core::rand_float_tol(w.rng);
            const float jx = core::rand_float_tol(w.rng);
            // After 11 failures the animal gets a new home and the count starts over. This try
            // still tests the cell it has already drawn; the new area applies from the next one.
            if (failures > kFailuresBeforeRehoming) {
                rehome_animal(w, id, p->home_size);
                failures = 0;
            }
            // A draw of 1 shifts the point 0.4 from the cell's centre, which is still within the
            // half width of 0.5.
            px = cx - o + 0.4f * jx;
            py = cy - o + 0.4f * jy;
            const auto at = static_cast<std::size_t>(wildlife_cell_index(width, px, py));
            if (w.map.cell_types[at] == kFlatCell) {
                found = true;
                break;
            }
            ++failures;
        }
        if (found) {
            // Varies the pace a little: a draw of 0.5 gives a factor of 1.05.
            const float s = core::rand_float_tol(w.rng);
            action::MoveTo move;
            move.walk_clip = 0;
            move.stand_clip = 1;
            move.path_index = -1;
            move.target = {px, py, ground};
            move.flags = kAnimalKindMask;
            move.cost_mode = kAnimalCostProfile;
            move.speed_factor = 1.0f + 0.1f * s;
            set_animal_action(w, id, box_character_action(std::move(move)));
            // With the timer at 0, the first visit after the walk ends chooses again at once.
            w.store.animals.at(id).timer = 0;
            return;
        }
        // None of the 100 tries found a flat cell, so the animal idles with clip 1, 2 or 3.
        clip = core::rand_below(w.rng, 3) + 1;
    }
    const float r = core::rand_float(w.rng);
    // The pause lasts one idle time plus a random share of another: an idle time of 4 and a draw
    // of 0.25 give 5 seconds.
    start_idle(w, id, clip, p->idle_time * r + p->idle_time, p->turn_when_idle);
}

}  // namespace hm::game
