// The particle driver: which emitters the town's entities carry, started,
// kept, moved and stopped from the town's state each update, and gathered
// into per-material batches. Resources are read once per name; what fails is
// remembered as absent.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "hm/app/view/particles.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/town.hpp"
#include "hm/gfx/skin/skin.hpp"

namespace hm::app {
namespace particle_drive_impl {
namespace {

constexpr std::string_view kResourceSuffix = ":resource";

// The function-local static is initialised at the first call, so the logger is looked up once and
// later calls return the same reference.
const std::shared_ptr<spdlog::logger>& particle_drive_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kParticleLog)};
    return log.value;
}

std::string forward_slashes(std::string_view name) {
    return core::slashed_name(name);
}

// "{template}:particle" of a template named "{template}:resource".
std::shared_ptr<const formats::ParticleDescription> read_description(const formats::ResourceIndex& resources,
                                                                     std::string_view template_name) {
    std::string name = forward_slashes(template_name);
    // The size test also rejects a name that is nothing but the suffix. For "a/b:resource" the
    // last 9 characters are cut and "a/b:particle" is read. Slashes are normalised first so that
    // the key has one form.
    if (name.size() <= kResourceSuffix.size() || !name.ends_with(kResourceSuffix)) return nullptr;
    name.resize(name.size() - kResourceSuffix.size());
    auto bytes = formats::pkg_read_by_key(resources, name + ":particle");
    if (!bytes) return nullptr;
    auto description = formats::parse_particle_description(*bytes);
    if (!description) return nullptr;
    return std::make_shared<const formats::ParticleDescription>(std::move(*description));
}

// Looks the template up in the view's cache and reads it on the first request. A failed read is
// stored as null, so it is not tried again. The returned pointer is owned by the cache entry;
// callers must not keep it beyond that entry.
const formats::ParticleDescription* description_of(ParticleView& view, const formats::ResourceIndex& resources,
                                                   const std::string& template_name) {
    auto it = view.descriptions.find(template_name);
    if (it == view.descriptions.end())
        it = view.descriptions.emplace(template_name, read_description(resources, template_name)).first;
    return it->second.get();
}

// A ParticleSystem, else a Tornado; one warning when it is neither.
SharedEmitterSystem read_system(const formats::ResourceIndex& resources, const std::string& name) {
    auto bytes = formats::pkg_read_by_key(resources, scene_resource_key(name));
    if (!bytes) return nullptr;
    auto spray = formats::parse_particle_system(*bytes);
    if (spray) return std::make_shared<const EmitterSystem>(spray_system_of(name, *spray));
    auto tornado = formats::parse_tornado(*bytes);
    if (tornado) return std::make_shared<const EmitterSystem>(tornado_system_of(name, *tornado));
    // Reached when both parsers refused the bytes. The logged error is the one from the particle
    // system parser, even if the resource was meant to be a tornado. Missing bytes return earlier
    // without a warning.
    const auto& log = particle_drive_log();
    HM_LOG(log, warn, "{}: {}", name, spray.error().to_string());
    return nullptr;
}

// Emitters that name the same resource share one immutable system. The returned shared pointer
// keeps it alive independently of the cache, and null marks a name that failed before.
SharedEmitterSystem system_of(ParticleView& view, const formats::ResourceIndex& resources, const std::string& name) {
    auto it = view.systems.find(name);
    if (it == view.systems.end()) it = view.systems.emplace(name, read_system(resources, name)).first;
    return it->second;
}

NamedPoints read_point_list(const formats::ResourceIndex& resources, const std::string& name) {
    auto bytes = formats::pkg_read_by_key(resources, scene_resource_key(name));
    if (!bytes) return nullptr;
    auto list = formats::parse_point_list(*bytes);
    if (!list) return nullptr;
    return std::make_shared<const std::vector<formats::NamedPoint>>(std::move(list->points));
}

