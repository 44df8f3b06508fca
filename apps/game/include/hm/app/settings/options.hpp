// The typed settings: the Video, Audio, Input and Game sections read from the
// settings store at start and written back whole when the options change.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/app/settings/input_bindings.hpp"
#include "hm/app/settings/settings.hpp"

namespace hm::app {

// Section "Video"; each field under the key of the same name (Interface, ...).
struct VideoOptions {
    std::int32_t interface = 1;
    std::int32_t adapter = 0;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t window_width = -1;
    std::int32_t window_height = -1;
    std::int32_t window_x = -1;
    std::int32_t window_y = -1;
    std::int32_t refresh_n = 60;  // refresh rate numerator
    std::int32_t refresh_d = 1;   // and denominator
    std::int32_t multisample = 1;
    bool fullscreen = true;
    bool vsync = true;
    std::int32_t texture_filter = 0;
    std::int32_t shadow_scalar = 1;
    std::int32_t shader_detail = 2;
    std::int32_t reflection_detail = 1;
    bool settings = false;
    bool operator==(const VideoOptions&) const = default;
};

// Section "Audio", volumes in percent.
struct AudioOptions {
    std::int32_t ui_volume = 100;
    std::int32_t music_volume = 50;
    std::int32_t ambient_volume = 100;
    std::int32_t effect_volume = 100;
    bool operator==(const AudioOptions&) const = default;
};

// Section "Input"; the key bindings keep keys of their own in the same section.
struct InputOptions {
    bool mouse_clipping = false;
    bool legacy = false;
    bool mouse_display = false;
    bool operator==(const InputOptions&) const = default;
};

// Section "Game". The key of show_celcius is ShowCelcius, as the files have it.
// autosave_interval indexes the autosave interval table; other values turn it off.
struct GameplayOptions {
    std::int32_t ui_scale = 100;
    std::int32_t autosave_interval = 1;
    std::int32_t status_icon_opacity = 100;
    bool status_icon_enable = true;
    std::int32_t status_icon_scale = 100;
    bool show_celcius = false;
    bool edge_scroll = true;
    bool show_weather = true;
    bool auto_slow = true;
    bool auto_pause = true;
    std::int32_t last_option = 0;
    std::int32_t last_terrain = 0;
    std::int32_t last_map_size = 0;
    std::int32_t last_climate = 1;
    std::int32_t last_start = 1;
    std::int32_t last_disaster = 0;
    bool operator==(const GameplayOptions&) const = default;
};

// The displays the options offer: adapters with their outputs and video
// modes, the multisample counts, and what is known of the monitor.
struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> refresh_rates;  // numerator, denominator
    bool operator==(const VideoMode&) const = default;
};
struct DisplayOutput {
    std::string name;
    std::vector<VideoMode> modes;
    bool operator==(const DisplayOutput&) const = default;
};
struct DisplayAdapter {
    std::string name;
    std::vector<DisplayOutput> outputs;
    bool operator==(const DisplayAdapter&) const = default;
};
struct DisplayList {
    std::vector<DisplayAdapter> adapters;
    std::vector<std::uint8_t> multisample_counts;
    std::uint32_t monitor_present = 0;
    std::uint32_t monitor_width = 0;
    std::uint32_t monitor_height = 0;
    std::uint32_t monitor_extra = 0;
    bool operator==(const DisplayList&) const = default;
};

// Before any adapter is enumerated: adapter "Default" with output "Default"
// and one mode, 1280 × 720 at 60/1; multisample counts [1]; zeros.
DisplayList default_video_modes();

struct GameOptions {
    Settings store;
    // The input actions' bindings in table order.
    std::vector<InputBinding> bindings = default_input_bindings();
    DisplayList display_list = default_video_modes();
    GameplayOptions game;
    VideoOptions video;
    AudioOptions audio;
    InputOptions input;
    std::int32_t revision = 0;  // the options windows count their write-backs here
};

// Reads the settings file into a persisting store, then every section; a
// missing or unreadable value keeps its default. Never fails.
GameOptions settings_load();

VideoOptions settings_read_video(const Settings& store);
GameplayOptions settings_read_game(const Settings& store);
AudioOptions settings_read_audio(const Settings& store);
InputOptions settings_read_input(const Settings& store);

// Writes every typed value into the store, then stores the file. Keys of other
// parts of the program stay as they are. The store's failure
// (settings_store) is given back.
[[nodiscard]] std::expected<void, std::string> settings_write_all(GameOptions& options);

}  // namespace hm::app
