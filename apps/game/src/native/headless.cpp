// The data folder, the base packages and the headless context.
#include "hm/app/native/headless.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/std.h>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

namespace {

constexpr std::string_view kNativeLog = "hollenmark::native";

// Reads the link that Linux keeps to the running program. Where it cannot be read the result is
// empty, and find_given_windata leaves out the folder beside the executable.
std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

// The overload with an error code does not throw on a file system error, so a path that cannot be
// examined counts as no folder.
bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

// The first argument that is an existing folder wins; only without one is WinData beside the
// executable tried. An empty result lets the caller choose the fallback.
std::optional<std::filesystem::path> find_given_windata(std::span<const std::string> args) {
    for (const std::string& a : args) {
        // Words starting with "--" are passed over even if a folder of that name exists.
        if (a.size() >= 2 && a.starts_with("--")) continue;
        if (!a.empty() && is_folder(a)) return std::filesystem::path(a);
    }
    if (const auto exe = executable_path(); exe && exe->has_parent_path()) {
        std::filesystem::path beside = exe->parent_path() / "WinData";
        if (is_folder(beside)) return beside;
    }
    return std::nullopt;
}

// Gives a path in every case, but the development folder is not tested here, so the result need
// not exist.
std::filesystem::path find_windata(std::span<const std::string> args) {
    return find_given_windata(args).value_or(development_windata());
}

// A file that cannot be read is a warning and an empty result, not an error, so one absent package
// does not stop the others from loading.
std::optional<BasePackage> read_package_file(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path path = folder / name;
    auto bytes = read_regular_file(path, kPackageReadLimit);
    if (!bytes) {
        const auto& log = HM_LOGGER(kNativeLog);
        HM_LOG(log, warn, "{}: {}", path.string(), bytes.error().message());
        return std::nullopt;
    }
    return BasePackage{std::string(name), std::move(*bytes)};
}

// Packages come out in the order of kBasePackageNames with the unreadable ones left out. The
// result can be shorter than that list or empty, and find_base_data tests for empty.
std::vector<BasePackage> read_packages(const std::filesystem::path& folder) {
    std::vector<BasePackage> out;
    for (const std::string_view name : kBasePackageNames)
        if (auto p = read_package_file(folder, name)) out.push_back(std::move(*p));
    return out;
}

// Built from defaults and not from settings_load as in the window game, with the store's persist
// switched off.
GameOptions headless_options() {
    GameOptions o;
    o.store.persist = false;
    o.bindings = default_input_bindings();
    o.display_list = default_video_modes();
    return o;
}

std::expected<AppContext, std::string> headless_context(std::vector<BasePackage> packages,
                                                        std::optional<std::filesystem::path> windata,
                                                        std::vector<ModFile> mod_files) {
    // app_context_new takes the mods before the folder, the other way round from this function's
    // own parameters.
    return app_context_new(std::move(packages), std::move(mod_files), std::move(windata), headless_options());
}

// Tries three sources in turn: the given folder, the development folder, the built-in demo
// package. The flag given is set only for the first, and windata stays empty for the last.
BaseData find_base_data(std::span<const std::string> args) {
    BaseData data;
    if (auto given = find_given_windata(args)) {
        // Read before the next line moves the path away.
        data.packages = read_packages(*given);
        data.windata = std::move(given);
        // Set even when no package was read. Returning without trying the other sources lets the
        // caller name the wrong folder instead of quietly running on different data.
        data.given = true;
        return data;
    }
    const std::filesystem::path development = development_windata();
    if (is_folder(development)) data.packages = read_packages(development);
    // A development folder without a readable package counts as absent, and windata is then left
    // unset.
    if (!data.packages.empty()) {
        data.windata = development;
        return data;
    }
    const auto& log = HM_LOGGER(kNativeLog);
    HM_LOG(log, info, "no game data found (tried {}): running on the built-in demo data; pass the WinData folder to run "
                  "on the game's data: scripts/run /path/to/WinData",
                  development.string());
    const std::span<const std::uint8_t> demo = demo_package();
    // The demo bytes are copied, because a BasePackage owns its data. They go in under the name of
    // a package file, so the rest handles them like one read from disk.
    data.packages.push_back(BasePackage{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())});
    return data;
}

std::expected<AppContext, std::string> headless_setup(std::span<const std::string> args) {
    BaseData data = find_base_data(args);
    // The scan needs the folder, so it comes before windata is moved out in the next line.
    std::vector<ModFile> mods = data.windata ? scan_mod_packages(*data.windata) : std::vector<ModFile>{};
    return headless_context(std::move(data.packages), std::move(data.windata), std::move(mods));
}

// Returns the first plain argument that is not an existing folder, or nothing when all are fine.
// An empty argument is no folder either and is returned too.
std::optional<std::string> named_missing_folder(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The recording options' values are files and numbers, not folders.
        if (a == "--record" || a == "--record-every") {
            // Together with the loop's own step this passes over two words: in "--record out.rec
            // WinData" only WinData is tested.
            ++i;
            continue;
        }
        if (a.size() >= 2 && a.starts_with("--")) continue;
        if (!is_folder(a)) return a;
    }
    return std::nullopt;
}

