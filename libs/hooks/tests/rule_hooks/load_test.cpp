// Loading a rule hook and its host functions: every error text of the loader,
// and every case of the seven functions of `hollenmark`, on wabt-made fixtures.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "hm/hooks/rule_hooks/rule_hook.hpp"

namespace hm::hooks {
namespace {

using interp::Cell;
using test::fixture;

// Ending of the texts for failures at instantiation. The table expects it not just after import
// errors but also after a trapping start function and a memory or table over its limit.
constexpr std::string_view kImportsOnly = " (a rule hook may import only `hollenmark` functions)";

TEST(LoadRuleHook, ErrorTexts) {
    struct Case {
        const char* file;
        std::string want;  // the whole text, or its start when `prefix`
        bool prefix = false;
        const char* also = "";  // a part of the interpreter's text
    };
    // The cases follow the stages of loading: reading the module, linking and starting it, then
    // calling `api_version`. The fixture's file name doubles as the hook's name, so it opens each
    // text. Only the first failure is reported, so a fixture must get through the stages before
    // the one it is meant to fail in.
    const Case cases[] = {
        {"float_param", "float_param: uses floating point, which rule hooks may not (", true, "f32"},
        {"float_instruction", "float_instruction: uses floating point, which rule hooks may not (", true, "0x44"},
        {"invalid", "invalid: not a valid WebAssembly module (", true, "type mismatch: expected i32 but got i64"},
        {"import_memory",
         "import_memory: unknown import: memory `hollenmark::memory` is not defined" + std::string(kImportsOnly)},
        {"import_env", "import_env: unknown import: function `env::year` is not defined" + std::string(kImportsOnly)},
        {"import_unknown",
         "import_unknown: unknown import: function `hollenmark::weather` is not defined" + std::string(kImportsOnly)},
        {"import_wrong_type",
         "import_wrong_type: incompatible import type for `hollenmark::year`: the module wants () -> (i64), the host "
         "gives () -> (i32)" + std::string(kImportsOnly)},
        {"start_traps", "start_traps: unreachable instruction executed" + std::string(kImportsOnly)},
        {"memory_too_big", "memory_too_big: a memory of 257 pages is over the store's limit" + std::string(kImportsOnly)},
        {"table_huge",
         "table_huge: a table of 4294967295 elements is over the store's limit of 1048576 table elements" +
             std::string(kImportsOnly)},
        {"no_api_version", "no_api_version: exports no `api_version`"},
        {"api_version_i64", "api_version_i64: exports no `api_version`"},
        {"api_version_global", "api_version_global: exports no `api_version`"},
        {"api_version_traps", "api_version_traps: api_version: unreachable instruction executed"},
        {"api_version_loops", "api_version_loops: api_version: all fuel consumed"},
        // The start function and api_version share one grant.
        {"counted_loops", "counted_loops: api_version: all fuel consumed"},
        {"api_version_2", "api_version_2: made for rule-hook API 2; this game gives API 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto hook = load_rule_hook(c.file, fixture(c.file));
        // Reading error() of an expected that holds a value is undefined, so this must be an
        // ASSERT, which leaves the test; the cases after it are then not run.
        ASSERT_FALSE(hook.has_value());
        if (c.prefix) {
            EXPECT_TRUE(hook.error().starts_with(c.want)) << hook.error();
            EXPECT_TRUE(hook.error().ends_with(")")) << hook.error();
        } else {
            EXPECT_EQ(hook.error(), c.want);
        }
        // Where `also` is left empty, find gives 0 and the check passes, so it bites only for the
        // cases that set it.
        EXPECT_NE(hook.error().find(c.also), std::string::npos) << hook.error();
    }
}

TEST(LoadRuleHook, AHostFunctionThatCannotBeDefinedGivesItsOwnText) {
    interp::Linker linker;
    ASSERT_TRUE(register_host_functions(linker).has_value());
    // The linker still holds the names of the first call, so the second must fail. No hook name
    // stands in front of the text and no kImportsOnly behind it, as load_rule_hook has no part in
    // this.
    auto again = register_host_functions(linker);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "`hollenmark::year` is defined twice");
}

// `after_iteration` is optional: without it a hook still loads and is not switched off, whereas a
// module without `api_version` is refused.
TEST(LoadRuleHook, ModulesThatLoad) {
    struct Case {
        const char* file;
        bool after_iteration;
    };
    for (const Case& c : {Case{"no_after_iteration", false}, Case{"after_iteration_i32", false},
                          Case{"random_each_step", true}, Case{"town_report", true}}) {
        SCOPED_TRACE(c.file);
        auto hook = load_rule_hook(c.file, fixture(c.file));
        ASSERT_TRUE(hook.has_value()) << hook.error();
        EXPECT_EQ(hook->name, c.file);
        EXPECT_EQ(hook->after_iteration.has_value(), c.after_iteration);
        EXPECT_FALSE(hook->switched_off);
    }
}

TEST(LoadRuleHook, TheStartFunctionDrawsFromTheHooksOwnGeneratorSeededZero) {
    auto hook = load_rule_hook("start_random", fixture("start_random"));
    ASSERT_TRUE(hook.has_value()) << hook.error();
    // This must mirror the start function exactly: rand_below advances `reference`, so the
    // comparison of generators at the end holds only if the hook made this one draw and no other.
    core::Mt19937 reference = core::rand_seed(0);
    const std::uint32_t digit = core::rand_below(reference, 10);
    // The message waits in the queue for the first call after a step.
    ASSERT_EQ(hook->host().events.size(), 1u);
    EXPECT_EQ(hook->host().events[0], (PostedEvent{1, std::string(1, static_cast<char>('0' + digit))}));
    EXPECT_EQ(hook->host().generator, reference);
}

// The host functions, reached through the exports of a probe module.
class HostFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        auto m = wasm::read_module(fixture("host_probe"));
        ASSERT_TRUE(m.has_value()) << m.error();
        auto host = std::make_unique<RuleHookHostState>();
        // The raw pointer must be taken before the move below, which empties `host`. The store
        // then owns the state, and `state` is valid as long as `store` lives.
        state = host.get();
        store = std::make_unique<interp::Store>(std::move(host));
        interp::Linker linker;
        ASSERT_TRUE(register_host_functions(linker).has_value());
        auto inst = interp::instantiate(*store, linker, std::make_shared<const wasm::Module>(std::move(*m)));
        ASSERT_TRUE(inst.has_value()) << inst.error();
        instance = *inst;
    }

