// The HUD of the running town.
#include "hm/app/gameplay/hud/hud.hpp"

#include <algorithm>
#include <cmath>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/speed.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/core/text.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/registry.hpp"

namespace hm::app {

namespace {

// Collects what the HUD shows from the running game. hud_update reads the GameScreen into a fresh
// HudValues without changing the screen, and refresh_hud hands that snapshot to the town panels
// after the toolbar texts have been renewed. The toolbar gets its entity counts another way: a
// TemplateCounts object answers by template name from one walk over the placed list. Names are
// compared in the form template_key gives them, so both sides must go through it. With no town,
// counts are 0 and hud_update returns early.
constexpr float kFarPlane = 512.0f;

// Clamps before narrowing: 3,000,000,000 becomes 2,147,483,647, where a bare cast would come out
// negative.
std::int32_t saturate_count(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, 0x7FFFFFFF));
}

// The town's entities by template, counted in one walk over the placed list
// the first time an entry asks, however many entries ask afterwards; each
// counted template's name lower-cased once.
// A template's name as the counts compare it.
std::string template_key(std::string_view name) { return core::ascii_lower(sim::resource_path_key(name)); }

// Shared by the counts and first_template_entity, so a dying entity drops out of both at the same
// moment.
bool counted_structure(const game::PlacedEntity& p) { return p.alive && p.dying == 0; }

class TemplateCounts {
public:
    explicit TemplateCounts(const GameScreen& screen) : screen_(screen) {}

    // The tallies are taken at the first call that finds a town and then kept, so later changes to
    // the placed list go unseen by this object. Templates whose names come out equal under
    // template_key are added together.
    std::int32_t operator()(std::string_view template_name) {
        if (!screen_.sim.town) return 0;
        const game::Town& town = *screen_.sim.town;
        if (!counted_) {
            by_template_.assign(town.templates.size(), 0);
            // A template index beyond the list is skipped, and a tally stops at the int32 maximum
            // instead of overflowing.
            for (const game::PlacedEntity& p : town.placed)
                if (counted_structure(p) && p.template_index < by_template_.size() &&
                    by_template_[p.template_index] < 0x7FFFFFFF)
                    ++by_template_[p.template_index];
            keys_.assign(by_template_.size(), std::string{});
            // Templates with no counted entity keep a blank key; the lookup tests the tally first,
            // so blanks are not compared.
            for (std::size_t t = 0; t < by_template_.size(); ++t)
                if (by_template_[t] != 0) keys_[t] = template_key(town.templates[t].key);
            counted_ = true;
        }
        const std::string key = template_key(template_name);
        std::int64_t count = 0;
        for (std::size_t t = 0; t < by_template_.size(); ++t)
            if (by_template_[t] != 0 && keys_[t] == key)
                count += by_template_[t];
        return static_cast<std::int32_t>(std::min<std::int64_t>(count, 0x7FFFFFFF));
    }

private:
    const GameScreen& screen_;
    std::vector<std::int32_t> by_template_;
    // The counted templates' names as the entries' names are compared.
    std::vector<std::string> keys_;
    // A flag of its own, since empty tallies can also mean a town without templates.
    bool counted_ = false;
};

}  // namespace

// Time is in microseconds and a year lasts 3600 seconds, so a month takes 300. For 1,600,000,000
// that is 1600 / 3600 * 12 = 5.33, month 5. Negative times give 0 and times past the year's end
// give 11.
std::uint64_t hud_month(std::int64_t time_in_year) {
    const float seconds = static_cast<float>(time_in_year) * 1e-6f;
    const float month = std::floor(seconds / 3600.0f * 12.0f);
    if (!(month > 0.0f)) return 0;
    return month >= 11.0f ? 11 : static_cast<std::uint64_t>(month);
}

