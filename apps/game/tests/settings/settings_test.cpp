/*
 * Tests the settings from their text form up to the typed options. Text is parsed into a sorted
 * map whose keys are section and key name joined, and the getters and setters work on that map.
 * settings_load fills GameOptions from it, and settings_write_all puts the options back into the
 * map and stores the file. The file tests choose the path through environment variables, so a
 * ScopedEnv stays alive around both load and store. Failures show up in the returned error and in
 * the captured log lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

#include "../platform/test_support.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/app/settings/settings.hpp"

namespace hm::app {
namespace {

using testing::LogCapture;
using testing::LogLine;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// Gives back just the map, which is what the parser cases compare.
Entries parsed(std::string_view text) {
    Settings s;
    settings_parse_text(s, text);
    return s.entries;
}

// The Input keys of the bindings as write_input_bindings gives them.
Entries binding_entries(const std::vector<InputBinding>& bindings) {
    Settings s;
    write_input_bindings(bindings, s);
    return s.entries;
}

// One "key=value" line per entry, in key order.
std::string lines_of(const Entries& entries) {
    std::string out;
    // std::map goes through its keys in byte order, the order a stored file has, so the result can
    // be compared with the file's text directly.
    for (const auto& [k, v] : entries) out += k + "=" + v + "\n";
    return out;
}

TEST(SettingsText, Parse) {
    struct Case {
        std::string text;
        Entries entries;
    };
    // A line is split at its first "=", so the rest of "k = v = w" stays in the value. A line
    // without "=" is dropped, an empty key is kept, and the later of two equal keys wins. "#"
    // starts no comment, and the last line needs no line feed.
    const std::vector<Case> cases = {
        {"k = v = w\n", {{"k", "v = w"}}},
        {"  VideoWidth \t= \t1920 \r\n", {{"VideoWidth", "1920"}}},
        {"VideoWidth\n=5\n", {{"", "5"}}},
        {"GameUIScale=90\nGameUIScale=120\n", {{"GameUIScale", "120"}}},
        {"#Comment=1\n\n\nlast=line", {{"#Comment", "1"}, {"last", "line"}}},
        {"a=1\r\nb=2\r\nc=\r\n", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        // Only a CR right before the LF ends a line; other CRs are kept inside it.
        {"a=x\ry\r\n", {{"a", "x\ry"}}},
        // Unicode white space (U+3000, U+00A0, U+2028, U+0085) is trimmed; a byte-order mark is not.
        {"\xE3\x80\x80key\xC2\xA0=\xE2\x80\xA8value\xC2\x85\n", {{"key", "value"}}},
        {"\xEF\xBB\xBFVideoWidth=1\n", {{"\xEF\xBB\xBFVideoWidth", "1"}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.entries) << c.text;
}

TEST(SettingsText, IntegerValues) {
    // The accepted form is one optional sign and then digits, within the signed 32-bit range.
    // Leading zeros may run past the digits such a number can have, so the length of the text
    // alone decides nothing. The smallest value is spelled as a subtraction because 2147483648
    // does not fit an int literal.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"+1280", 1280}, {"-0", 0}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"00000000000000000000012", 12},
        // Unreadable: the default 55 stands.
        {"1280px", 55}, {"", 55}, {"+", 55}, {"-", 55}, {"2147483648", 55}, {"-2147483649", 55},
        {"99999999999999999999999", 55}, {" 12", 55}, {"1 2", 55}, {"+-1", 55}, {"0x10", 55},
    };
    for (const auto& [text, expected] : cases) {
        Settings s;
        // The text goes straight into the map. Through the parser, " 12" would lose its space and
        // become readable.
        s.entries["VideoWidth"] = text;
        std::int32_t v = 55;
        settings_get_int(s, "Video", "Width", v);
        EXPECT_EQ(v, expected) << '"' << text << '"';
    }
    // A missing key leaves the caller's value alone, just as an unreadable one does.
    Settings empty;
    std::int32_t v = 55;
    settings_get_int(empty, "Video", "Width", v);
    EXPECT_EQ(v, 55);
}

TEST(SettingsText, BooleanValuesAreTrueOnlyForTrue) {
    // Unlike an integer, a boolean that is present but not exactly "true" turns false and does not
    // keep the caller's value.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"yes", false}, {"", false}, {"false", false},
    };
    // Both starting values are needed: from false alone, "TRUE" read as false would look the same
    // as a value left unchanged.
    for (bool start : {false, true}) {
        for (const auto& [text, expected] : cases) {
            Settings s;
            s.entries["VideoFullscreen"] = text;
            bool v = start;
            settings_get_bool(s, "Video", "Fullscreen", v);
            EXPECT_EQ(v, expected) << text;
        }
        Settings empty;
        bool v = start;
        settings_get_bool(empty, "Video", "Fullscreen", v);
        EXPECT_EQ(v, start);
    }
}

TEST(SettingsText, SettersAndTextGetter) {
    Settings s;
    ASSERT_TRUE(settings_set_int(s, "Video", "Width", -1));
    ASSERT_TRUE(settings_set_int(s, "Video", "Height", std::numeric_limits<std::int32_t>::max()));
    ASSERT_TRUE(settings_set_int(s, "Video", "WindowX", std::numeric_limits<std::int32_t>::min()));
    ASSERT_TRUE(settings_set_bool(s, "ModEnabled_", "Harbour Mod", true));
    // The setter stores the spaces round the value as given, and trimming happens in the text
    // getter. A value of nothing but spaces therefore reads as missing, although its entry exists.
    ASSERT_TRUE(settings_set_string(s, "Multiplayer", "Relay", "  ws://example:7780  "));
    ASSERT_TRUE(settings_set_string(s, "Nexus", "ApiKey", " "));
    // Section and key are joined with nothing between them, so a section such as "ModEnabled_"
    // brings its own separator.
    EXPECT_EQ(s.entries, (Entries{{"ModEnabled_Harbour Mod", "true"},
                                  {"MultiplayerRelay", "  ws://example:7780  "},
                                  {"NexusApiKey", " "},
                                  {"VideoHeight", "2147483647"},
                                  {"VideoWidth", "-1"},
                                  {"VideoWindowX", "-2147483648"}}));
    EXPECT_EQ(settings_get_string(s, "Multiplayer", "Relay"), "ws://example:7780");
    EXPECT_EQ(settings_get_string(s, "Nexus", "ApiKey"), std::nullopt);
    EXPECT_EQ(settings_get_string(s, "Nexus", "Missing"), std::nullopt);
}

TEST(SettingsText, SettersRefuseWhatWouldAddLinesToTheFile) {
    Settings s;
    s.entries["MultiplayerRelay"] = "ws://old:7780";
    const Entries before = s.entries;
    struct Case {
        std::string section, key, value;
    };
    // A line feed or a carriage return is refused in the value, and a line feed in the key. An "="
    // in the key is refused as well: "ModEnabled_a=b=true" would read back as key "ModEnabled_a"
    // with value "b=true".
    const Case cases[] = {
        {"Multiplayer", "Relay", "ws://x:1\nNexusApiKey=stolen"},
        {"Multiplayer", "Relay", "ws://x:1\rNexusApiKey=stolen"},
        {"ModEnabled_", "evil\nVideoWidth", "true"},
        {"ModEnabled_", "a=b", "true"},
    };
    for (const Case& c : cases) {
        auto r = settings_set_string(s, c.section, c.key, c.value);
        ASSERT_FALSE(r) << c.key;
        // The value may be a secret, so the error must not repeat it; the message checked below
        // names the key alone.
        EXPECT_EQ(r.error().find("stolen"), std::string::npos);
        // These two setters take no text value, so the case's value is appended to the key to
        // bring the forbidden character in.
        EXPECT_FALSE(settings_set_bool(s, c.section, c.key + c.value, true));
        EXPECT_FALSE(settings_set_int(s, c.section, c.key + c.value, 1));
    }
    EXPECT_EQ(settings_set_string(s, "Multiplayer", "Relay", "a\nb").error(),
              "settings value of MultiplayerRelay holds a line break");
    // A refused setter leaves the map as it was, including the old value of the same key.
    EXPECT_EQ(s.entries, before);
}

// ---------------------------------------------------------------- the file

TEST(SettingsFile, PathFromEnvironment) {
    using Opt = std::optional<std::string>;
    struct Case {
        std::vector<ScopedEnv::Var> env;
        Opt path;
    };
    // HOLLENMARK_SETTINGS comes first, then XDG_CONFIG_HOME, then .config under HOME. Set but
    // empty, the first one means no file at all and does not fall through to HOME, whereas a value
    // that is not UTF-8 is passed over as if it were not set.
    const std::vector<Case> cases = {
        {{{"HOLLENMARK_SETTINGS", "/s/my.txt"}, {"HOME", "/h"}}, "/s/my.txt"},
        {{{"HOLLENMARK_SETTINGS", "rel.txt"}}, "rel.txt"},
        {{{"HOLLENMARK_SETTINGS", ""}, {"HOME", "/h"}}, std::nullopt},
        {{{"HOLLENMARK_SETTINGS", "/s\xff"}, {"HOME", "/h"}}, "/h/.config/tarrowin-wasm/settings.txt"},
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/h"}}, "/cfg/tarrowin-wasm/settings.txt"},
        {{{"HOME", "/h"}}, "/h/.config/tarrowin-wasm/settings.txt"},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ScopedEnv env(cases[i].env);
        const auto p = settings_path();
        EXPECT_EQ(p ? Opt(p->string()) : std::nullopt, cases[i].path) << i;
    }
}

TEST(SettingsFile, StoreRewritesSortedFileAndKeepsUnknownKeys) {
    TempDir tmp;
    const fs::path file = tmp.path() / "cfg" / "tarrowin-wasm" / "settings.txt";
    ScopedEnv env({{"HOME", tmp.path().string()}, {"XDG_CONFIG_HOME", (tmp.path() / "cfg").string()}});
    testing::write_text(file,
                        "GameUIScale=90\r\n"
                        "NewerProgramKey = kept as it is \r\n"
                        "no equals sign here\r\n"
                        "AudioUIVolume=80\r\n"
                        "GameUIScale=120\r\n"
                        "AudioAmbientVolume=70\r\n"
                        "audioLowerCase=1");
    Settings s;
    // Writing depends on this flag. settings_load turns it on for its callers, but a store built
    // by hand has to set it.
    s.persist = true;
    settings_read_file(s);
    ASSERT_TRUE(settings_set_int(s, "Game", "StatusIconScale", 90));
    EXPECT_TRUE(settings_store(s));
    // What storing changes: CR LF becomes LF, spaces round key and value go, the line without "="
    // is lost and the second GameUIScale wins. Capitals sort before small letters in byte order,
    // which puts audioLowerCase last.
    const std::string expected =
        "AudioAmbientVolume=70\n"
        "AudioUIVolume=80\n"
        "GameStatusIconScale=90\n"
        "GameUIScale=120\n"
        "NewerProgramKey=kept as it is\n"
        "audioLowerCase=1\n";
    EXPECT_EQ(testing::read_text(file), expected);

    // Reading back and storing again changes nothing.
    Settings again;
    again.persist = true;
    settings_read_file(again);
    EXPECT_EQ(again.entries, s.entries);
    EXPECT_TRUE(settings_store(again));
    EXPECT_EQ(testing::read_text(file), expected);
    // No helper file may stay behind next to the settings.
    EXPECT_EQ(testing::folder_names(file.parent_path()), std::vector<std::string>{"settings.txt"});
}

TEST(SettingsFile, NothingIsReadOrWrittenWithoutAPathOrPersistence) {
    TempDir tmp;
    const fs::path file = tmp.path() / ".config" / "tarrowin-wasm" / "settings.txt";
    testing::write_text(file, "VideoWidth=5\n");
    // The first round has no path because the variable is empty. The second has a path and a
    // readable file, but persistence is switched off after loading.
    for (const auto& setting : {std::optional<std::string>(""), std::optional<std::string>(file.string())}) {
        ScopedEnv env({{"HOME", tmp.path().string()}, {"HOLLENMARK_SETTINGS", setting}});
        GameOptions o = settings_load();
        if (setting->empty()) {
            // The file under HOME says 5, so -1 shows that the empty variable kept it from being
            // found.
            EXPECT_EQ(o.video.width, -1);
            EXPECT_TRUE(o.store.entries.empty());
            // Having nowhere to write is a success, not an error, so callers need no special case
            // for it.
            EXPECT_TRUE(settings_write_all(o));
        } else {
            EXPECT_EQ(o.video.width, 5);
            o.store.persist = false;
            o.video.width = 7;
            EXPECT_TRUE(settings_write_all(o));
        }
        EXPECT_EQ(testing::read_text(file), "VideoWidth=5\n");
    }
    // With no variables at all there is no path either, and load and store must still go through
    // quietly.
    ScopedEnv none({});
    EXPECT_FALSE(settings_path());
    GameOptions o = settings_load();
    EXPECT_TRUE(o.store.entries.empty());
    EXPECT_TRUE(settings_write_all(o));
}

TEST(SettingsFile, FileThatCannotBeReadIsKeptAsideNotOverwritten) {
    // One bad byte, or a read error, must not cost the player every setting,
    // unknown key and secret at the next store.
    const std::string not_utf8 = "VideoWidth=1024\nNexusApiKey=secret\nGameUIScale=\xff\n";
    enum class Kind { NotUtf8, Folder, Fifo, LinkToDevice, TooLarge };
    struct Case {
        std::string name;
        Kind kind;
        bool earlier_aside;
        std::string reason;
    };
    // The reason is the part of the log line that differs between the cases. The last case repeats
    // the first with the usual name already taken.
    const std::vector<Case> cases = {{"not UTF-8", Kind::NotUtf8, false, "not UTF-8 text"},
                                     {"a folder", Kind::Folder, false, "not a regular file"},
                                     {"a FIFO, never waited on", Kind::Fifo, false, "not a regular file"},
                                     {"a link to /dev/zero", Kind::LinkToDevice, false, "not a regular file"},
                                     {"too large", Kind::TooLarge, false, "File too large"},
                                     {"not UTF-8, an earlier file kept aside", Kind::NotUtf8, true, "not UTF-8 text"}};
    for (const Case& c : cases) {
        TempDir tmp;
        const fs::path file = tmp.path() / "settings.txt";
        ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
        switch (c.kind) {
            case Kind::NotUtf8: testing::write_text(file, not_utf8); break;
            // The inner folder shows that a folder is moved with its contents.
            case Kind::Folder: fs::create_directories(file / "inner"); break;
            // A plain open for reading would wait here until some writer turned up, so a load that
            // did that would hang the test.
            case Kind::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
            // Reading through this link would never reach an end. The link itself has to be moved,
            // not what it points to.
            case Kind::LinkToDevice: fs::create_symlink("/dev/zero", file); break;
            case Kind::TooLarge:
                testing::write_text(file, "VideoWidth=1024\n");
                // Growing the file fills it with zero bytes, and one byte past the limit is enough
                // to have it refused.
                fs::resize_file(file, kSettingsFileLimit + 1);
                break;
        }
        if (c.earlier_aside) testing::write_text(tmp.path() / "settings.txt.unreadable", "earlier");
        // An earlier file kept aside is not overwritten; the new one takes the next numbered name.
        const fs::path aside = tmp.path() / (c.earlier_aside ? "settings.txt.unreadable-1" : "settings.txt.unreadable");

        LogCapture log("hollenmark::settings::storage");
        GameOptions o = settings_load();
        // The bad byte comes in the third line, yet the good VideoWidth=1024 before it is not used
        // either: a file is taken whole or not at all.
        EXPECT_EQ(o.video.width, -1) << c.name;
        EXPECT_TRUE(o.store.entries.empty()) << c.name;
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{spdlog::level::warn,
                                                      file.string() + ": " + c.reason + "; kept as " + aside.string() +
                                                          ", the settings start from their defaults"}}))
            << c.name;
        // symlink_status does not follow links, so a moved link is reported as a link and not as
        // the device behind it.
        const auto kept = fs::symlink_status(aside).type();
        switch (c.kind) {
            case Kind::NotUtf8: EXPECT_EQ(testing::read_text(aside), not_utf8) << c.name; break;
            case Kind::Folder: EXPECT_TRUE(fs::is_directory(aside / "inner")) << c.name; break;
            case Kind::Fifo: EXPECT_EQ(kept, fs::file_type::fifo) << c.name; break;
            case Kind::LinkToDevice: EXPECT_EQ(kept, fs::file_type::symlink) << c.name; break;
            case Kind::TooLarge: EXPECT_EQ(fs::file_size(aside), kSettingsFileLimit + 1) << c.name; break;
        }
        if (c.earlier_aside) {
            EXPECT_EQ(testing::read_text(tmp.path() / "settings.txt.unreadable"), "earlier");
        }

        // Moving the old file away frees its name, so storing stays allowed and puts a new file of
        // defaults there.
        EXPECT_TRUE(settings_write_all(o));
        EXPECT_NE(testing::read_text(file).find("VideoWidth=-1\n"), std::string::npos) << c.name;
    }
}

TEST(SettingsFile, FileThatCannotBeKeptAsideIsNeverWritten) {
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    const std::string text = "NexusApiKey=secret\nGameUIScale=\xff\n";
    testing::write_text(file, text);
    // Every name it could be kept under is taken.
    testing::write_text(tmp.path() / "settings.txt.unreadable", "");
    // Together with the plain name this takes 100 names. "-100" is still free, so the search has
    // to give up after 99.
    for (int i = 1; i < 100; ++i) testing::write_text(tmp.path() / ("settings.txt.unreadable-" + std::to_string(i)), "");

    LogCapture log("hollenmark::settings::storage");
    GameOptions o = settings_load();
    // With no copy kept, writing would destroy the only one, so persistence is turned off for this
    // run.
    EXPECT_FALSE(o.store.persist);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, file.string() +
                                       ": not UTF-8 text; it could not be kept aside (no free name), so the settings "
                                       "will not be written in this run");
    // As with persistence switched off by hand, the skipped store reports success; the warning at
    // load time is the one sign of it.
    EXPECT_TRUE(settings_write_all(o));
    EXPECT_EQ(testing::read_text(file), text);
}

TEST(SettingsFile, WriteThatFailsHalfWayKeepsTheOldFileAndLogsNoSecret) {
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    const std::string old_text = "GameUIScale=90\nNexusApiKey=old-secret-key\n";
    testing::write_text(file, old_text);

    GameOptions o = settings_load();
    // The new key is in memory only. It must appear neither in the file after the failed write nor
    // in the log.
    ASSERT_TRUE(settings_set_string(o.store, "Nexus", "ApiKey", "new-secret-key"));
    // Far more than the limit below, so the write stops part way.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(settings_set_int(o.store, "NexusMod_", std::to_string(i), i));
    LogCapture log("hollenmark::settings::storage");
    {
        // The limit has its own scope so that it is lifted before the second store below.
        testing::FileSizeLimit limit(512);
        EXPECT_EQ(settings_write_all(o), std::unexpected(file.string() + ": File too large"));
    }
    // The old text is complete although the write broke off, so new text must go to another file
    // first and take the old one's place only when finished. The unfinished file is removed, as
    // the folder check shows.
    EXPECT_EQ(testing::read_text(file), old_text);
    EXPECT_EQ(testing::folder_names(tmp.path()), std::vector<std::string>{"settings.txt"});
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, spdlog::level::warn);
    // The log line is the same text as the returned error: the path and the system's reason, with
    // no key or value in it.
    EXPECT_EQ(log.lines()[0].text, file.string() + ": File too large");

    // The next store succeeds: the values in memory were kept.
    EXPECT_TRUE(settings_write_all(o));
    EXPECT_NE(testing::read_text(file).find("NexusApiKey=new-secret-key\n"), std::string::npos);
    EXPECT_NE(testing::read_text(file).find("NexusMod_199=199\n"), std::string::npos);
}

TEST(SettingsFile, FileIsOwnerOnlyAndUnwritableEntriesAreLeftOutUnlogged) {
    TempDir tmp;
    // Neither folder exists yet, so the store has to create both.
    const fs::path file = tmp.path() / "new" / "folder" / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    Settings s;
    s.persist = true;
    ASSERT_TRUE(settings_set_string(s, "Nexus", "ApiKey", "secret-key"));
    // Entries put into the map directly bypass the setters' checks.
    s.entries["MultiplayerRelay"] = "ws://host:1\nNexusApiKey=secret-injected";
    // Written out, this line would read back as key "Bad" with value "Key=secret-value".
    s.entries["Bad=Key"] = "secret-value";
    LogCapture log("hollenmark::settings::storage");
    // Entries that cannot be written do not fail the store: they are left out with a warning and
    // the rest is saved.
    EXPECT_TRUE(settings_store(s));
    EXPECT_EQ(testing::read_text(file), "NexusApiKey=secret-key\n");
    EXPECT_EQ(testing::file_mode(file), 0600u);

    // A file made readable by others before is replaced by an owner-only one.
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(settings_store(s));
    EXPECT_EQ(testing::file_mode(file), 0600u);

    // One line for each of the two stores. It gives only the number of entries, since naming them
    // could put a secret in the log.
    ASSERT_EQ(log.lines().size(), 2u);
    for (const auto& l : log.lines()) {
        EXPECT_EQ(l.text, file.string() + ": 2 entries left out, their key or value holds a line break");
        EXPECT_EQ(l.text.find("secret"), std::string::npos);
    }
}

TEST(SettingsFile, UnwritableFolderIsOneWarning) {
    TempDir tmp;
    testing::write_text(tmp.path() / "plain-file", "x");
    // A plain file stands where a folder is needed. This fails for any user, while permission bits
    // would not stop root.
    const fs::path file = tmp.path() / "plain-file" / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    // A file that is not there to be read leaves persistence on; otherwise the store below would
    // be skipped and report success.
    GameOptions o = settings_load();
    o.video.width = 800;
    LogCapture log("hollenmark::settings::storage");
    // Said to the caller too: a player who asked for the store is told why.
    EXPECT_EQ(settings_write_all(o), std::unexpected(file.string() + ": Not a directory"));
    EXPECT_EQ(log.lines(), (std::vector<testing::LogLine>{{spdlog::level::warn, file.string() + ": Not a directory"}}));
    // A failed store does not touch the options in memory, so a later one can still save them.
    EXPECT_EQ(o.video.width, 800);
}

// ---------------------------------------------------------------- typed sections

TEST(TypedSettings, FirstWriteBackHoldsEveryKeyWithItsDefault) {
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    GameOptions o = settings_load();
    EXPECT_EQ(o.revision, 0);
    // A missing file is the normal first start, so it must not block writing.
    EXPECT_TRUE(o.store.persist);
    EXPECT_TRUE(settings_write_all(o));
    // The typed keys, and the key bindings of the rebindable actions.
    Entries want = binding_entries(default_input_bindings());
    // merge keeps the entry already present when keys clash, so an overlap between the bindings
    // and this list would go unnoticed but for the count below.
    want.merge(parsed(
              "AudioAmbientVolume=100\n"
              "AudioEffectVolume=100\n"
              "AudioMusicVolume=50\n"
              "AudioUIVolume=100\n"
              "GameAutoPause=true\n"
              "GameAutoSlow=true\n"
              "GameAutosaveInterval=1\n"
              "GameEdgeScroll=true\n"
              "GameLastClimate=1\n"
              "GameLastDisaster=0\n"
              "GameLastMapSize=0\n"
              "GameLastOption=0\n"
              "GameLastStart=1\n"
              "GameLastTerrain=0\n"
              "GameShowCelcius=false\n"
              "GameShowWeather=true\n"
              "GameStatusIconEnable=true\n"
              "GameStatusIconOpacity=100\n"
              "GameStatusIconScale=100\n"
              "GameUIScale=100\n"
              "InputLegacy=false\n"
              "InputMouseClipping=false\n"
              "InputMouseDisplay=false\n"
              "VideoAdapter=0\n"
              "VideoFullscreen=true\n"
              "VideoHeight=-1\n"
              "VideoInterface=1\n"
              "VideoMultisample=1\n"
              "VideoReflectionDetail=1\n"
              "VideoRefreshD=1\n"
              "VideoRefreshN=60\n"
              "VideoSettings=false\n"
              "VideoShaderDetail=2\n"
              "VideoShadowScalar=1\n"
              "VideoTextureFilter=0\n"
              "VideoVSync=true\n"
              "VideoWidth=-1\n"
              "VideoWindowHeight=-1\n"
              "VideoWindowWidth=-1\n"
              "VideoWindowX=-1\n"
              "VideoWindowY=-1\n"));
    // 41 typed keys, and two for each of the 45 rebindable actions.
    EXPECT_EQ(want.size(), 41u + 90u);
    // The whole text is compared, so a key too many fails just as a missing one does.
    EXPECT_EQ(testing::read_text(file), lines_of(want));
}

TEST(TypedSettings, EveryKeyIsReadAndWrittenBack) {
    // Every typed key away from its default, plus keys of other parts of the program.
    const std::string text =
        "AchievementFirstHarvest=true\n"
        "AudioAmbientVolume=1\nAudioEffectVolume=2\nAudioMusicVolume=3\nAudioUIVolume=4\n"
        "GameAutoPause=false\nGameAutoSlow=false\nGameAutosaveInterval=9\nGameEdgeScroll=false\n"
        "GameLastClimate=5\nGameLastDisaster=6\nGameLastMapSize=7\nGameLastOption=8\nGameLastStart=9\n"
        "GameLastTerrain=10\nGameShowCelcius=true\nGameShowCelsius=true\nGameShowWeather=false\n"
        "GameStatusIconEnable=false\nGameStatusIconOpacity=11\nGameStatusIconScale=12\nGameUIScale=13\n"
        "InputLegacy=true\nInputMouseClipping=true\nInputMouseDisplay=true\n"
        "ModEnabled_Harbour=true\nModIndex_Harbour=0\nMultiplayerRelay=ws://127.0.0.1:7780\n"
        "NexusApiKey=abc\nNexusMod_42=42\nTarrowinInfoMod_7=7\n"
        "VideoAdapter=14\nVideoFullscreen=false\nVideoHeight=15\nVideoInterface=16\nVideoMultisample=17\n"
        "VideoReflectionDetail=20\nVideoRefreshD=18\nVideoRefreshN=19\nVideoSettings=true\n"
        "VideoShaderDetail=21\nVideoShadowScalar=22\nVideoTextureFilter=23\nVideoVSync=false\n"
        "VideoWidth=24\nVideoWindowHeight=25\nVideoWindowWidth=26\nVideoWindowX=27\nVideoWindowY=28\n";
    // Every binding away from its default too: each action's primary on the
    // next action's default, its alternate on the mouse.
    std::vector<InputBinding> moved = default_input_bindings();
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // The remainder makes the list wrap: the last action, 49, gets the default of action 0.
        moved[i].primary = INPUT_ACTIONS[(i + 1) % INPUT_ACTIONS.size()].default_binding;
        moved[i].alternate = KeyBinding{kDeviceMouse, static_cast<std::uint8_t>(i)};
    }
    moved[20].primary.reset();
    Entries all = parsed(text);
    all.merge(binding_entries(moved));
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    testing::write_text(file, lines_of(all));
    GameOptions o = settings_load();
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // The actions that are not rebindable have no keys in the file, so their changes in moved
        // are lost and the defaults stand.
        if (moved[i].rebindable) EXPECT_EQ(o.bindings[i], moved[i]) << i;
        else EXPECT_EQ(o.bindings[i], default_input_bindings()[i]) << i;
    }
    // A few fields from each section are enough here, because the comparison at the end covers the
    // rest: a key that was not read would be written back with its default.
    EXPECT_EQ(o.game.autosave_interval, 9);
    EXPECT_TRUE(o.game.show_celcius);
    EXPECT_EQ(o.video.window_y, 28);
    EXPECT_EQ(o.audio.ui_volume, 4);
    EXPECT_TRUE(o.input.mouse_display);
    EXPECT_TRUE(settings_write_all(o));
    EXPECT_EQ(testing::read_text(file), lines_of(all));
}

TEST(TypedSettings, UnreadableValuesKeepDefaultsAndAreRewritten) {
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.txt";
    ScopedEnv env({{"HOLLENMARK_SETTINGS", file.string()}});
    // Width is no number and keeps -1, and the empty scale keeps 100. Fullscreen, true by default,
    // turns false because "1" is not "true".
    testing::write_text(file, "VideoWidth=abc\nVideoFullscreen=1\nGameShowCelsius=true\nGameUIScale=\n");
    GameOptions o = settings_load();
    EXPECT_EQ(o.video.width, -1);
    EXPECT_FALSE(o.video.fullscreen);
    EXPECT_FALSE(o.game.show_celcius);
    EXPECT_EQ(o.game.ui_scale, 100);
    EXPECT_TRUE(settings_write_all(o));
    const std::string written = testing::read_text(file);
    // Storing replaces the unreadable text with the value in use, so "abc" becomes -1.
    // GameShowCelsius does not set the typed option and is written back unchanged beside it.
    for (const char* line : {"VideoWidth=-1\n", "VideoFullscreen=false\n", "GameShowCelsius=true\n",
                             "GameShowCelcius=false\n", "GameUIScale=100\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace hm::app