    // Finds the export by name and calls it by its function index, giving back the raw result
    // cells or the trap. `name` must be an exported function of the probe.
    std::expected<std::vector<Cell>, interp::Trap> call(std::string_view name, std::vector<Cell> args) {
        const wasm::Export* e = nullptr;
        for (const wasm::Export& x : instance->module->exports)
            if (x.name == name) e = &x;
        EXPECT_NE(e, nullptr) << name;
        // Earlier calls spend from the same store, so the grant is set anew and a call doesn't
        // depend on how many came before it.
        store->set_fuel(kHookFuel);
        return interp::call(*store, interp::FuncHandle{instance->funcs[e->index]}, args);
    }
    // Goes through uint32_t so that a negative number doesn't spread its sign over the rest of the
    // cell: -1 becomes 0xFFFFFFFF. result() undoes this by cutting to 32 bits and reading them as
    // signed.
    static Cell i32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
    std::int32_t result(std::string_view name, std::vector<Cell> args) {
        auto r = call(name, std::move(args));
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? static_cast<std::int32_t>(static_cast<std::uint32_t>((*r)[0])) : 0;
    }

    std::unique_ptr<interp::Store> store;
    RuleHookHostState* state = nullptr;
    interp::Instance* instance = nullptr;
};

TEST_F(HostFunctions, WhileLoadingNumbersReadZeroAndStockMinusOne) {
    EXPECT_EQ(result("year", {}), 0);
    EXPECT_EQ(result("month", {}), 0);
    EXPECT_EQ(result("citizens", {}), 0);
    EXPECT_EQ(call("time_in_year", {}).value()[0], 0u);
    for (std::int32_t id : {0, 5, 20}) EXPECT_EQ(result("stock", {i32(id)}), -1);
}

