// The game screen's script commands.
#include "hm/app/gameplay/script/script.hpp"

#include "script_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/core/log.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/driver/tools.hpp"

namespace hm::app {

namespace {

// The notification a script posts is of the middle severity.
constexpr std::int32_t kScriptEventSeverity = 3;

// Takes a decoded code point, not a byte: in UTF-8 the letter à ends in the byte 0xA0, which
// tested alone would split the word.
bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// A word at a position, or nothing past the end.
std::optional<std::string_view> word_at(const std::vector<std::string_view>& words, std::size_t i) {
    // The empty result lets callers chain and_then into a parser, so a missing word and a
    // malformed one end the same way.
    return i < words.size() ? std::optional(words[i]) : std::nullopt;
}

bool has_hud(const GameScreen& screen) { return screen.toolbar.has_value(); }

// After a rotation: the placement tool's footprint and ghost follow it.
void move_tool_update(GameScreen& screen, LoopContext& ctx) { placement_preview_update(screen, ctx); }

// Only files a request on the screen, so true means that the name was accepted, not that a save
// was written.
bool script_save(GameScreen& screen, std::optional<std::string_view> name) {
    if (!name) return false;
    if (auto refusal = script_save_name_refusal(*name)) {
        const auto& log = HM_LOGGER(kScriptLog);
        HM_LOG(log, warn, "script save refused: {}", *refusal);
        return false;
    }
    // The name is copied because the view points into the script line, which the request may
    // outlive.
    screen.save_request = SaveRequest{SaveToStore{std::string(*name)}, std::nullopt, std::nullopt, 0};
    return true;
}

bool script_event(GameScreen& screen, const std::vector<std::string_view>& words) {
    const auto kind = word_at(words, 1).and_then(script_signed32);
    if (!kind) return false;
    // The notification log is part of the saved town and is not a recorded
    // command: posting it in one player's town of a lockstep game would
    // make the towns differ.
    if (commands_scheduled(screen)) return false;
    // The cell is optional, and a word that is no number counts as missing: "event 7 x" posts kind
    // 7 with cell -1.
    const std::int32_t cell = word_at(words, 2).and_then(script_signed32).value_or(-1);
    game::push_town_event(screen.sim.event_log, static_cast<std::uint32_t>(*kind), kScriptEventSeverity, cell,
                          hud_month(screen.sim.calendar.time), static_cast<std::int32_t>(screen.sim.calendar.year),
                          {}, false);
    return true;
}

// Turns the speed factor the script names into the index the command carries: "speed 5" submits
// index 2. Factors other than 1, 2, 5 and 10 are refused before anything is submitted.
bool script_speed(GameScreen& screen, LoopContext& ctx, std::optional<std::string_view> word) {
    const auto n = word.and_then([](std::string_view w) { return script_unsigned(w, UINT32_MAX); });
    if (!n) return false;
    std::uint8_t index = 0;
    switch (*n) {
        case 1: index = 0; break;
        case 2: index = 1; break;
        case 5: index = 2; break;
        case 10: index = 3; break;
        default: return false;
    }
    (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::SetSpeed{index}});
    // The command's result is dropped, so true says only that the words were understood.
    return true;
}

// "profession 3 12" submits SetCount{3, 12}. Both numbers are required, and the count may carry a
// sign while the index may not.
bool script_profession(GameScreen& screen, LoopContext& ctx, const std::vector<std::string_view>& words) {
    const auto index = word_at(words, 1).and_then([](std::string_view w) { return script_unsigned(w, UINT64_MAX); });
    const auto count = word_at(words, 2).and_then(script_signed32);
    if (!screen.sim.town || !index || !count) return false;
    (void)submit_player_command(
        screen, *ctx.resources,
        sim::PlayerCommand{sim::player_command::Town{game::Command{game::command::SetCount{*index, *count}}}});
    return true;
}

// Places a structure without a pointer: starts the named tool, searches for a spot from the town's
// start cell, then submits the tool's state there as a Place command. Each step needs the one
// before, and a failure up to the Place command returns before anything is placed.
bool script_place(GameScreen& screen, LoopContext& ctx, std::optional<std::string_view> name) {
    // The town gives the start cell and the terrain is dereferenced by the search. The town view
    // is required because refresh_town_view asserts it once models are loaded.
    if (!name || !screen.sim.town || !screen.town_view || !screen.sim.terrain) return false;
    auto started = submit_player_command(screen, *ctx.resources,
                                         sim::PlayerCommand{sim::player_command::StartTool{std::string(*name)}});
    // A name that starts another kind of tool gives a different result type and ends the command
    // here. The pointer refers into started, which therefore has to stay alive while the tool is
    // used.
    auto* placement = std::get_if<sim::command_result::PlacementToolStarted>(&started);
    if (placement == nullptr) return false;
    // The started tool serves this command only; the game's own tool stays.
    sim::PlacementTool& tool = placement->tool;
    const auto [sx, sy] = screen.sim.town->start_cell;
    if (!sim::placement_search(tool, screen.sim, *screen.sim.terrain, sx, sy, false).found) return false;
    // Read after the search, so that the state is that of the tool the search worked on.
    auto want = sim::current_tool_state(tool, 0);
    if (!want) return false;
    auto outcome = submit_player_command(screen, *ctx.resources,
                                         sim::PlayerCommand{sim::player_command::Place{std::move(*want)}});
    // Null when the placement was refused. That case is still logged, as None, and decides the
    // return value below.
    const auto* placed = std::get_if<sim::command_result::Placed>(&outcome);
    const auto& log = HM_LOGGER(kScriptLog);
    // The strings are built only when the line will be written.
    if (log->should_log(spdlog::level::info)) {
        const std::string entity = placed ? fmt::format("Some({})", placed->index) : std::string("None");
        std::string key = "None";
        if (placed) {
            // The cell logged here is the town's start cell, not the building's own: entity 12 in
            // a town starting at (40, 41) gives "Some((12, (40, 41)))".
            const auto [id, cell] = placed_entity_key(screen.sim, placed->index);
            key = fmt::format("Some(({}, ({}, {})))", id, cell.first, cell.second);
        }
        log->info("script placed {} as {} (cell, start: {})", *name, entity, key);
    }
    refresh_town_view(screen, ctx);
    return placed != nullptr;
}

// Drags the named tool over a square around the town's start cell. What the drag does to the cells
// is up to that tool; the name has to be one that starts a drag tool, or nothing is dragged.
bool script_remove(GameScreen& screen, LoopContext& ctx, const std::vector<std::string_view>& words) {
    const auto name = word_at(words, 1);
    const auto radius = word_at(words, 2).and_then(script_signed32);
    if (!name || !radius || !screen.sim.town || !screen.town_view) return false;
    auto started = submit_player_command(screen, *ctx.resources,
                                         sim::PlayerCommand{sim::player_command::StartTool{std::string(*name)}});
    const auto* drag_tool = std::get_if<sim::command_result::DragToolStarted>(&started);
    if (drag_tool == nullptr) return false;
    const auto [sx, sy] = screen.sim.town->start_cell;
    // The corners come back as cell indexes, already clamped to the map.
    const auto [start, end] = drag_square(screen.sim.town->start_cell, screen.sim.town->town_map.side(), *radius);
    // The drag tool's own fields (its Manhattan flag too, as a player's drag
    // carries it), with the dragged square's corners.
    sim::Drag drag = sim::drag_of_tool(drag_tool->tool);
    // The indexes are 64-bit and the drag's fields are filled with 32-bit values, so a larger
    // index is capped rather than wrapped. drag_square gives no negative index, so the upper limit
    // is enough.
    drag.start = static_cast<std::int32_t>(std::min<std::int64_t>(start, INT32_MAX));
    drag.end = static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX));
    (void)submit_player_command(screen, *ctx.resources,
                                sim::PlayerCommand{sim::player_command::DragCommand{std::move(drag)}});
    // Checked again because the command was given the whole screen to change, and the log below
    // dereferences the town.
    if (!screen.sim.town) return false;
    const auto& log = HM_LOGGER(kScriptLog);
    if (log->should_log(spdlog::level::info)) {
        const auto& roads = screen.sim.town->town_map.road_types;
        std::vector<std::size_t> cells;
        // Collects the road cells of the whole town, not just those in the square; 0xFF marks a
        // cell without a road.
        for (std::size_t i = 0; i < roads.size(); ++i)
            if (roads[i] != 0xFF) cells.push_back(i);
        // At most eight cells are listed, and the minimum also keeps the end iterator within a
        // shorter list.
        const std::size_t shown = std::min<std::size_t>(cells.size(), 8);
        log->info("script dragged {} from {} to {} (start ({}, {})); {} road cells: [{}]", *name, start, end, sx, sy,
                  cells.size(), fmt::join(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
    }
    return true;
}

// The 0-based position that word i gives, 0 when missing or invalid.
std::uint64_t position_word(const std::vector<std::string_view>& words, std::size_t i) {
    // Since bad words give 0, "select citizen x" picks the first living citizen, just as "select
    // citizen" does.
    return word_at(words, i).and_then([](std::string_view w) { return script_unsigned(w, UINT64_MAX); }).value_or(0);
}

// Resolves the words to one target and hands it to select_target. Positions count only the entries
// that pass the filters, while the target holds the entry's real index or entity.
bool script_select(GameScreen& screen, LoopContext& ctx, const std::vector<std::string_view>& words) {
    if (!screen.sim.town || !has_hud(screen)) return false;
    const game::Town& town = *screen.sim.town;
    // A missing word compares unequal to each name, so it takes the last branch, as do unknown
    // words and "building" without a name. A named building that is not found does not fall back
    // to that branch.
    const auto what = word_at(words, 1);
    std::optional<PickTarget> target;
    if (what == "citizen" || what == "profession") {
        const bool by_profession = what == "profession";
        std::string want;
        if (by_profession) want = unicode_lower(word_at(words, 2).value_or(""));
        // The profession's name takes up word 2, which moves the position to word 3: "select
        // profession baker 1" against "select citizen 1".
        const std::uint64_t position = position_word(words, by_profession ? 3 : 2);
        const auto& records = town.agents.citizen_records;
        const auto& professions = screen.sim.profession_records;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < town.citizens.size(); ++i) {
            if (!town.citizens[i].alive) continue;
            // An empty name means that word 2 was missing; the filter is then off and the first
            // living citizen is taken.
            if (by_profession && !want.empty()) {
                // A citizen without a record gets an index beyond any list, so the range check
                // below skips it.
                const std::uint64_t p = i < records.size() ? records[i].profession : UINT64_MAX;
                if (p >= professions.size() || unicode_lower(professions[p].name).find(want) == std::string::npos)
                    continue;
            }
            // Compared before counting, so position 0 is the first match. With citizen 0 dead and
            // 1 and 2 alive, position 1 selects index 2.
            if (seen++ == position) {
                target = PickTarget{sim::path_target::Citizen{i}};
                break;
            }
        }
    } else if (what == "building" && word_at(words, 2)) {
        // The living building at position N among those whose template's
        // name holds NAME (both lower-cased), in index order.
        const std::string want = unicode_lower(*word_at(words, 2));
        const std::uint64_t position = position_word(words, 3);
        std::uint64_t seen = 0;
        for (const auto& [entity, site] : town.sites) {
            // A site can name an entity that is dead or beyond the placed list; neither is
            // counted.
            if (entity >= town.placed.size() || town.placed[entity].alive == 0) continue;
            const std::uint64_t t = town.placed[entity].template_index;
            if (t >= town.templates.size() || unicode_lower(town.templates[t].key).find(want) == std::string::npos)
                continue;
            if (seen++ == position) {
                target = PickTarget{sim::path_target::Placed{entity}};
                break;
            }
        }
    } else {
        // The building of the highest index: the last site whose entity is there.
        for (auto it = town.sites.rbegin(); it != town.sites.rend() && !target; ++it)
            if (it->first < town.placed.size() && town.placed[it->first].alive != 0)
                target = PickTarget{sim::path_target::Placed{it->first}};
    }
    // The same selection as a click: the tutorial's lock, the log line and
    // the entity's window.
    if (!target) return false;
    return select_target(screen, ctx, *target);
}

}  // namespace