int no_such_folder(std::string_view named) {
    fmt::print(stderr, "{}: no such folder. Pass the WinData folder of the game: scripts/run /path/to/WinData "
                       "(see the README).\n",
               named);
    return 1;
}

int no_base_packages(const std::filesystem::path& folder) {
    fmt::print(stderr,
               "No .pkg files found in {}. Pass the WinData folder of the game: scripts/run /path/to/WinData "
               "(see the README).\n",
               folder.string());
    return 1;
}

// Prints the reason and returns the status for the caller to pass on; it does not end the process
// itself. An empty step leaves out the prefix.
int fatal_stop(std::string_view step, std::string_view error) {
    if (step.empty())
        fmt::print(stderr, "{}\n", error);
    else
        fmt::print(stderr, "{}: {}\n", step, error);
    std::fflush(stderr);
    return 101;
}

// Accepts decimal digits with at most one leading plus. Empty text, a lone "+", a minus sign,
// spaces and values above max give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v cannot overflow or pass max. With max 255, "256" reaches
        // v = 25 and d = 6, and 25 > (255 - 6) / 10 = 24 refuses it; for "255" the bound is 25 and
        // it passes. Testing d > max first keeps max - d from wrapping.
        if (d > max || v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

const std::uint64_t kCountLimit = session::kUpdateLimit;

std::expected<std::uint64_t, std::string> ranged_argument(std::span<const std::string> args, std::size_t i,
                                                          std::string_view name, std::optional<std::uint64_t> fallback,
                                                          std::uint64_t least, std::uint64_t most,
                                                          std::string_view meaning) {
    // Options may stand anywhere: one in an optional number's place leaves it absent.
    if (fallback && (i >= args.size() || args[i].starts_with("--"))) return *fallback;
    // The fallback covers only an absent number. A word that is present but malformed, or below
    // least, falls through to the error.
    if (i < args.size())
        if (const auto v = parse_unsigned(args[i], most); v && *v >= least) return *v;
    return std::unexpected(fmt::format("{} \"{}\" is not a whole number from {} to {}{}", name,
                                       i < args.size() ? args[i] : "", least, most, meaning));
}

std::expected<std::uint64_t, std::string> count_argument(std::span<const std::string> args, std::size_t i,
                                                         std::string_view name, std::optional<std::uint64_t> fallback) {
    // Zero is in range here; a caller that needs at least one has to use ranged_argument.
    return ranged_argument(args, i, name, fallback, 0, kCountLimit, " (a game century of updates)");
}

// A bare "--" counts as an option word, while "-" and "-h" do not and are treated as plain words.
bool is_option_word(std::string_view word) { return word.size() >= 2 && word.starts_with("--"); }

// For an option given twice the first value wins, as options keeps the order of the command line.
std::optional<std::string> ToolCommandLine::first(std::string_view option) const {
    for (const auto& [name, value] : options)
        if (name == option) return value;
    return std::nullopt;
}

// Works for flags too: they are stored with an empty value, and only the presence of the entry is
// tested.
bool ToolCommandLine::has(std::string_view option) const { return first(option).has_value(); }

// Sorts the arguments into words and options and refuses what it cannot place. The limit most
// counts the words after args[0], which is always kept as words[0].
std::expected<ToolCommandLine, std::string> tool_command_line(std::span<const std::string> args, std::size_t most,
                                                              const ToolOptions& own) {
    const auto listed = [](std::span<const std::string_view> list, std::string_view word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    ToolCommandLine line;
    if (args.empty()) return line;
    line.words.push_back(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool own_value = listed(own.with_value, a);
        if (own_value || listed(kValueOptionsAnywhere, a)) {
            // Only the end of the line counts as a missing value. A next word that starts with
            // "--" is taken as the value.
            if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", a));
            // Only the tool's own options are kept. Those allowed anywhere are stepped over with
            // their value, as program_main reads them itself.
            if (own_value) line.options.emplace_back(a, args[i + 1]);
            ++i;
            continue;
        }
        if (listed(own.flags, a)) {
            line.options.emplace_back(a, std::string());
            continue;
        }
        if (a == kVanillaOption) continue;
        if (is_option_word(a)) return std::unexpected(fmt::format("unknown option \"{}\"", a));
        // words already holds the command, so with most = 1 the first plain word is kept (1 <= 1)
        // and the second is not (2 <= 1 fails).
        if (line.words.size() <= most) {
            line.words.push_back(a);
            continue;
        }
        // Beyond the limit only an existing folder passes. It is not stored; find_given_windata
        // looks for it in the raw arguments.
        if (!is_folder(a)) return std::unexpected(fmt::format("unexpected argument \"{}\"", a));
    }
    return line;
}

int usage_stop(std::string_view tool, std::string_view why, std::string_view usage) {
    fmt::print(stderr, "{}: {}\n{}\n", tool, why, usage);
    std::fflush(stderr);
    return 2;
}

}  // namespace hm::app