TEST_F(HostFunctions, CalendarCitizensAndStock) {
    state->year = 7;
    state->month = 11;
    state->citizens = 123;
    state->time_in_year = 1'234'567'891;
    // Ids 0 to 20, where id 1 holds 1 * 10 - 50 = -40. The values are multiples of ten, so a -1
    // can only mean an id out of range, such as 21 just past the end.
    for (std::int32_t i = 0; i < 21; ++i) state->stock.push_back(i * 10 - 50);
    EXPECT_EQ(result("year", {}), 7);
    EXPECT_EQ(result("month", {}), 11);
    EXPECT_EQ(result("citizens", {}), 123);
    EXPECT_EQ(call("time_in_year", {}).value()[0], 1'234'567'891u);
    const std::pair<std::int32_t, std::int32_t> stock[] = {{0, -50}, {1, -40}, {20, 150},
                                                           {21, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (const auto& [id, want] : stock) EXPECT_EQ(result("stock", {i32(id)}), want) << id;
}

TEST_F(HostFunctions, RandomBelow) {
    struct Case {
        std::int32_t n;
        bool draws;
    };
    // Both 1 and 0 give 0, but only 1 moves the generator; comparing the generators tells them
    // apart.
    for (const Case& c : {Case{100, true}, Case{1, true}, Case{0, false}, Case{-5, false}, Case{INT32_MAX, true}}) {
        SCOPED_TRACE(c.n);
        core::Mt19937 reference = state->generator;
        const std::uint32_t want = c.draws ? core::rand_below(reference, static_cast<std::uint32_t>(c.n)) : 0;
        EXPECT_EQ(static_cast<std::uint32_t>(result("random_below", {i32(c.n)})), want);
        EXPECT_EQ(state->generator, reference);  // one draw, or none
    }
}

TEST_F(HostFunctions, PostEvent) {
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text300;
    while (text300.size() < 300) text300 += digits;
    struct Case {
        std::int32_t level, offset, length;
        std::string want;  // the text posted, or the failure
        bool fails = false;
    };
    // The cases show a memory of 65536 bytes: an empty text may start right at its end, but offset
    // 70000 fails even with length 0, and 65530 + 10 runs over by 4. A length of -7 counts as 0.
    // The cut to 256 bytes comes before the repair of invalid UTF-8, so 255 `x` and a halved
    // character give 255 + 3 = 258 bytes.
    const Case cases[] = {
        {2, 0, 300, text300.substr(0, 256)},
        {1, 0, 10, "0123456789"},
        {1, 5, -7, ""},
        {1, 65536, 0, ""},
        {1, 400, 2, "\xEF\xBF\xBD" "A"},
        // Cut at 256 bytes inside a two-byte character.
        {4, 1000, 300, std::string(255, 'x') + "\xEF\xBF\xBD"},
        {-9, 0, 1, "0"},
        {1, 65530, 10, "post_event: text outside the plugin's memory", true},
        {0, 70000, 0, "post_event: text outside the plugin's memory", true},
        {0, -1, 1, "post_event: text outside the plugin's memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.length);
        // The state lives through the whole loop, and the checks below compare the full queue.
        state->events.clear();
        auto r = call("post", {i32(c.level), i32(c.offset), i32(c.length)});
        if (c.fails) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, interp::TrapKind::Host);
            EXPECT_EQ(r.error().message, c.want);
            EXPECT_TRUE(state->events.empty());
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(state->events, (std::vector<PostedEvent>{{c.level, c.want}}));
        }
    }
}

// A sequence cut short counts as one error as far as it was valid: E2 82 gives one replacement.
// Where the second byte can't follow the first, the bytes are replaced one by one: ED allows only
// 80 to 9F next, so ED A0 80 gives three, and F4 90 80 80 gives four, as F4 allows no more than
// 8F.
TEST(Utf8Lossy, EachInvalidSequenceBecomesOneReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Some literals are split before the A because a hex escape takes in all the hex digits that
    // follow it, and A is one.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF" "A", fffd + "A"},
        {"\xE2\x82", fffd},               // a cut three-byte character
        {"\xE2\x82" "A", fffd + "A"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", fffd + fffd},        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(utf8_lossy({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()}), want);
}

}  // namespace
}  // namespace hm::hooks
