// The parts of the demo data set that live in sources of their own, each
// adding its resources to the set after the new game's defaults are in.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/utility_window2_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"

namespace hm::demo {

// The first and only size of the demo terrain, small enough for a quick run.
inline constexpr std::int32_t kDemoTerrainSize = 64;
// The scheduler bucket whose members the town visits as sites: a building
// in any other runs its state machine's actions on entering a state only,
// so a site under construction would never see its materials arrive.
inline constexpr std::uint32_t kSiteBucket = 3;
// The kinds of goods, by which the town counts its stock and which its stores
// accept: logs and planks are wood, firewood is counted as firewood and is
// what a home burns, bread and berries are food.
inline constexpr std::uint32_t kWood = 0x400;
inline constexpr std::uint32_t kFirewood = 0x80;
inline constexpr std::uint32_t kFuel = 0x40;
inline constexpr std::uint32_t kFood = 0x20;
// The names the new-game dialog lists the demo's terrain, climate and start
// under, and the start's description below them.
inline constexpr const char* kNewGameTexts = "Game\\Text\\NewGame.rsc:strings";

// The start town's hall, which the toolbar's town-information button opens.
inline constexpr const char* kDemoTownHall = "Template\\TownHall.rsc";

// The pictures of the utility windows' toolbar buttons, by window.
inline constexpr std::pair<std::string_view, std::string_view> kDemoUtilityIcons[] = {
    {datagen::kStatusBarWindow, "IconStatus"},      {datagen::kLimitsWindow, "IconLimits"},
    {datagen::kProfessionsWindowKey, "IconProfessions"}, {datagen::kMinimapWindowKey, "IconMap"},
    {datagen::kHelpWindowKey, "IconHelp"},
};

// The climates and the terrain generator of the demo's map, and the oaks
// that its generator seeds into forests.
void put_demo_world(datagen::ResourceSet& set);
// The sky dome of the menu and the game and the materials of the map's water.
inline constexpr const char* kDemoSkyMesh = "Models/Sky/SkyMesh.rsc";
inline constexpr const char* kDemoRiverMaterial = "Materials\\Water\\River.rsc";
inline constexpr const char* kDemoLakeMaterial = "Materials\\Water\\Lake.rsc";
void put_demo_sky_and_water(datagen::ResourceSet& set);
// The weather kinds of the demo's climates (rain, snow) that the
// environment names, and the tornado that its storms may send.
inline constexpr const char* kDemoRain = "Weather\\Rain.rsc:resource";
inline constexpr const char* kDemoSnow = "Weather\\Snow.rsc:resource";
inline constexpr const char* kDemoTornado = "Template\\Tornado.rsc";
void put_demo_weather(datagen::ResourceSet& set);
// The smoke of a lived-in home's chimney, the fire that a shed can catch and
// its flames, and the tornado's funnel.
inline constexpr const char* kDemoFunnelSystem = "Particles\\Funnel.rsc";
void put_demo_particles(datagen::ResourceSet& set);
// The goods, the citizens, the start town's buildings, the start conditions
// and the achievements.
void put_demo_economy(datagen::ResourceSet& set);
// The names and texts the windows show, written after every other part.
void put_demo_texts(datagen::ResourceSet& set);

// The month-by-month light of the demo climate, so the world is lit.
void put_demo_light(datagen::ResourceSet& set);
// What pointing into the world reads: picking shapes and the cell marks' texture.
void put_demo_picking(datagen::ResourceSet& set);
// What placing and taking down buildings reads: rules, models, demolition.
void put_demo_placing(datagen::ResourceSet& set);
// What brings new citizens to the town.
void put_demo_arrivals(datagen::ResourceSet& set);
// The build menu's entries for every building of the demo and the road.
void put_demo_build_menu(datagen::ResourceSet& set);
// A dialog holding a rich-text document.
void put_demo_document(datagen::ResourceSet& set);
// The dialogs' font, rasterised from the system's copy of its typeface; the
// error names the file and the package that brings it.
std::expected<void, std::string> put_demo_fonts(datagen::ResourceSet& set);
// The pictures of the interface sheet's sprites and of the cursors.
std::expected<void, std::string> put_demo_interface_pictures(datagen::ResourceSet& set);
// The windows of a citizen, a house and the woodcutter's hut.
void put_demo_entity_windows(datagen::ResourceSet& set);
// The create bar of the building tools.
void put_demo_building_pages(datagen::ResourceSet& set);
// The goods as a resource selection page offers them; the sawmill's product names.
void put_demo_select_pages(datagen::ResourceSet& set);
// The professions' names and icons in the windows.
void put_demo_professions(datagen::ResourceSet& set);
// The models of the start town's buildings, its trees and bushes, and its
// citizens; and the point on top of the house's chimney where its smoke rises.
void put_demo_models(datagen::ResourceSet& set);
inline constexpr const char* kDemoChimneyPoints = "Template\\House.rsc:chimney";
inline constexpr const char* kDemoChimneyPoint = "chimney";
// The sound effects and the music the game plays.
std::expected<void, std::string> put_demo_sounds(datagen::ResourceSet& set);
// The river, landscape, wind, weather and house sounds of the town's
// ambience, and the size of the landscape's regions.
void put_demo_ambience(datagen::ResourceSet& set);
// The ambience's sounds, which put_demo_sounds synthesises.
inline constexpr const char* kDemoWaterSound = "Audio\\Effects\\Water.rsc";
inline constexpr const char* kDemoForestSound = "Audio\\Effects\\Forest.rsc";
inline constexpr const char* kDemoForestColdSound = "Audio\\Effects\\ForestCold.rsc";
inline constexpr const char* kDemoTownSound = "Audio\\Effects\\Town.rsc";
inline constexpr const char* kDemoWindSound = "Audio\\Effects\\Wind.rsc";
inline constexpr const char* kDemoRainSound = "Audio\\Effects\\Rain.rsc";
inline constexpr const char* kDemoFireSound = "Audio\\Effects\\Fire.rsc";
inline constexpr const char* kDemoHomeSound = "Audio\\Effects\\Home.rsc";
// The status bar and the stock limits window, and the toolbar entries
// (from `order` on at the top level) that open them.
void put_demo_utility_windows(datagen::ResourceSet& set);
void add_demo_utility_entries(std::vector<datagen::ToolbarEntryResource>& entries,
                              std::vector<datagen::ToolbarTargetResource>& targets,
                              std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order);
// The event log, professions, minimap and help windows and the help topics.
void put_demo_utility_windows2(datagen::ResourceSet& set);
// The sounds of a citizen's steps and work, and the events a clip names
// (at the frame it is heard) to play them.
inline constexpr const char* kDemoFootstepEffect = "Audio\\Effects\\Footstep.rsc";
inline constexpr const char* kDemoWorkEffect = "Audio\\Effects\\Chop.rsc";
inline constexpr const char* kDemoFootstepEvent = "Audio\\Events\\Footstep.rsc";
inline constexpr const char* kDemoWorkEvent = "Audio\\Events\\Chop.rsc";
// The main menu's music, also the game's one track.
inline constexpr const char* kDemoMenuMusic = "Audio\\Music\\Menu.rsc";
// The options dialog with its key prompts and the names of keys and actions.
void put_demo_options(datagen::ResourceSet& set);
// The mod list and mod details dialogs and the reload questions.
void put_demo_mods(datagen::ResourceSet& set);
// The town hall's window and the names of the goods it lists.
void put_demo_town_hall(datagen::ResourceSet& set);
// The trading post (in no start town and not in the build menu), its two
// kinds of trader, its boat and its window.
inline constexpr const char* kDemoTradingPost = "Template\\TradingPost.rsc";
inline constexpr const char* kDemoTraderBoat = "Template\\TraderBoat.rsc";
void put_demo_trade(datagen::ResourceSet& set);
// The tutorial, its window and its arrow.
inline constexpr const char* kDemoTutorial = "Tutorial\\Demo.rsc:resource";
void put_demo_tutorial(datagen::ResourceSet& set);

// The scenario list: the follow-up scenario of the tutorial first, with a
// population goal of kDemoGrowthPopulation, then the tutorial.
inline constexpr std::uint32_t kDemoGrowthPopulation = 12;
void put_demo_scenarios(datagen::ResourceSet& set);
// The town that the last scenario starts from: its name is also the stem of
// its save, which the data set's second stage (demo_town.cpp) builds by
// running a new town for a game month of 1/60 s steps.
inline constexpr const char* kDemoPackedTown = "Riverside";

}  // namespace hm::demo
