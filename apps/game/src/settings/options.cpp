// The typed sections, read and written through one key table per section.
#include "hm/app/settings/options.hpp"

#include <array>
#include <type_traits>

namespace hm::app {
namespace {

// One key of a section: exactly one of the two members is set.
template <class T>
struct Field {
    // Joined to the section name to form the stored key, so "Width" under "Video" is looked up as
    // "VideoWidth".
    const char* key;
    // Null marks a boolean key; the writer and the general reader choose their path by this test.
    std::int32_t T::*i = nullptr;
    bool T::*b = nullptr;
};

// T is deduced from the member pointer, so a table that mixes members of two option structs does
// not compile.
template <class T>
constexpr Field<T> int_field(const char* key, std::int32_t T::*m) {
    return {key, m, nullptr};
}
template <class T>
constexpr Field<T> bool_field(const char* key, bool T::*m) {
    return {key, nullptr, m};
}

// The texts are the file's format. After renaming one, the old entry is no longer read and its
// option falls back to the default, though the old line stays in the store and is written out
// again.
constexpr std::array kVideoFields = {
    int_field("Interface", &VideoOptions::interface),
    int_field("Adapter", &VideoOptions::adapter),
    int_field("Width", &VideoOptions::width),
    int_field("Height", &VideoOptions::height),
    int_field("WindowWidth", &VideoOptions::window_width),
    int_field("WindowHeight", &VideoOptions::window_height),
    int_field("WindowX", &VideoOptions::window_x),
    int_field("WindowY", &VideoOptions::window_y),
    int_field("RefreshN", &VideoOptions::refresh_n),
    int_field("RefreshD", &VideoOptions::refresh_d),
    int_field("Multisample", &VideoOptions::multisample),
    bool_field("Fullscreen", &VideoOptions::fullscreen),
    bool_field("VSync", &VideoOptions::vsync),
    int_field("TextureFilter", &VideoOptions::texture_filter),
    int_field("ShadowScalar", &VideoOptions::shadow_scalar),
    int_field("ShaderDetail", &VideoOptions::shader_detail),
    int_field("ReflectionDetail", &VideoOptions::reflection_detail),
    bool_field("Settings", &VideoOptions::settings),
};

// The numbers pass through as stored, with no range applied here, so a user of these volumes must
// cope with whatever integer the file holds.
constexpr std::array kAudioFields = {
    int_field("UIVolume", &AudioOptions::ui_volume),
    int_field("MusicVolume", &AudioOptions::music_volume),
    int_field("AmbientVolume", &AudioOptions::ambient_volume),
    int_field("EffectVolume", &AudioOptions::effect_volume),
};

// Keep this table to boolean keys: read_section uses the boolean member for InputOptions without
// testing it, and an integer field would leave that pointer null. The bindings share the "Input"
// section, so an action must not carry one of these names.
constexpr std::array kInputFields = {
    bool_field("MouseClipping", &InputOptions::mouse_clipping),
    bool_field("Legacy", &InputOptions::legacy),
    bool_field("MouseDisplay", &InputOptions::mouse_display),
};

constexpr std::array kGameFields = {
    int_field("UIScale", &GameplayOptions::ui_scale),
    int_field("AutosaveInterval", &GameplayOptions::autosave_interval),
    int_field("StatusIconOpacity", &GameplayOptions::status_icon_opacity),
    bool_field("StatusIconEnable", &GameplayOptions::status_icon_enable),
    int_field("StatusIconScale", &GameplayOptions::status_icon_scale),
    bool_field("ShowCelcius", &GameplayOptions::show_celcius),
    bool_field("EdgeScroll", &GameplayOptions::edge_scroll),
    bool_field("ShowWeather", &GameplayOptions::show_weather),
    bool_field("AutoSlow", &GameplayOptions::auto_slow),
    bool_field("AutoPause", &GameplayOptions::auto_pause),
    int_field("LastOption", &GameplayOptions::last_option),
    int_field("LastTerrain", &GameplayOptions::last_terrain),
    int_field("LastMapSize", &GameplayOptions::last_map_size),
    int_field("LastClimate", &GameplayOptions::last_climate),
    int_field("LastStart", &GameplayOptions::last_start),
    int_field("LastDisaster", &GameplayOptions::last_disaster),
};

template <class T, std::size_t N>
T read_section(const Settings& store, const char* section, const std::array<Field<T>, N>& fields) {
    // The freshly built struct supplies the defaults. A missing key keeps them, and so does an
    // integer that does not parse; a boolean that is present but is not "true" becomes false
    // instead.
    T out;
    for (const auto& f : fields) {
        // The Input section has no integer keys; g++ warns about the integer
        // path of its reader, which none of its keys takes.
        if constexpr (std::is_same_v<T, InputOptions>) {
            settings_get_bool(store, section, f.key, out.*f.b);
        } else if (f.i) {
            settings_get_int(store, section, f.key, out.*f.i);
        } else {
            settings_get_bool(store, section, f.key, out.*f.b);
        }
    }
    return out;
}

template <class T, std::size_t N>
void write_section(Settings& store, const char* section, const T& values, const std::array<Field<T>, N>& fields) {
    // The keys are fixed texts without line breaks, so the setters cannot refuse them.
    for (const auto& f : fields) {
        if (f.i) (void)settings_set_int(store, section, f.key, values.*f.i);
        else (void)settings_set_bool(store, section, f.key, values.*f.b);
    }
}

}  // namespace

// The section name and table given here must match the pair in settings_write_all, or saved values
// would not be found again.
VideoOptions settings_read_video(const Settings& store) { return read_section(store, "Video", kVideoFields); }

GameplayOptions settings_read_game(const Settings& store) { return read_section(store, "Game", kGameFields); }

AudioOptions settings_read_audio(const Settings& store) { return read_section(store, "Audio", kAudioFields); }

InputOptions settings_read_input(const Settings& store) { return read_section(store, "Input", kInputFields); }

// A fixed list that asks no graphics system: one adapter with one output, a single 1280 by 720
// mode and a multisample count of 1.
DisplayList default_video_modes() {
    DisplayList list;
    list.adapters.push_back(DisplayAdapter{"Default", {DisplayOutput{"Default", {VideoMode{1280, 720, {{60, 1}}}}}}});
    list.multisample_counts = {1};
    return list;
}

GameOptions settings_load() {
    GameOptions o;
    // Set before the file is read, because settings_read_file clears it again when an unreadable
    // file could not be moved aside. Setting it afterwards would let the next store overwrite that
    // file.
    o.store.persist = true;
    settings_read_file(o.store);
    // The typed sections are copies taken from the store, so they can be filled only once the file
    // has been parsed.
    o.video = settings_read_video(o.store);
    o.audio = settings_read_audio(o.store);
    o.input = settings_read_input(o.store);
    o.game = settings_read_game(o.store);
    o.bindings = read_input_bindings(o.store);
    o.revision = 0;
    return o;
}

// Copies the typed values back into the store, then saves the store. The store keeps the new
// values even if the file write fails. Success does not prove that a file was written:
// settings_store also succeeds when persist is off or there is no path.
std::expected<void, std::string> settings_write_all(GameOptions& options) {
    write_section(options.store, "Video", options.video, kVideoFields);
    write_section(options.store, "Audio", options.audio, kAudioFields);
    write_section(options.store, "Input", options.input, kInputFields);
    write_section(options.store, "Game", options.game, kGameFields);
    write_input_bindings(options.bindings, options.store);
    return settings_store(options.store);
}

}  // namespace hm::app