// Casts a ray from the eye through each screen corner and keeps the x and y where it meets the
// ground plane z = 0. The points follow the order of the corners array, lower pair first, not the
// order around the outline.
std::array<HudPoint, 4> frustum_ground_points(const OrbitCamera& camera, float aspect) {
    const float hr = camera.heading * kRadiansPerDegree, pr = camera.pitch * kRadiansPerDegree;
    const gfx::Vec3 target{camera.x, camera.y, 0.0f};
    const gfx::Vec3 offset =
        gfx::Vec3{-std::sin(hr) * std::cos(pr), std::cos(hr) * std::cos(pr), std::sin(pr)} * camera.distance;
    // The eye's height is -sin(pitch) * distance, so a negative pitch puts it above the ground.
    const gfx::Vec3 eye = target - offset;
    const CameraBasis basis = camera_basis(eye, target);
    const float x_scale = 1.0f / std::tan(horizontal_fov(aspect) * kRadiansPerDegree * 0.5f);
    const std::array<std::pair<float, float>, 4> corners = {{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    std::array<HudPoint, 4> out{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // A unit step along the view direction moves the ray one unit
        // towards the far plane.
        const gfx::Vec3 dir = basis.forward + basis.right * (corners[i].first / x_scale) +
                              basis.up * (corners[i].second / kCameraYScale);
        float t = kFarPlane;
        // With the eye at height 10, a dir.z of -0.5 meets the ground at t = 20, while -0.01 would
        // need 1000 and is cut to 512. A level or rising ray has no ground ahead and stays at the
        // far plane.
        if (dir.z < 0.0f) t = std::min(-eye.z / dir.z, kFarPlane);
        const gfx::Vec3 p = eye + dir * t;
        out[i] = HudPoint{p.x, p.y};
    }
    return out;
}

HudValues hud_update(const GameScreen& screen) {
    HudValues h;
    h.town_name = screen.start.town_name;
    h.show_celsius = screen.show_celsius ? 1 : 0;
    const sim::SimState& s = screen.sim;
    h.year = static_cast<std::uint32_t>(s.calendar.year);
    h.month = hud_month(s.calendar.time);
    if (screen.world_view) {
        if (const auto* orbit = std::get_if<OrbitCamera>(&screen.world_view->camera))
            h.frustum = frustum_ground_points(*orbit, screen.aspect);
    }
    if (!s.town) {
        h.workers_by_profession = {0};
        return h;
    }
    const game::Town& town = *s.town;
    h.town_events = s.event_log;
    const sim::ProfessionCounts counts = sim::count_workers_by_profession(town);
    h.workers_by_profession.reserve(counts.workers.size());
    for (const auto w : counts.workers) h.workers_by_profession.push_back(saturate_count(w));
    h.available_by_profession.reserve(counts.slots.size());
    for (const auto w : counts.slots) h.available_by_profession.push_back(saturate_count(w));
    // A negative side would wrap to a huge unsigned size.
    h.map_size = static_cast<std::uint32_t>(std::max(town.town_map.side(), 0));
    if (s.environment) {
        h.temperature = s.environment->temperature;
        h.weather = s.environment->state;
    }
    h.hearts_max = game::rule_value(town.rules, game::RuleKey::MaxHealth);
    h.stars_max = game::rule_value(town.rules, game::RuleKey::MaxHappiness);
    // Written as a negated test so that NaN is replaced too; hud_mood divides by both maxima.
    if (!(h.hearts_max > 0.0f)) h.hearts_max = 1.0f;
    if (!(h.stars_max > 0.0f)) h.stars_max = 1.0f;

    float hearts = 0.0f, stars = 0.0f;
    std::uint32_t visited = 0;
    const auto& records = town.agents.citizen_records;
    h.citizens.reserve(town.citizens.size());
    // Citizens and their records are matched by index, so the walk ends with the shorter list.
    for (std::size_t i = 0; i < town.citizens.size() && i < records.size(); ++i) {
        const game::CitizenBase& c = town.citizens[i];
        if (!c.alive) continue;
        const game::CitizenRecord& r = records[i];
        const std::uint64_t entity = game::kFirstCitizenAgent + i;
        for (std::size_t bit = 0; bit < h.status_counts.size(); ++bit)
            if ((r.status_bits >> bit) & 1u) ++h.status_counts[bit];
        const auto mark = town.marks.find(entity);
        const bool marked = mark != town.marks.end() && mark->second != 0;
        const bool adult = c.age >= town.household.adult_age;
        // A mark outranks age, so a marked child counts in slot 1. Each living citizen lands in
        // exactly one slot.
        if (marked)
            ++h.population[1];
        else if (!adult)
            ++h.population[2];
        else
            ++h.population[0];
        hearts += r.health;
        stars += r.happiness;
        ++visited;
        h.citizens.push_back(HudCitizen{entity, r.profession, adult && !marked, r.status_bits});
    }
    if (visited > 0) {
        h.hearts = hearts / static_cast<float>(visited);
        h.stars = stars / static_cast<float>(visited);
    }
    const auto stock = game::count_town_stock(town.raw_materials, sim::collect_entity_item_lists(town.storages, town));
    // The copy has no bound of its own: h.stock must be at least as long as the counted stock.
    std::copy(stock.begin(), stock.end(), h.stock.begin());
    for (std::size_t i = 0; i < h.limits.size() && i < s.stock.limit.size(); ++i)
        h.limits[i] = static_cast<std::int32_t>(s.stock.limit[i]);
    h.town_flags = town.option_word;
    return h;
}

void refresh_game_toolbar_texts(GameScreen& screen, ui::UiContext& ui) {
    if (!screen.toolbar) return;
    // The callback holds this local by reference, so it may be called only while
    // refresh_toolbar_texts runs.
    TemplateCounts counts(screen);
    refresh_toolbar_texts(*screen.toolbar, ui, static_cast<std::int32_t>(steps_per_update(screen.speed_index)),
                          screen.paused, [&counts](std::string_view name) { return counts(name); });
}

HudValues refresh_hud(GameScreen& screen, LoopContext& ctx) {
    refresh_game_toolbar_texts(screen, ctx.ui());
    HudValues hud = hud_update(screen);
    refresh_town_panels(screen.utility_windows, ctx.ui(), hud);
    return hud;
}

// Walks the placed list anew on each call; for many names, one shared TemplateCounts is cheaper.
std::int32_t count_template_entities(const GameScreen& screen, std::string_view template_name) {
    return TemplateCounts(screen)(template_name);
}

// Returns the lowest matching index in the placed list; 0 is a valid answer, so a miss is nullopt.
std::optional<std::uint64_t> first_template_entity(const GameScreen& screen, std::string_view template_name) {
    if (!screen.sim.town) return std::nullopt;
    const game::Town& town = *screen.sim.town;
    const std::string key = template_key(template_name);
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        const game::PlacedEntity& p = town.placed[i];
        if (counted_structure(p) && p.template_index < town.templates.size() &&
            template_key(town.templates[p.template_index].key) == key)
            return i;
    }
    return std::nullopt;
}

// The mean of two fractions: 3 of 5 hearts and 2 of 5 stars give (0.6 + 0.4) / 2 = 0.5.
float hud_mood(const HudValues& hud) {
    const std::uint64_t people = std::uint64_t{hud.population[0]} + hud.population[1] + hud.population[2];
    if (people == 0) return 0.0f;
    return (hud.hearts / hud.hearts_max + hud.stars / hud.stars_max) / 2.0f;
}

}  // namespace hm::app
