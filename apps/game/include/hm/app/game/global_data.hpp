// The global game data: the climates, start conditions and terrains that a
// new game is configured from, loaded once after every mount by the job of
// the "Game/Global" loader.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/generators.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kGameLog = "hollenmark::game";
inline constexpr std::string_view kClimateList = "Game/Climate/ClimateList.rsc:resource";
inline constexpr std::string_view kStartConditionList = "Game/StartCondition/StartConditions.rsc:resource";
inline constexpr std::string_view kTerrainList = "Game/Terrain/TerrainList.rsc:resource";

template <class Description>
struct DescriptionEntry {
    std::string name;  // the resource's stem: "Valleys" for "Game/Terrain/Valleys.rsc:resource"
    Description description;
    std::string key;  // the resource reference as the list writes it, which a new game names
};

struct GlobalGameData {
    std::vector<DescriptionEntry<formats::ClimateGeneratorHead>> climates;
    std::vector<DescriptionEntry<formats::MapGenerator>> start_conditions;
    std::vector<DescriptionEntry<formats::TerrainGenerator>> terrains;
};

// The name a list of descriptions gives its entry: the text before the first
// colon, after its last slash or backslash, without a final ".rsc".
std::string name_without_final_rsc(std::string_view key);

template <class Description>
using DescriptionReader = std::function<std::expected<Description, std::string>(std::span<const std::uint8_t>)>;

// The list resource's keys, each read and parsed in order; the first failure
// (of the list or of an entry) is the answer.
template <class Description>
std::expected<std::vector<DescriptionEntry<Description>>, std::string> load_description_list(
    const formats::ResourceIndex& resources, std::string_view list_key, const DescriptionReader<Description>& read);

// Climates, then start conditions, then terrains; the first failing list ends
// the load.
std::expected<GlobalGameData, std::string> load_global_game_data(const formats::ResourceIndex& resources);

// The "Game/Global" job: the data into the context's `global`, or
// "global game data: {}" at error level with `global` left as it was.
void global_data_job(LoopContext& ctx);

}  // namespace hm::app