// Splits at runs of white space, so no word is empty. The words are views into the line and are
// valid only as long as its text is. " a  bc" gives "a" from offset 1 and "bc" from offset 4.
std::vector<std::string_view> script_words(std::string_view line) {
    std::vector<std::string_view> words;
    // npos as the word start means that the scan is between words.
    std::size_t pos = 0, word_start = std::string_view::npos;
    while (pos < line.size()) {
        const auto [cp, len] = script_code_point(line.substr(pos));
        if (is_white_space(cp)) {
            if (word_start != std::string_view::npos) words.push_back(line.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = pos;
        }
        // Steps by whole code points, so a word is never cut inside a character. The loop ends
        // only if each step is at least one byte.
        pos += len;
    }
    // A last word with no white space after it is still open when the loop ends.
    if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
    return words;
}

// Accepts decimal digits with at most one leading plus; the whole word must match. "+" alone,
// "++5" and "5x" give nothing, as does a value above max.
std::optional<std::uint64_t> script_unsigned(std::string_view word, std::uint64_t max) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d > max without computing it, since that could wrap. With max 2147483647
        // and v 214748364, a digit 7 passes and an 8 is refused, its limit being 214748363. It
        // needs max to be at least 9, or max - d could wrap.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<std::int32_t> script_signed32(std::string_view word) {
    const bool negative = word.starts_with('-');
    if (negative) {
        word.remove_prefix(1);
        // script_unsigned takes a leading plus, so without this "-+5" would be read as -5.
        if (word.starts_with('+')) return std::nullopt;
    }
    // The negative range reaches one further: "-2147483648" is accepted and "2147483648" is not.
    const auto magnitude = script_unsigned(word, negative ? std::uint64_t{1} << 31 : INT32_MAX);
    if (!magnitude) return std::nullopt;
    // Negated in 64 bits, because a magnitude of 2147483648 does not fit in 32 signed bits.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                              : static_cast<std::int64_t>(*magnitude));
}