// Each bone's name with the translation of its rest pose in model space.
NamedPoints read_mesh_points(const formats::ResourceIndex& resources, const std::string& name) {
    auto bytes = formats::pkg_read_by_key(resources, scene_resource_key(name));
    if (!bytes) return nullptr;
    auto mesh = formats::parse_graphics_mesh(*bytes);
    if (!mesh) return nullptr;
    const std::vector<formats::PoseTransform> pose = gfx::skeleton_bind_pose(mesh->bones);
    std::vector<formats::NamedPoint> points;
    // The pose and the bone list are paired by index, so the shorter one sets the limit and
    // neither is read past its end.
    const std::size_t n = std::min(pose.size(), mesh->bones.size());
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = pose[i].translation;
        points.push_back({mesh->bones[i].name, t[0], t[1], t[2], 0});
    }
    return std::make_shared<const std::vector<formats::NamedPoint>>(std::move(points));
}

// The cache key is the name alone, so a given cache must always be used with the same read
// function. Point lists and mesh points therefore have separate maps. A null result is cached like
// a good one.
NamedPoints cached_points(std::unordered_map<std::string, NamedPoints>& cache, const std::string& name,
                          NamedPoints (*read)(const formats::ResourceIndex&, const std::string&),
                          const formats::ResourceIndex& resources) {
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, read(resources, name)).first;
    return it->second;
}

// The points an entity's attach names look up: the description's point
// list, else the bones of the entity's mesh; null when neither is there.
NamedPoints entity_points(ParticleView& view, const formats::ResourceIndex& resources,
                          const formats::ParticleDescription& description, const game::EntityTemplate& tmpl,
                          const game::PlacedEntity& e) {
    // A description that names a point list settles the matter: if that list cannot be read the
    // result is null, and the mesh bones are not tried.
    if (description.reference) return cached_points(view.point_lists, *description.reference, read_point_list, resources);
    // The variant and model numbers come from the placed entity and are checked against the
    // template before they are used as indices.
    if (!tmpl.model || e.variant >= tmpl.model->variants.size()) return nullptr;
    const auto& models = tmpl.model->variants[e.variant].models;
    if (e.model >= models.size() || !models[e.model]) return nullptr;
    return cached_points(view.mesh_points, *models[e.model], read_mesh_points, resources);
}

// Linear search; the first point with the name wins. A null list or an unknown name gives a
// default Vec3 instead of an error, so the emitter is still created.
gfx::Vec3 attach_point(const NamedPoints& points, std::string_view name) {
    if (points)
        for (const formats::NamedPoint& p : *points)
            if (p.name == name) return {p.x, p.y, p.z};
    return {};
}

// A point of the entity's model placed in the world by its scale, yaw and position.
gfx::Vec3 entity_world_point(const game::PlacedEntity& e, const gfx::Vec3& p) {
    // Yaw is in degrees and turns about the z axis. The sine and cosine are built from the half
    // angle: at 90 degrees s and c are both about 0.7071, so cos_yaw is 0 and sin_yaw is 1. Scale
    // comes before rotation: (1, 0) with scale 2 becomes (2, 0), then (0, 2), and then the
    // position is added.
    const float half = e.yaw * 0.017453292f * 0.5f;
    const float s = std::sin(half), c = std::cos(half);
    const float cos_yaw = 1.0f - 2.0f * s * s;
    const float sin_yaw = 2.0f * s * c;
    const float px = p.x * e.scale[0], py = p.y * e.scale[1];
    return {px * cos_yaw - py * sin_yaw + e.position.x, px * sin_yaw + py * cos_yaw + e.position.y,
            p.z * e.scale[2] + e.position.z};
}

// The ground at the centre cell of the entity's footprint.
gfx::Vec3 footprint_ground(const game::PlacedEntity& e, std::int32_t map_width, const terrain::HeightField& heights) {
    if (map_width <= 0) return {};
    // Computed in 64 bits so that the product cannot overflow before the range test below. For x
    // 10, y 4, w 3, h 2 on a map 64 wide, the centre is (11, 5) and the cell is 11 + 5 * 64 = 331.
    const std::int64_t cx = std::int64_t{e.x} + e.w / 2;
    const std::int64_t cy = std::int64_t{e.y} + e.h / 2;
    const std::int64_t cell = cx + cy * map_width;
    if (cell < std::numeric_limits<std::int32_t>::min() || cell > std::numeric_limits<std::int32_t>::max()) return {};
    const game::Vec3 v = game::town_particle_points(map_width, heights, static_cast<std::int32_t>(cell));
    return {v.x, v.y, v.z};
}

}  // namespace
}  // namespace particle_drive_impl

