// The main menu's resources, written with the project's own writers: its
// dialog and build notice, the twelve game-loading dialogs, a menu scene
// (terrain, two placed models, a decal) with its ground, models and
// materials, the menu music, the town-name database and a scenario list.
// They draw with the boot's interface (its font, sheets and the loading
// dialog's detail line). The demo data set and the tests' menu packages are
// made with these.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"

namespace hm::datagen {

inline constexpr std::string_view kMainMenuDialogKey = "Dialog/MainMenu.rsc:resource";
inline constexpr std::string_view kBuildIdDialogKey = "Dialog/BuildId.rsc:resource";
inline constexpr std::string_view kMenuStringsKey = "Dialog/StringTable.rsc:mainMenu";
inline constexpr std::string_view kMenuMusicKey = "Audio/Music/Menu.rsc:resource";
inline constexpr std::string_view kTownNamesKey = "Game/Names/Cities.rsc:resource";
inline constexpr std::string_view kScenarioListKey = "Game/Scenario/ScenarioList.rsc:resource";
inline constexpr std::string_view kMenuTerrainMaterialKey = "Terrain/Terrain.rsc:resource";
inline constexpr std::string_view kMenuHouseMesh = "Models/Menu/House.rsc";
inline constexpr std::string_view kMenuTreeMesh = "Models/Menu/Tree.rsc";
// The game-loading dialogs are "Dialog/Loading.rsc:gameLoad0" to ":gameLoad11".
inline constexpr int kGameLoadDialogs = 12;

// The main menu's buttons, top to bottom (the Multiplayer button is added
// by the program itself).
std::vector<std::string> main_menu_button_names();

// Every resource of the menu's dialogs by key: the main menu, the build
// notice ("textBuildNotice" reads "Version @0, build @1"), the twelve
// game-loading dialogs (each with its "descText") and their string table.
std::vector<std::pair<std::string, Resource>> main_menu_resources();

// The NewGame dialog: its name and seed edits (at most 24 and 11
// characters), its terrain, size (three rows), climate, start condition and
// disaster (On, Off) combos, its description text and its four buttons.
inline constexpr std::string_view kNewGameDialogKey = "Dialog/NewGame.rsc:resource";
inline constexpr std::string_view kNewGameStringsKey = "Dialog/StringTable.rsc:newGame";
inline constexpr std::string_view kTerrainSizeItemsKey = "Dialog/StringTable.rsc:terrainSizes";
inline constexpr std::string_view kDisasterItemsKey = "Dialog/StringTable.rsc:disasters";
std::vector<std::pair<std::string, Resource>> new_game_dialog_resources();

// The in-game map parameters dialog: the town's name edit (at most 24
// characters), the seed, start, terrain, climate, size and disaster fields,
// and its three buttons; with the "terrainSize" and "disaster" tables its
// fields show by index.
inline constexpr std::string_view kMapParamsDialogKey = "Dialog/MapParams.rsc:resource";
inline constexpr std::string_view kMapParamsStringsKey = "Dialog/StringTable.rsc:mapParams";
std::vector<std::pair<std::string, Resource>> map_params_dialog_resources();

// The save and load dialog (its controls, a busy page and a list page, and
// the confirmation pages confirmSave, confirmLoad, confirmDelete, modsChanged,
// modsOutOfDate, modsVersion and modsMissing, whose question holds "@0"),
// the achievement list (row element "groupAchievement", "textComplete"
// reading "@0 of @1 earned") and the goal dialog (row element "groupGoal",
// "textScenario" reading "Goals of @0").
inline constexpr std::string_view kGameDialogStringsKey = "Dialog/StringTable.rsc:gameDialogs";
std::vector<std::pair<std::string, Resource>> game_dialog_resources();

// What the scenes draw with: the terrain material "Terrain\Terrain.rsc"
// with its grass, dirt, snow and rock images, and the house and tree models
// with their materials and images.
std::vector<std::pair<std::string, Resource>> menu_scene_ground_resources();

// The demo's menu scene: a 32-cell terrain with a hill, a house (mesh 0) and
// a tree (mesh 1), one decal, its camera and its light.
formats::MenuScene demo_menu_scene();

// The menu music (a sound effect of one variant whose buffer names no
// sound), the town-name database and a scenario list of a tutorial and a
// scenario with their descriptions.
std::vector<std::pair<std::string, Resource>> menu_music_resources();
Resource demo_town_names();
std::vector<std::pair<std::string, formats::Scenario>> demo_scenarios();
std::vector<std::pair<std::string, Resource>> scenario_list_resources(
    const std::vector<std::pair<std::string, formats::Scenario>>& scenarios);

// All of the above (the NewGame, save/load, achievement and goal dialogs
// too, and a tutorial of three steps under "Game/Tutorial/FirstSteps"), with the demo scene under "Game/MenuScene/Scene0.rsc" to
// "Scene9.rsc".
std::vector<std::pair<std::string, Resource>> menu_resources();
void put_demo_menu_data(ResourceSet& set);

}  // namespace hm::datagen