// Gives the first and last corner as row * width + column, with the centre as (column, row). Each
// axis is clamped before they are combined, so a square over the edge does not run into a
// neighbouring row. Centre (5, 2), width 10 and radius 3 give 2 and 58.
std::pair<std::int64_t, std::int64_t> drag_square(std::pair<std::int32_t, std::int32_t> centre, std::int64_t width,
                                                  std::int32_t radius) {
    // std::clamp needs its low bound not to exceed the high one, which a width of 0 would break;
    // such a map gives index 0 for both corners.
    const std::int64_t w = std::max<std::int64_t>(width, 1);
    // In 64 bits: a radius near the 32-bit limit would overflow the sums.
    const auto clamp = [w](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, w - 1); };
    const std::int64_t r = radius;
    return {clamp(std::int64_t{centre.second} - r) * w + clamp(std::int64_t{centre.first} - r),
            clamp(std::int64_t{centre.second} + r) * w + clamp(std::int64_t{centre.first} + r)};
}

// Returns the reason for a refusal, and nothing when the name may be used.
std::optional<std::string> script_save_name_refusal(std::string_view name) {
    if (name.empty()) return "an empty save name";
    if (name.find_first_of("/\\") != std::string_view::npos)
        return fmt::format("the save name {:?} holds a path separator", name);
    // Refused anywhere in the name, so "a..b" fails too.
    if (name.find("..") != std::string_view::npos) return fmt::format("the save name {:?} holds \"..\"", name);
    for (const char c : name) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return fmt::format("the save name holds the control character {:#04x}", u);
    }
    return std::nullopt;
}

