// Following a citizen: the follow dialog's texts, the per-update step that
// keeps the camera on the citizen, and every way the follow ends.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/follow_ui.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::follow_tests {
namespace {

// Starts, steps and closes a follow against a GameScreen built in memory, with a small UI package
// and a citizen lookup the test fills. Each Rig owns all its state, so a case can drop the town,
// the view or the window without touching the next one. The tests start a follow, change the world
// or the lookup, then check which texts, dialogs and camera values result. Start and step both
// take the lookup, so an entry changed between them tells a refreshed text from an old one.
constexpr std::string_view kJobs = "Dialog\\StringTable.rsc:jobs";
constexpr ui::NodeId kCitizenWindow = 424242;

// The table must carry the same id that woodcutter() puts into occupation_table, or the key
// "woodcutter" could not become "Woodcutter" in the dialog's text.
datagen::UiPackageBuilder follow_builder() {
    datagen::UiPackageBuilder b = testkit::follow_ui_builder();
    b.string_table(kJobs, {{"woodcutter", "Woodcutter"}, {"forager", "Forager"}});
    return b;
}

// The citizen info double: whatever the test puts in `known`.
struct Infos {
    std::map<std::uint64_t, CitizenInfo> known;
    // The returned function holds a pointer to this object and reads `known` at each call. Later
    // edits to the map are therefore seen, and the Infos must outlive the function and stay where
    // it is.
    CitizenInfoSource source() {
        return [this](const game::Town&, std::uint64_t i) -> std::optional<CitizenInfo> {
            const auto it = known.find(i);
            if (it == known.end()) return std::nullopt;
            return it->second;
        };
    }
};

CitizenInfo citizen(std::string name, std::optional<std::string> table, std::optional<std::string> key,
                    std::int32_t action) {
    CitizenInfo info;
    info.name = std::move(name);
    info.occupation_table = std::move(table);
    info.occupation_key = std::move(key);
    info.activity = action;
    return info;
}

// Action 2 is the one whose text the cases expect to be "Working"; a case passes another number to
// get another text.
CitizenInfo woodcutter(std::string name, std::int32_t action = 2) {
    return citizen(std::move(name), std::string(kJobs), "woodcutter", action);
}

struct Rig {
    ui::UiContext ui;
    std::unique_ptr<GameScreen> screen = game_screen_new(sim::new_game_params_default());
    Infos infos;

