// The data folder, its base packages and the context the headless tools run
// in: the application context over the base packages, built from the
// built-in default options. No settings file is read and no mod is enabled
// (a headless run has no settings that enable one).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/settings/options.hpp"

namespace hm::app {

// The base packages, in mounting order.
inline constexpr std::array<std::string_view, 4> kBasePackageNames = {"data1.pkg", "patch1.pkg", "patch0.pkg",
                                                                      "data0.pkg"};

// Packages are read whole; their offsets are 32-bit, so none is larger.
inline constexpr std::uint64_t kPackageReadLimit = 0xFFFFFFFFull;

// The name from the list (not the path) and the whole file.
using BasePackage = PackageFile;

// The first argument that names an existing folder (arguments of two or more
// characters that begin with "--" are passed over; files never match), else
// the "WinData" folder beside the running executable, else the development
// folder.
std::filesystem::path find_windata(std::span<const std::string> args);

// The same without the development folder: none when neither an argument nor
// the executable's folder gives one.
std::optional<std::filesystem::path> find_given_windata(std::span<const std::string> args);

// One base package of the folder, read whole; a regular file only (a FIFO or
// a device named like a package is not waited on). On failure a warning
// "{path}: {error}" and none.
std::optional<BasePackage> read_package_file(const std::filesystem::path& folder, std::string_view name);

// The base packages the folder holds, in list order.
std::vector<BasePackage> read_packages(const std::filesystem::path& folder);

// The options of a run without a settings file: every section at its
// defaults, an empty store that belongs to no file, the default bindings and
// the default display list.
GameOptions headless_options();

// app_context_new over the packages, the mod files and the headless options:
// "{name}: {error}" for a package whose table of contents does not read, "no
// packages" when nothing is mounted.
std::expected<AppContext, std::string> headless_context(std::vector<BasePackage> packages,
                                                        std::optional<std::filesystem::path> windata,
                                                        std::vector<ModFile> mod_files = {});

// The base packages a run uses. A folder that an argument or the executable's
// folder gives is read (it may hold none); without one, the development
// folder's packages when it holds any, else the built-in demo data set (with
// an info line saying how to pass a folder).
struct BaseData {
    std::vector<BasePackage> packages;
    std::optional<std::filesystem::path> windata;  // none for the demo data
    bool given = false;                            // the folder came from an argument or the executable's folder
};
BaseData find_base_data(std::span<const std::string> args);

// The first argument of a run without a tool word that names a data folder
// but is none (the recording options' values aside): a named folder that does
// not exist is an error, never the demo.
std::optional<std::string> named_missing_folder(std::span<const std::string> args);
// Says so on standard error; the exit status (1).
int no_such_folder(std::string_view named);

// The headless set-up of a tool: find_base_data over its whole argument list,
// the mod files of that folder, then headless_context. The error is the
// context's.
std::expected<AppContext, std::string> headless_setup(std::span<const std::string> args);

// A named folder without any base package: the message on standard error;
// gives the exit status 1.
int no_base_packages(const std::filesystem::path& folder);

// A fatal stop of a tool: "{step}: {error}" (or the message alone when the
// step is empty) on standard error; gives the exit status 101.
int fatal_stop(std::string_view step, std::string_view error);

// An unsigned decimal of at most `max` with one optional leading '+'; none for
// an empty text, a sign alone, any other character or a value above max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The most a count of the command line may ask for (UPDATES, EVERY,
// ITERATIONS, --record-every): a game century of updates, as a recording's
// entries (session::kUpdateLimit).
extern const std::uint64_t kCountLimit;

// Argument i as a count of at most kCountLimit, `fallback` when there is no
// argument i or an option word ("--...") stands in its place (without a
// fallback the count is required, and those are refused); for anything else (a word, a sign, an exponent, a larger
// number, an empty text) the reason: "{name} \"{text}\" is not a whole
// number from 0 to 21600000 (a game century of updates)".
std::expected<std::uint64_t, std::string> count_argument(std::span<const std::string> args, std::size_t i,
                                                         std::string_view name, std::optional<std::uint64_t> fallback);

// The same for a number from `least` to `most`, refused with "{name}
// \"{text}\" is not a whole number from {least} to {most}{meaning}" (the
// meaning says what bounds it, as " (a game century of updates)" does).
std::expected<std::uint64_t, std::string> ranged_argument(std::span<const std::string> args, std::size_t i,
                                                          std::string_view name, std::optional<std::uint64_t> fallback,
                                                          std::uint64_t least, std::uint64_t most,
                                                          std::string_view meaning = {});

// The options that every command line may hold, wherever they stand: the
// recording's two, which take the word after them, and the vanilla switch.
inline constexpr std::array<std::string_view, 2> kValueOptionsAnywhere = {"--record", "--record-every"};
inline constexpr std::string_view kVanillaOption = "--vanilla";

// What a tool's command line may hold besides its positional arguments and
// the options of every command line: its own options that take the word
// after them, and those that stand alone.
struct ToolOptions {
    std::span<const std::string_view> with_value;
    std::span<const std::string_view> flags;
};

// Whether a word is an option word: two characters or more, beginning "--".
bool is_option_word(std::string_view word);

// A tool's command line sorted out: its switch (args[0]) and then its
// positional arguments in order; the tool's own options in the order given,
// each with its value (empty for one that stands alone).
struct ToolCommandLine {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options;
    // The value of the first occurrence of an own option; none without one.
    std::optional<std::string> first(std::string_view option) const;
    bool has(std::string_view option) const;
};

// The command line with every option known to the tool or to every command
// line taken out together with its value (the options of every command line
// are read by the entry); words beyond the first `most` positional ones must
// name folders (the data folder, which find_windata finds wherever it
// stands) and are left out too. Refused, with the reason: an option that is
// known to neither ("unknown option \"{}\""), an option that takes a value
// as the last word ("{} needs a value"), and a word beyond `most` that names
// no folder ("unexpected argument \"{}\"").
std::expected<ToolCommandLine, std::string> tool_command_line(std::span<const std::string> args, std::size_t most,
                                                              const ToolOptions& own = {});

// A tool's refusal of an argument it cannot read: "{tool}: {why}" and the
// usage on standard error; gives the exit status 2.
int usage_stop(std::string_view tool, std::string_view why, std::string_view usage);

}  // namespace hm::app