// Pairs the entity with the town's start cell, or (0, 0) without a town; the entity's own position
// is not looked up.
std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>> placed_entity_key(const sim::SimState& sim,
                                                                                  game::EntityId entity) {
    const std::pair<std::int32_t, std::int32_t> start = sim.town ? sim.town->start_cell : std::pair{0, 0};
    return {entity, start};
}

void refresh_town_view(GameScreen& screen, LoopContext& ctx) {
    // Only a game whose view has loaded its models draws them.
    if (!screen.sim.town || !screen.world_view || !screen.world_view->models) return;
    // Callers must not get here with models loaded and no town view; script_place checks for the
    // view before it starts.
    HM_ASSERT(screen.town_view.has_value(), "the town view comes with the town");
    rebuild_town_model_instances(screen, ctx);
}

// Runs one line and tells whether its command was accepted. An empty line, an unknown command and
// missing required words give false. Commands are matched exactly, case included.
bool run_script(GameScreen& screen, LoopContext& ctx, std::string_view line) {
    const std::vector<std::string_view> words = script_words(line);
    if (words.empty()) return false;
    const std::string_view command = words[0];
    const auto first = word_at(words, 1);
    if (command == "save") return script_save(screen, first);
    if (command == "open") {
        if (!first || !has_hud(screen)) return false;
        toggle_utility_window(screen, ctx, *first);
        return true;
    }
    if (command == "tool") {
        if (first) start_tool_by_name(screen, ctx, *first);
        // Reports whether a tool is active now, so a tool that was already active also gives true,
        // even when no name was given.
        return screen.placement_tool() || screen.drag_tool() || screen.path_tool();
    }
    if (command == "event") return script_event(screen, words);
    // A tutorial on the running game, as a scenario that names one starts it.
    if (command == "tutorial") return first && !screen.tutorial && start_tutorial(screen, ctx, *first);
    if (command == "speed") return script_speed(screen, ctx, first);
    if (command == "pause") {
        game_open_pause_menu(screen, ctx.ui(), ctx.audio);
        // Read back from the screen, as opening the menu returns nothing that is used here.
        return screen.pause_menu.has_value();
    }
    if (command == "toggle_pause") {
        (void)submit_player_command(screen, *ctx.resources,
                                    sim::PlayerCommand{sim::player_command::SetPaused{!screen.paused}});
        return true;
    }
    // Both handlers go on from the results that submit_player_command returns at once, and are
    // refused while commands are scheduled.
    if (command == "place") return !commands_scheduled(screen) && script_place(screen, ctx, first);
    if (command == "remove") return !commands_scheduled(screen) && script_remove(screen, ctx, words);
    if (command == "rotate") {
        // Cycles through 0 to 3, so four rotations come back to the start. It has to change before
        // the preview is updated, which follows it.
        screen.structure_rotation = (screen.structure_rotation + 1) % 4;
        move_tool_update(screen, ctx);
        return true;
    }
    if (command == "select") return script_select(screen, ctx, words);
    if (command == "screenshot") {
        // Only records the request. Anything but "ui", including no word, asks for a picture
        // without the interface.
        screen.screenshot_request = first == "ui" ? ScreenshotRequest::WithUi : ScreenshotRequest::WithoutUi;
        return true;
    }
    if (command == "profession") return script_profession(screen, ctx, words);
    return false;
}

}  // namespace hm::app
