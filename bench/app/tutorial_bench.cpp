// The tutorial's pass: one update with the tutorial window and ten other
// open dialogs of 300 nodes each, whose step allows three controls and waits
// for a click, so that every update locks every dialog again, resolves the
// controls and checks the goal (it runs every update; aim under 0.05 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/formats/datagen/tutorial_window_builders.hpp"
#include "town_packages.hpp"

namespace {

using namespace hm;

constexpr std::size_t kDialogs = 10;
constexpr std::size_t kNodesPerDialog = 300;

// A dialog of 300 nodes: a root over 15 rows of 19 buttons-to-be.
void open_wide_dialog(app::DialogStack& stack, ui::UiContext& ui, std::size_t n) {
    const ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
    ui.nodes[root].name = "bench" + std::to_string(n);
    std::size_t made = 1;
    while (made < kNodesPerDialog) {
        const ui::NodeId row = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
        ui::append_child(ui, root, row);
        ++made;
        for (std::size_t i = 0; i < 19 && made < kNodesPerDialog; ++i, ++made) {
            const ui::NodeId leaf = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
            ui.nodes[leaf].name = "control" + std::to_string(i);
            ui::append_child(ui, row, leaf);
        }
    }
    ui::append_child(ui, stack.dialog_layer, root);
    app::OpenDialog d;
    d.root = root;
    stack.dialogs.push_back(std::move(d));
}

void BM_AdvanceTutorialRelocking(benchmark::State& state) {
    app::AppContext context =
        bench_support::bench_context({bench_support::ground_package(), bench_support::demo_data_package()});
    app::LoopContext ctx = app::loop_context(context);
    auto screen = app::game_screen_new(sim::new_game_params_default());
    screen->dialog_stack = app::new_dialog_state(context.ui);
    for (std::size_t n = 0; n < kDialogs; ++n) open_wide_dialog(*screen->dialog_stack, context.ui, n);

    formats::TutorialSetupDialog allow;
    allow.input_controls = {"DialogInstance:TutorialUI:nextButton", "DialogInstance:TutorialUI:quitButton",
                            "DialogInstance:TutorialUI:postText"};
    app::LoadedTutorialStep step;
    step.setups = {allow};
    step.goals = {formats::TutorialGoalButton{"DialogInstance:TutorialUI:nextButton", false}};
    auto script = std::make_shared<app::LoadedTutorial>();
    script->steps = {step};
    script->text = std::string(datagen::kTutorialWindow);
    screen->tutorial = app::TutorialState{"Tutorial\\Bench.rsc:resource"};
    screen->tutorial->script = script;
    app::advance_tutorial(*screen, ctx);  // the window
    app::advance_tutorial(*screen, ctx);  // the step begins
    if (!screen->tutorial || !screen->tutorial->started) std::abort();

    for (auto _ : state) {
        app::advance_tutorial(*screen, ctx);
        benchmark::ClobberMemory();
    }
    state.counters["dialogs"] = static_cast<double>(screen->dialog_stack->dialogs.size());
}
BENCHMARK(BM_AdvanceTutorialRelocking)->Unit(benchmark::kMicrosecond);

}  // namespace