using namespace particle_drive_impl;

// Collects from the town's tables what emitter_condition needs to know about one entity. An entity
// absent from a table leaves the matching fields at their defaults, so plain scenery needs no
// special case.
EntityParticleState entity_particle_state(const game::Town& town, std::uint64_t entity) {
    EntityParticleState s;
    if (const auto site = town.sites.find(entity); site != town.sites.end()) {
        const game::Site& st = site->second;
        if (st.template_index < town.site_templates.size())
            s.work_emitter = town.site_templates[st.template_index].work_emitter;
        s.work_on = st.hunt_time && *st.hunt_time > 0;
        s.default_on = st.consume_produce && st.consume_produce->produced > 0;
        s.state_on = st.fire && st.fire->burn_left > 0;
    }
    if (const auto home = town.building_records.find(entity); home != town.building_records.end()) {
        const auto& families = home->second.families;
        // Combined with the value from the site, so either a burning fire or at least one family
        // that is not empty turns the state on.
        s.state_on = s.state_on || std::any_of(families.begin(), families.end(),
                                               [](const auto& family) { return !family.empty(); });
    }
    if (const auto t = town.tornado_state.tornadoes.find(entity); t != town.tornado_state.tornadoes.end()) {
        s.tornado = TornadoAt{{t->second.position.x, t->second.position.y, t->second.position.z}, t->second.moving != 0};
    }
    return s;
}

// The tests run from strongest to weakest. A tornado's first entry follows its movement whatever
// the flags say; then flag_2 means on at all times, flag_3 follows state_on, the site's work
// emitter follows work_on, and the rest follow default_on. With work emitter 1, hunting time left
// and nothing produced, an unflagged entry 1 is on and an unflagged entry 0 is off.
bool emitter_condition(const formats::ParticleEmitterEntry& entry, std::uint32_t index, const EntityParticleState& s) {
    if (index == 0 && s.tornado) return s.tornado->running;
    if (entry.flag_2) return true;
    if (entry.flag_3) return s.state_on;
    if (s.work_emitter && *s.work_emitter == index) return s.work_on;
    return s.default_on;
}

// Change of level per second. A fade of 2 seconds gives 0.5 when starting and -0.5 when stopping.
// Without a fade, stopping gives minus infinity and starting gives 0, which set_emitter_state
// reads as full level from the start. The sign matters elsewhere: a negative rate marks an emitter
// that is stopping.
float level_rate(float fade_time, bool stop) {
    if (fade_time > 0.0f) return (stop ? -1.0f : 1.0f) / fade_time;
    return stop ? -std::numeric_limits<float>::infinity() : 0.0f;
}

// Starts or stops one emitter of an entity, and may be called on every update with the same wish.
// A start needs a spawn with a system unless the emitter is already running, in which case nothing
// changes.
void set_emitter_state(ParticleView& view, std::uint64_t entity, std::uint32_t index, bool stop,
                       std::optional<EmitterSpawn> spawn) {
    core::Mt19937& rng = particle_rng(view);
    const EmitterKey key{entity, index};
    const auto it = view.emitters.find(key);
    if (stop) {
        // Stopping just reverses the level, using the fade time stored when the emitter was
        // started. The entry stays in the map, so particles already in the air can still be drawn
        // while it fades.
        if (it != view.emitters.end()) it->second.level_rate = level_rate(it->second.fade_time, true);
        return;
    }
    if (it != view.emitters.end() && it->second.level_rate >= 0.0f) return;
    if (!spawn || !spawn->system) return;
    ParticleEmitter e;
    e.system = spawn->system;
    e.position = spawn->position;
    if (const auto* spray = std::get_if<SprayModel>(&e.system->model)) {
        e.rate = spray->rate;
    } else {
        e.rate = std::get<TornadoModel>(e.system->model).spawn_rate;
    }
    e.fade_time = spawn->fade_time;
    e.level_rate = level_rate(e.fade_time, false);
    // The exact comparison is sound because level_rate returns the constant 0 for a start without
    // fade. Any other start begins at level 0 and climbs.
    e.level = e.level_rate == 0.0f ? 1.0f : 0.0f;
    // A pre-warm of hours would run for ever (the counter stops growing),
    // so it is held to a minute.
    const float warm = std::min(spawn->prewarm, kMaxPrewarmSeconds);
    float counter = 0.0f;
    // Runs the emitter ahead in fixed steps before it is first shown. A pre-warm of zero or less
    // runs no step, and one that is not a multiple of kPrewarmStep is overshot by less than a
    // step.
    while (warm > counter) {
        advance_emitter(e, kPrewarmStep, rng);
        counter += kPrewarmStep;
    }
    // Replaces an emitter under the same key that was still fading out, particles included.
    view.emitters.insert_or_assign(key, std::move(e));
}