    // The UI context is built before the body runs because the dialog stack is made from it.
    explicit Rig(datagen::UiPackageBuilder b = follow_builder()) : ui(ui::new_ui_context(b.index())) {
        screen->dialog_stack = new_dialog_state(ui);
        screen->sim.town.emplace();
        // Three citizens make 0 to 2 valid, so both 1 and 2 can be followed, and shrinking to one
        // puts index 1 out of range.
        screen->sim.town->citizens.resize(3);
        // The position shares neither x nor y with the camera made below, so a step that fails to
        // move the camera shows up.
        screen->sim.town->citizens[1].position = {12.5f, -8.0f, 3.0f};
        screen->world_view = world_view_new({}, OrbitCamera{1, 2, 0, -40, 25, 0, 0.75f, 0}, Lighting{});
        // The window carries the id that follow() passes on, which is what lets a cleared window
        // list end the follow.
        screen->entity_windows.windows.push_back(EntityWindow{EntityKey{1, 1}, {}, kCitizenWindow});
        infos.known[1] = woodcutter("Ada");
    }
    bool follow(std::uint64_t citizen = 1) { return follow_citizen(*screen, ui, citizen, kCitizenWindow, infos.source()); }
    // A missing node gives "(none)", so the comparison fails with a readable text instead of
    // reading an empty optional.
    std::string text(std::optional<ui::NodeId> id) const {
        return id ? ui::node_as<ui::TextNode>(ui.nodes[*id])->text.text : "(none)";
    }
    std::string follow_text() const { return text(screen->follow->text_follow->first); }
    std::string action_text() const { return text(screen->follow->text_action); }
    bool dialog_open(ui::NodeId root) const { return dialog_index_of_root(*screen->dialog_stack, root).has_value(); }
    // std::get throws when the view holds another kind of camera, so this is only for cases that
    // keep the orbit camera.
    const OrbitCamera& camera() const { return std::get<OrbitCamera>(screen->world_view->camera); }
};

TEST(FollowWindow, TheTextsOfTheFollowedCitizen) {
    struct Case {
        const char* what;
        std::optional<CitizenInfo> info;
        std::string want_follow, want_action;
    };
    // The name "Bo @1 @0" must come out unchanged: the pattern is filled in one pass, and text put
    // in for @0 is not searched again. A missing occupation fills @1 with nothing, which leaves
    // the trailing ", ", while a key without a table is shown as it is.
    const Case cases[] = {
        {"a woodcutter", woodcutter("Ada"), "Following Ada, Woodcutter", "Working"},
        {"a name holding placeholders", woodcutter("Bo @1 @0"), "Following Bo @1 @0, Woodcutter", "Working"},
        {"no occupation", citizen("Ada", std::nullopt, std::nullopt, 0), "Following Ada, ", "Idle"},
        {"a group-less key", citizen("Ada", std::nullopt, "forager", 1), "Following Ada, forager",
         "Walking"},
        {"an action beyond the table", woodcutter("Ada", 99), "Following Ada, Woodcutter", ""},
        {"a citizen the info does not know", std::nullopt, "Following @0, @1", ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The Rig already knows Ada, so without this the case with no info would still find her.
        rig.infos.known.clear();
        if (c.info) rig.infos.known[1] = *c.info;
        ASSERT_TRUE(rig.follow()) << c.what;
        const FollowWindow& f = *rig.screen->follow;
        // The pattern stays unfilled beside its node even after the node shows the finished text.
        EXPECT_EQ(f.text_follow->second, "Following @0, @1") << c.what;
        EXPECT_TRUE(f.button_close.has_value()) << c.what;
        EXPECT_EQ(f.citizen, 1u);
        EXPECT_EQ(f.citizen_window, kCitizenWindow);
        EXPECT_TRUE(rig.dialog_open(f.root));
        EXPECT_EQ(rig.follow_text(), c.want_follow) << c.what;
        EXPECT_EQ(rig.action_text(), c.want_action) << c.what;
    }
}

TEST(FollowWindow, TheStepKeepsTheCameraOnTheCitizenOrEndsTheFollow) {
    enum class Change { None, WindowClosed, CitizenGone, IndexBeyond, NoTown, RaisedTarget, NoWorldView };
    struct Case {
        const char* what;
        Change change;
        bool still_following, camera_moved, refreshed;
    };
    // The raised-target camera keeps the follow and its texts going but is not moved. Without a
    // world view the follow also survives, yet the step refreshes nothing.
    const Case cases[] = {
        {"following", Change::None, true, true, true},
        {"the citizen's window closed", Change::WindowClosed, false, false, false},
        {"the citizen no longer active", Change::CitizenGone, false, false, false},
        {"an index beyond the citizens", Change::IndexBeyond, false, false, false},
        {"no town", Change::NoTown, false, false, false},
        {"the raised-target camera", Change::RaisedTarget, true, false, true},
        {"no world view", Change::NoWorldView, true, false, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.follow()) << c.what;
        // The root is copied now because the step may empty `follow`, and the dialog check
        // afterwards still needs the id.
        const ui::NodeId root = rig.screen->follow->root;
        rig.infos.known[1] = woodcutter("Ada", 4);  // she went to sleep
        const FollowCamera raised{5, 6, 7, 8, -9, 10, 11};
        switch (c.change) {
            case Change::None: break;
            case Change::WindowClosed: rig.screen->entity_windows.windows.clear(); break;
            case Change::CitizenGone: rig.screen->sim.town->citizens[1].alive = false; break;
            case Change::IndexBeyond: rig.screen->sim.town->citizens.resize(1); break;
            case Change::NoTown: rig.screen->sim.town.reset(); break;
            case Change::RaisedTarget: rig.screen->world_view->camera = raised; break;
            case Change::NoWorldView: rig.screen->world_view.reset(); break;
        }
        follow_step(*rig.screen, rig.ui, rig.infos.source());
        EXPECT_EQ(rig.screen->follow.has_value(), c.still_following) << c.what;
        EXPECT_EQ(rig.dialog_open(root), c.still_following) << c.what;
        // From here on the checks read through `follow`, which is empty once the follow has ended.
        if (!c.still_following) continue;
        EXPECT_EQ(rig.action_text(), c.refreshed ? "Sleeping" : "Working") << c.what;
        if (c.change == Change::NoWorldView) continue;
        if (c.camera_moved) {
            EXPECT_FLOAT_EQ(rig.camera().x, 12.5f);
            EXPECT_FLOAT_EQ(rig.camera().y, -8.0f);
        } else {
            // Reading it as a FollowCamera also checks that the step did not swap the camera for
            // an orbit one.
            const auto& f = std::get<FollowCamera>(rig.screen->world_view->camera);
            EXPECT_EQ(std::tie(f.x, f.y, f.z), std::tie(raised.x, raised.y, raised.z)) << c.what;
        }
    }
}

TEST(FollowWindow, ClosingReplacingAndAMissingDialog) {
    Rig rig;
    ASSERT_TRUE(rig.follow(1));
    const ui::NodeId first = rig.screen->follow->root;
    // The count already includes the first follow's dialog, so an equal count after the second
    // follow means one was closed for the one opened.
    const std::size_t dialogs = rig.screen->dialog_stack->dialogs.size();
    // A second follow replaces the first: one follow dialog stays open.
    rig.infos.known[2] = woodcutter("Cy");
    ASSERT_TRUE(rig.follow(2));
    EXPECT_FALSE(rig.dialog_open(first));
    EXPECT_TRUE(rig.dialog_open(rig.screen->follow->root));
    EXPECT_EQ(rig.screen->dialog_stack->dialogs.size(), dialogs);
    EXPECT_EQ(rig.follow_text(), "Following Cy, Woodcutter");

    // Closing (the close button or Cancel) ends it; closing again does nothing.
    const ui::NodeId second = rig.screen->follow->root;
    close_follow_window(*rig.screen, rig.ui);
    EXPECT_FALSE(rig.screen->follow.has_value());
    EXPECT_FALSE(rig.dialog_open(second));
    close_follow_window(*rig.screen, rig.ui);
    // A step with no follow running must neither fail nor start one.
    follow_step(*rig.screen, rig.ui, rig.infos.source());
    EXPECT_FALSE(rig.screen->follow.has_value());

    // Without the dialog resource no follow starts.
    Rig bare(testkit::game_ui_builder());
    EXPECT_FALSE(bare.follow());
    EXPECT_FALSE(bare.screen->follow.has_value());
}

}  // namespace
}  // namespace hm::app::follow_tests
