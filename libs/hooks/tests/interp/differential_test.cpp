// The engine against wabt's interpreter on thousands of seeded generated
// modules: every export's results, or the kind of trap that ended it, must be
// what wabt's spectest-interp finds when it runs the same files in the same
// order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include "hm/hooks/interp/store.hpp"
#include "module_gen.hpp"

namespace hm::hooks::interp {
namespace {

// Generates modules from seeds, runs their exports on the engine and writes what happened as a
// JSON script of assertions, which spectest-interp then replays in one run. Results are compared
// by wabt itself, through assert_return. Trap kinds are compared here, by parsing wabt's output
// and looking up the command's line number in the map filled during generation. The script must
// therefore be complete before wabt starts, and its commands must keep the order in which the
// engine ran them.
constexpr std::uint32_t kModules = 2000;

// What the engine did for one invocation. The seed and export name go into failure messages, so
// that a mismatch can be reproduced from the generator.
struct Expectation {
    std::uint32_t seed = 0;
    std::string name;
    // Empty when the call returned; its values are then in the script's assert_return.
    std::optional<TrapKind> trap;
};

// wabt's trap texts by the engine's kinds.
std::optional<TrapKind> wabt_trap_kind(std::string_view text) {
    static const std::pair<std::string_view, TrapKind> kTexts[] = {
        {"unreachable executed", TrapKind::Unreachable},
        {"integer divide by zero", TrapKind::IntegerDivideByZero},
        {"integer overflow", TrapKind::IntegerOverflow},
        {"out of bounds memory access", TrapKind::MemoryOutOfBounds},
        {"out of bounds table access", TrapKind::TableOutOfBounds},
        {"undefined table index", TrapKind::TableOutOfBounds},
        {"uninitialized table element", TrapKind::NullElement},
        {"indirect call signature mismatch", TrapKind::IndirectCallTypeMismatch},
    };
    // Matching by prefix accepts a text that goes on with details after the words listed.
    for (const auto& [prefix, kind] : kTexts)
        if (text.starts_with(prefix)) return kind;
    // An unknown text gives no kind, which differs from any expected trap and so counts as a
    // mismatch.
    return std::nullopt;
}

// Returns what the command printed, or an empty string if it could not be started. The exit status
// is not reported, so the caller has to judge success from the text.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(Differential, GeneratedModulesGiveWabtsResultsAndTraps) {
    ASSERT_EQ(std::system("command -v spectest-interp >/dev/null 2>&1"), 0)
        << "spectest-interp (Debian package wabt) is needed for this comparison";
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("hm_hooks_differential_{}", ::getpid());
    std::filesystem::create_directories(dir);

    std::string commands;
    std::map<std::uint32_t, Expectation> by_line;
    // Counts script commands, modules as well as invocations, and serves as their line number in
    // wabt's reports.
    std::uint32_t line = 0;
    std::uint32_t traps = 0;
    std::map<TrapKind, std::uint32_t> trap_kinds;
    for (std::uint32_t seed = 1; seed <= kModules; ++seed) {
        const test::GeneratedModule g = test::ModuleGen(seed).make();
        const std::string file = fmt::format("m{}.wasm", seed);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // wabt reads it.
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(g.bytes.data()), static_cast<std::streamsize>(g.bytes.size()));