// Walks the placed entities once per update, bringing their emitters into line with the town's
// state. An entity's index in town.placed serves as its id in the emitter keys and in the lookups
// of entity_particle_state. Without a town it returns at once and the emitters stay as they were.
void drive_particles(ParticleView& view, const formats::ResourceIndex& resources, const sim::SimState& sim,
                     const terrain::HeightField& heights) {
    if (!sim.town) return;
    const game::Town& town = *sim.town;
    std::set<std::uint64_t> seen;
    for (std::size_t id = 0; id < town.placed.size(); ++id) {
        const game::PlacedEntity& e = town.placed[id];
        if (e.alive == 0 || e.template_index >= town.templates.size()) continue;
        const game::EntityTemplate& tmpl = town.templates[e.template_index];
        const formats::ParticleDescription* description = description_of(view, resources, tmpl.key);
        if (description == nullptr) continue;
        // Marked before any emitter is examined, so an entity whose entries are all off keeps its
        // emitters in the map while they fade. Dead entities and those without a description never
        // get here and lose theirs at the end.
        seen.insert(id);
        const EntityParticleState state = entity_particle_state(town, id);
        // Entry numbers are stored as 32-bit values in the emitter key, so the count is capped to
        // keep the cast below exact.
        const std::size_t entries = std::min<std::size_t>(description->emitters.size(),
                                                          std::numeric_limits<std::uint32_t>::max());
        // Read at most once per entity, and just when an entry that starts needs an attach point.
        // points_read is separate because a null result is also an answer.
        NamedPoints points;
        bool points_read = false;
        for (std::size_t n = 0; n < entries; ++n) {
            const auto i = static_cast<std::uint32_t>(n);
            const formats::ParticleEmitterEntry& entry = description->emitters[n];
            // Done before the condition is tested, so emitters that are fading out still travel
            // with the tornado.
            if (state.tornado)
                if (const auto moved = view.emitters.find({id, i}); moved != view.emitters.end())
                    moved->second.position = state.tornado->position;
            if (!emitter_condition(entry, i, state)) {
                set_emitter_state(view, id, i, true, std::nullopt);
                continue;
            }
            // An emitter that already exists needs no system, position or times, so the lookups
            // below are skipped for it. Because no spawn is passed, one that is still fading
            // continues to fade.
            if (view.emitters.contains({id, i})) {
                set_emitter_state(view, id, i, false, std::nullopt);
                continue;
            }
            if (!entry.reference) continue;
            const SharedEmitterSystem system = system_of(view, resources, *entry.reference);
            if (!system) continue;
            gfx::Vec3 at;
            // Three sources of position in order of precedence: the tornado itself, the ground
            // under the footprint for flagged entries or templates without a model, and otherwise
            // the named point on the model.
            if (state.tornado) {
                at = state.tornado->position;
            } else if (entry.flag_4 || !tmpl.has_model) {
                at = footprint_ground(e, town.town_map.side(), heights);
            } else {
                if (!points_read) {
                    points = entity_points(view, resources, *description, tmpl, e);
                    points_read = true;
                }
                at = entity_world_point(e, attach_point(points, entry.string_1));
            }
            // The stored 64 bits are read as a signed count of millionths of a second, so 2500000
            // becomes 2.5. The scaling is done in double because a float would lose digits of
            // large counts. A negative value means no fade here and no pre-warm in the next line.
            const auto fade = static_cast<float>(static_cast<double>(std::bit_cast<std::int64_t>(entry.long_1)) * 1e-6);
            const auto prewarm = static_cast<float>(static_cast<double>(std::bit_cast<std::int64_t>(entry.long_2)) * 1e-6);
            set_emitter_state(view, id, i, false, EmitterSpawn{system, at, fade, prewarm});
        }
    }
    // Emitters of entities not seen in this pass vanish at once, without the fade that a
    // switched-off entry gets.
    std::erase_if(view.emitters, [&](const auto& kv) { return !seen.contains(kv.first.first); });
}