        auto module = wasm::read_module(g.bytes);
        ASSERT_TRUE(module.has_value()) << "seed " << seed << ": " << module.error();
        auto shared = std::make_shared<const wasm::Module>(std::move(*module));
        Store store;
        // With the largest grant, running out of fuel does not cut short a call that wabt would
        // finish.
        store.set_fuel(UINT64_MAX);
        Linker linker;
        auto inst = instantiate(store, linker, shared);
        ASSERT_TRUE(inst.has_value()) << "seed " << seed << ": " << inst.error();
        commands += fmt::format("{}{{\"type\": \"module\", \"line\": {}, \"filename\": \"{}\"}}", commands.empty() ? "" : ",\n",
                                ++line, file);
        // The exports run on one instance in this order, so what one call leaves in globals,
        // memories or tables is there for the next. The script repeats the same sequence.
        for (const std::string& name : g.exports) {
            const wasm::Export* e = nullptr;
            for (const wasm::Export& x : shared->exports)
                if (x.name == name) e = &x;
            ASSERT_NE(e, nullptr);
            Function* f = (*inst)->funcs[e->index];
            auto r = call(store, FuncHandle{f}, {});
            ++line;
            const std::string action =
                fmt::format("\"action\": {{\"type\": \"invoke\", \"field\": \"{}\", \"args\": []}}", name);
            if (r) {
                std::string values;
                for (std::size_t i = 0; i < r->size(); ++i) {
                    // Anything but i32 is written as i64, so the exports must return integers
                    // alone. An i32 is cut to its low 32 bits and printed unsigned: minus one
                    // becomes 4294967295.
                    const bool is32 = f->type.results[i] == wasm::ValType::I32;
                    values += fmt::format("{}{{\"type\": \"{}\", \"value\": \"{}\"}}", i ? ", " : "", is32 ? "i32" : "i64",
                                          is32 ? static_cast<std::uint64_t>(static_cast<std::uint32_t>((*r)[i])) : (*r)[i]);
                }
                commands += fmt::format(",\n{{\"type\": \"assert_return\", \"line\": {}, {}, \"expected\": [{}]}}", line,
                                        action, values);
                by_line[line] = Expectation{seed, name, std::nullopt};
            } else {
                // The text is the same for any trap, as the kind is checked later against wabt's
                // own wording.
                commands += fmt::format(",\n{{\"type\": \"assert_trap\", \"line\": {}, {}, \"text\": \"trap\", \"expected\": []}}",
                                        line, action);
                by_line[line] = Expectation{seed, name, r.error().kind};
                ++traps;
                ++trap_kinds[r.error().kind];
            }
        }
    }
    std::ofstream(dir / "all.json") << "{\"source_filename\": \"generated\", \"commands\": [\n" << commands << "]}\n";

    // Joining stderr to stdout puts error messages in the text that is parsed and shown on
    // failure.
    const std::string out = run_command(fmt::format(
        "spectest-interp --enable-tail-call --enable-multi-memory --enable-extended-const '{}' 2>&1",
        (dir / "all.json").string()));
    std::istringstream lines(out);
    std::string text;
    std::uint32_t failures = 0;
    std::uint32_t traps_seen = 0;
    bool summary = false;
    while (std::getline(lines, text)) {
        if (text.starts_with("generated:")) {
            // The prefix is 10 characters long. In "generated:12: assert_trap passed: integer
            // overflow" the next colon is at 12, so the number is "12" and the rest starts at 14,
            // past the space.
            const std::size_t colon = text.find(':', 10);
            const std::uint32_t at = static_cast<std::uint32_t>(std::stoul(text.substr(10, colon - 10)));
            const std::string rest = text.substr(colon + 2);
            const auto it = by_line.find(at);
            // Module commands have no entry in the map, so a report about one ends the test here.
            ASSERT_NE(it, by_line.end()) << text;
            const Expectation& want = it->second;
            constexpr std::string_view kPassed = "assert_trap passed: ";
            if (rest.starts_with(kPassed) && want.trap) {
                ++traps_seen;
                const std::optional<TrapKind> kind = wabt_trap_kind(std::string_view(rest).substr(kPassed.size()));
                EXPECT_EQ(kind, want.trap) << "seed " << want.seed << " export " << want.name << ": wabt says " << rest
                                           << ", the engine says " << trap_text(*want.trap);
                if (kind != want.trap) ++failures;
            } else {
                // Reached when wabt found other results, or when an expected trap did not come.
                ADD_FAILURE() << "seed " << want.seed << " export " << want.name << ": " << rest;
                ++failures;
            }
            // Stops at the 21st mismatch. The summary line is then not reached, so the check for
            // it fails too.
            if (failures > 20) break;
        } else if (text.find("tests passed.") != std::string::npos) {
            summary = true;
            EXPECT_EQ(text, fmt::format("{}/{} tests passed.", line, line));
        }
    }
    // Without a summary wabt did not start or did not finish, and the start of its output shows
    // why.
    EXPECT_TRUE(summary) << out.substr(0, 2000);
    // Catches traps of the engine for which wabt printed no passing line.
    EXPECT_EQ(traps_seen, traps);
    // The comparison means something only if the modules trap often and in every way.
    EXPECT_GT(traps, kModules);
    for (TrapKind k : {TrapKind::Unreachable, TrapKind::IntegerDivideByZero, TrapKind::IntegerOverflow,
                       TrapKind::MemoryOutOfBounds, TrapKind::TableOutOfBounds, TrapKind::NullElement,
                       TrapKind::IndirectCallTypeMismatch})
        EXPECT_GT(trap_kinds[k], 10u) << trap_text(k);
    // After a mismatch the modules and the script stay on disk, to be run again by hand.
    if (failures == 0) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hm::hooks::interp