std::optional<ParticleMaterial> particle_material_of(ParticleView& view, const formats::ResourceIndex& resources,
                                                     const EmitterSystem& system) {
    if (!system.material) return std::nullopt;
    const std::string& name = *system.material;
    if (const auto hit = view.materials.find(name); hit != view.materials.end()) return hit->second;
    std::optional<ParticleMaterial> material;
    if (const auto scene = load_scene_material(resources, name))
        material = ParticleMaterial{name, scene->path.find("ParticleWater") != std::string::npos};
    // A material that fails is remembered too, so it is not read every update.
    view.materials.emplace(name, material);
    return material;
}

// Takes back the vertex storage of batches that have been drawn so that collect_particle_sources
// can reuse it. Vectors without capacity have nothing worth keeping. The caller's list is empty
// afterwards.
void recycle_particle_batches(ParticleView& view, std::vector<ParticleBatch>&& batches) {
    for (ParticleBatch& b : batches)
        if (b.vertices.capacity() > 0) view.spare_vertices.push_back(std::move(b.vertices));
    batches.clear();
}

std::vector<ParticleBatch> collect_particle_sources(ParticleView& view, const formats::ResourceIndex& resources) {
    // Each emitter's batch, then each batch's size, so that every batch is
    // allocated once.
    std::vector<ParticleBatch> batches;
    // Holds one entry per emitter in the map's iteration order. The second pass reads it by
    // counting, so view.emitters must not change between the two loops.
    std::vector<std::size_t> batch_of;
    std::vector<std::size_t> floats;
    batch_of.reserve(view.emitters.size());
    for (const auto& [key, e] : view.emitters) {
        const std::optional<ParticleMaterial> m = particle_material_of(view, resources, *e.system);
        std::size_t b = batches.size();
        if (m) {
            b = static_cast<std::size_t>(std::find_if(batches.begin(), batches.end(),
                                                      [&](const ParticleBatch& x) { return x.material == m->name; }) -
                                         batches.begin());
            if (b == batches.size()) {
                batches.push_back(ParticleBatch{m->name, m->water, {}});
                floats.push_back(0);
            }
            // Emitters that share a material add up: 10 and 5 particles reserve room for 15 quads
            // in one batch.
            floats[b] += e.particles.size() * kParticleQuadFloats;
        }
        // The largest size_t marks an emitter without a usable material; it fails the bounds test
        // in the last loop, so no vertices are written for it.
        batch_of.push_back(m ? b : std::numeric_limits<std::size_t>::max());
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (!view.spare_vertices.empty()) {
            batches[b].vertices = std::move(view.spare_vertices.back());
            view.spare_vertices.pop_back();
            // clear drops the old contents but keeps the capacity, which is the point of taking a
            // spare vector. The reserve below then allocates just when the spare is too small.
            batches[b].vertices.clear();
        }
        batches[b].vertices.reserve(floats[b]);
    }
    view.source_levels.clear();
    std::size_t k = 0;
    for (const auto& [key, e] : view.emitters) {
        // Keeps the highest level among an entity's emitters, so levels 0.25 and 0.8 give 0.8.
        // Emitters without a material count too, as this happens before the batch test.
        float& level = view.source_levels.try_emplace(key.first, e.level).first->second;
        level = std::max(level, e.level);
        const std::size_t b = batch_of[k++];
        if (b < batches.size()) emitter_vertices(e, batches[b].vertices);
    }
    return batches;
}

}  // namespace hm::app
