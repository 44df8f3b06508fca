// The mod list dialog (rows, markers, moves, Ok, Cancel, the reload question,
// the cancel input) and the mod details dialog (texts and the two marked
// lists) on fixture packages and the fixture dialogs.
#include <gtest/gtest.h>

#include <algorithm>

#include "hm/app/ui/mods/mods.hpp"
#include "hm/formats/datagen/mod_dialog_builders.hpp"
#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/settings.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/mod_package_writer.hpp"
#include "hm/ui/document/document.hpp"

namespace hm::app::mod_dialog_tests {
namespace {

using Strings = std::vector<std::string>;

// The short form from which install builds a mod file. A test can stop after the entries, as the
// enabled flag and the package fields have defaults. Of pkm, install overwrites the author and the
// entries, and the title where it is empty.
struct Mod {
    std::string name;
    Strings entries;
    bool enabled = false;
    testkit::ModPkm pkm = {};
};

struct ModDialogTest : ::testing::Test {
    ui::UiContext ui = ui::new_ui_context([] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        // The resources come as a temporary that lives as long as the loop, so their bytes can be
        // moved out instead of copied.
        for (auto& [key, bytes] : datagen::mod_dialog_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }());
    // Has to stay declared after ui: members are initialised in the order of their declaration,
    // and new_dialog_state reads the context.
    DialogStack stack = new_dialog_state(ui);
    // The browse tabs are another test's: these dialogs ask no site.
    Settings settings{{{"ModBrowseNexus", "false"}, {"ModBrowseTarrowinInfo", "false"}}};
    mods::ModList list;

    // The mods in this order, their enabled flags confirmed in the settings.
    void install(std::vector<Mod> mods) {
        std::vector<mods::ModFile> files;
        // Needed although the member starts with these two entries: some tests assign settings =
        // {} first, which drops them. insert leaves a key that is already there as it is.
        settings.entries.insert({{"ModBrowseNexus", "false"}, {"ModBrowseTarrowinInfo", "false"}});
        for (std::size_t i = 0; i < mods.size(); ++i) {
            Mod& m = mods[i];
            if (m.pkm.title.empty()) m.pkm.title = "Title " + m.name;
            m.pkm.author = "Author " + m.name;
            m.pkm.entries = m.entries;
            files.push_back(testkit::mod_file(m.name, m.pkm));
            // The flag and the place are handed over through the settings, not in the mod file.
            // For the second of two mods, "B", not enabled, this writes ModEnabled_B = "false" and
            // ModIndex_B = "1".
            settings.entries["ModEnabled_" + m.name] = m.enabled ? "true" : "false";
            settings.entries["ModIndex_" + m.name] = std::to_string(i);
        }
        list = mods::load_enabled_mods(files, mods::MapSettingsLookup(settings.entries));
    }
    // Opens the list dialog on the installed mods. A failure is recorded and an empty dialog
    // returned, so the optional is not dereferenced when it holds nothing; tests that index the
    // rows should assert their number first.
    ModListDialog open(bool game_running = false) {
        auto d = open_mod_list_dialog(stack, ui, list, game_running, settings, std::nullopt);
        EXPECT_TRUE(d);
        return d ? std::move(*d) : ModListDialog{};
    }
    // Sends the event straight to the dialog, without mouse input or hit testing. A missing node
    // fails the test, and the event then goes out with node 0.
    ModDialogResult click(ModListDialog& d, std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        return mod_dialog_event(d, ui, stack, list, settings, node.value_or(0));
    }
    // What a click does to a check box before the event reaches the dialog.
    ModDialogResult tick(ModListDialog& d, std::size_t row) {
        // No input code runs here, so the box has to be flipped by hand before the event. The row
        // must have its check box, as check_loaded is dereferenced unchecked.
        auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*d.rows[row].check_loaded]);
        check->ticked = !check->ticked;
        return click(d, d.rows[row].check_loaded);
    }
    // A node that does not exist counts as not hidden. EXPECT_TRUE(hidden(x)) therefore also shows
    // that x was found, while EXPECT_FALSE says nothing about that.
    bool hidden(std::optional<ui::NodeId> node) { return node && (ui.nodes[*node].flags & ui::kHidden) != 0; }
    // Reads a plain text node first, then a document control, whose text still holds its markup.
    // An absent node or one of another kind gives "(none)", which matches no expected text.
    std::string text(std::optional<ui::NodeId> node) {
        if (!node) return "(none)";
        if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*node])) return t->text.text;
        if (const auto* doc = ui::control_as<ui::DocumentControl>(ui.nodes[*node])) return doc->document.text;
        return "(none)";
    }
    std::string text(const std::optional<TemplatedText>& t) { return t ? text(t->node) : "(none)"; }
    Strings names() {
        Strings out;
        for (const mods::ModPackage& m : list.mods) out.push_back(m.name);
        return out;
    }
    // Reads the names from the dialog's nodes, while names() reads the mod list. Checking both
    // after a move shows that the rows were refilled from the changed list.
    Strings shown_names(const ModListDialog& d) {
        Strings out;
        for (const ModListRow& r : d.rows) out.push_back(text(r.text_name));
        return out;
    }
    std::optional<ui::NodeId> in(ui::NodeId root, std::string_view name) { return ui::find_node_by_name(ui, root, name); }
};

// Makes n disabled mods called "A", "B" and so on. The entry carries the mod's name, such as
// "B/own.rsc", so no two of them conflict. The letters run out after 26.
std::vector<Mod> plain(std::size_t n) {
    std::vector<Mod> mods;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name(1, static_cast<char>('A' + i));
        mods.push_back({name, {name + "/own.rsc"}});
    }
    return mods;
}

TEST_F(ModDialogTest, RowsShowTheModsAndHideTheMovesAtTheEnds) {
    // An empty list, a row that is first and last at once, two rows without a middle, and a list
    // with rows in between.
    for (const std::size_t n : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(n);
        install(plain(n));
        ModListDialog d = open();
        ASSERT_EQ(d.rows.size(), n);
        EXPECT_EQ(stack.modal_roots.back(), d.root);
        for (std::size_t i = 0; i < n; ++i) {
            const ModListRow& r = d.rows[i];
            EXPECT_EQ(text(r.text_name), list.mods[i].title);
            EXPECT_EQ(text(r.text_author), "by Author " + list.mods[i].name);
            // install sets no version, so this is the text for the defaults of ModPkm.
            EXPECT_EQ(text(r.text_version), "Version 1 (1.0.4)");
            // With n = 1 the single row hides up, top and down. With n = 5, row 0 hides up and
            // top, row 4 hides down, and rows 1 to 3 show the three of them.
            EXPECT_EQ(hidden(r.button_up), i == 0);
            EXPECT_EQ(hidden(r.button_top), i == 0);
            EXPECT_EQ(hidden(r.button_down), i + 1 == n);
            EXPECT_FALSE(hidden(r.button_details));
        }
        // Ok without a change closes the dialog without a question.
        const std::size_t open_dialogs = stack.dialogs.size();
        EXPECT_EQ(click(d, d.button_ok), ModDialogResult::Closed);
        // The closed list also leaves the stack as it was for the next size in the loop.
        EXPECT_EQ(stack.dialogs.size(), open_dialogs - 1);
    }
}

TEST_F(ModDialogTest, TickingEnablesAndMarksEnabledConflictsOnly) {
    // A and B hold the same entry in different spelling: case and the kind of slash do not count
    // when entries are compared. C shares nothing.
    install({{"A", {"Game/Foo.rsc", "a.rsc"}}, {"B", {"game\\foo.rsc"}}, {"C", {"c.rsc"}}});
    ModListDialog d = open();
    const auto markers = [&] {
        std::vector<bool> shown;
        for (const ModListRow& r : d.rows) shown.push_back(!hidden(r.image_conflict));
        return shown;
    };
    EXPECT_EQ(markers(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(tick(d, 0), ModDialogResult::Stay);
    EXPECT_TRUE(list.mods[0].enabled);
    EXPECT_TRUE(list.changed);
    EXPECT_EQ(markers(), (std::vector<bool>{false, false, false})) << "B is disabled";
    tick(d, 1);
    tick(d, 2);
    // With all three enabled the marker appears on both sides of the conflict, and C stays
    // unmarked.
    EXPECT_EQ(markers(), (std::vector<bool>{true, true, false}));
    tick(d, 0);
    EXPECT_FALSE(list.mods[0].enabled);
    // Disabling one mod of the pair clears the marker of the other as well, so the rows are worked
    // out anew after a tick.
    EXPECT_EQ(markers(), (std::vector<bool>{false, false, false}));
}

TEST_F(ModDialogTest, TopUpAndDownMoveTheShownMod) {
    install(plain(5));
    ModListDialog d = open();
    // C goes from place 2 to place 0, and A and B each slip down by one; D and E stay.
    EXPECT_EQ(click(d, d.rows[2].button_top), ModDialogResult::Stay);
    EXPECT_EQ(names(), (Strings{"C", "A", "B", "D", "E"}));
    // The load index is renumbered to match the new places, not carried along with the mod.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(list.mods[i].load_index, static_cast<std::int32_t>(i));
    EXPECT_TRUE(list.changed);
    EXPECT_EQ(shown_names(d), (Strings{"Title C", "Title A", "Title B", "Title D", "Title E"}));
    // Row 3 shows D by now, so up swaps D with B.
    click(d, d.rows[3].button_up);
    EXPECT_EQ(names(), (Strings{"C", "A", "D", "B", "E"}));
    click(d, d.rows[0].button_down);
    EXPECT_EQ(names(), (Strings{"A", "C", "D", "B", "E"}));
}

// A row that could not be built leaves a gap; the others still move the mod
// that they show.
TEST_F(ModDialogTest, RowsAfterAMissingRowActOnTheirOwnMods) {
    install(plain(3));
    ModListDialog d = open();
    // Drops the row of B while the list keeps three mods, so from here on row 1 stands for the mod
    // at place 2.
    d.rows.erase(d.rows.begin() + 1);
    fill_mod_list_rows(d.rows, ui, list.mods);
    EXPECT_EQ(shown_names(d), (Strings{"Title A", "Title C"}));
    // Moves C above B. Taking the row's number for the mod's place would have moved B above A
    // instead.
    click(d, d.rows[1].button_up);
    EXPECT_EQ(names(), (Strings{"A", "C", "B"}));
    // The rows keep their places 0 and 2 in the list, and place 2 now holds B.
    EXPECT_EQ(shown_names(d), (Strings{"Title A", "Title B"}));
}

TEST_F(ModDialogTest, OkAfterAChangeAsksTheQuestionOfItsHost) {
    for (const bool game : {false, true}) {
        for (const std::string_view answer : {"buttonYes", "buttonNo"}) {
            SCOPED_TRACE(std::string(game ? "game " : "menu ") + std::string(answer));
            // The pass before left its own flags and order in the settings, so they are emptied
            // before install writes fresh ones.
            settings = {};
            install({{"A", {"a.rsc"}, true}, {"B", {"b.rsc"}}});
            const std::size_t before = stack.dialogs.size();
            ModListDialog d = open(game);
            // Brings B to the top, so the tick that follows on row 0 enables B. In the other order
            // the tick would disable A.
            click(d, d.rows[1].button_top);
            tick(d, 0);
            EXPECT_EQ(click(d, d.button_ok), ModDialogResult::Stay);
            // Stops here if there is no question, since question_root is used from here on.
            ASSERT_TRUE(d.question_open);
            EXPECT_EQ(stack.modal_roots.back(), d.question_root);
            EXPECT_EQ(in(d.question_root, "gameQuestion").has_value(), game);
            EXPECT_EQ(in(d.question_root, "menuQuestion").has_value(), !game);
            // While the question is open the list's own controls do nothing.
            EXPECT_EQ(click(d, d.button_cancel), ModDialogResult::Stay);
            const bool yes = answer == "buttonYes";
            EXPECT_EQ(click(d, in(d.question_root, answer)), yes ? ModDialogResult::Reload : ModDialogResult::Closed);
            EXPECT_EQ(stack.dialogs.size(), before);
            // Yes keeps the edits for the reload; No puts the settings back.
            EXPECT_EQ(names(), yes ? Strings({"B", "A"}) : Strings({"A", "B"}));
            // The edits had both mods enabled, B first. After No, A alone is enabled again, as
            // installed.
            EXPECT_EQ(mods::enabled_mod_names(list.mods), yes ? Strings({"B", "A"}) : Strings({"A"}));
            EXPECT_TRUE(list.changed) << "kept until the next mounting";
        }
    }
}

TEST_F(ModDialogTest, CancelDiscardsTheEdits) {
    install({{"A", {"a.rsc"}, true}, {"B", {"b.rsc"}}});
    ModListDialog d = open();
    click(d, d.rows[0].button_down);
    // Row 1 shows A after the move, so this disables the one enabled mod and Cancel has both an
    // order and a flag to restore.
    tick(d, 1);
    EXPECT_EQ(click(d, d.button_cancel), ModDialogResult::Closed);
    EXPECT_EQ(names(), (Strings{"A", "B"}));
    EXPECT_EQ(mods::enabled_mod_names(list.mods), Strings{"A"});
    EXPECT_TRUE(stack.dialogs.empty());
}

TEST_F(ModDialogTest, TheCancelInputClosesTheDetailsThenTheList) {
    install(plain(2));
    ModListDialog d = open();
    tick(d, 1);
    EXPECT_EQ(click(d, d.rows[1].button_details), ModDialogResult::Stay);
    ASSERT_TRUE(d.details_open);
    EXPECT_EQ(text(in(d.details_root, "textName")), "Title B");
    // Only the details' Ok counts while they are open.
    EXPECT_EQ(click(d, d.button_cancel), ModDialogResult::Stay);
    EXPECT_TRUE(d.details_open);
    // Returns false when it closed the details and the list is still open, and true once the list
    // itself is closed and its edits are dropped.
    EXPECT_FALSE(reload_mod_settings(d, ui, stack, list, settings));
    EXPECT_FALSE(d.details_open);
    EXPECT_EQ(stack.dialogs.size(), 1u);
    EXPECT_TRUE(list.mods[1].enabled) << "the edits stay while the list is open";
    EXPECT_TRUE(reload_mod_settings(d, ui, stack, list, settings));
    EXPECT_TRUE(stack.dialogs.empty());
    EXPECT_FALSE(list.mods[1].enabled);
}

TEST_F(ModDialogTest, TheDetailsOkClosesOnlyTheDetails) {
    install(plain(1));
    ModListDialog d = open();
    click(d, d.rows[0].button_details);
    ASSERT_TRUE(d.details_open);
    EXPECT_EQ(click(d, in(d.details_root, "buttonOk")), ModDialogResult::Stay);
    EXPECT_FALSE(d.details_open);
    EXPECT_EQ(stack.dialogs.size(), 1u);
    // The list becomes the modal root again, so it takes input once more.
    EXPECT_EQ(stack.modal_roots.back(), d.root);
}

// ---- details ----

TEST_F(ModDialogTest, DetailsShowTheTextsAndHideWhatIsNotUsed) {
    testkit::ModPkm pkm;
    pkm.description = "Harbour walls";
    pkm.mod_version = 3;
    // Checked below as "1.0.4A"; the fixture's default shows as "1.0.4".
    pkm.game_version = 0x010004FD;
    install({{"Harbour", {"x.rsc", "x.rsc"}, false, pkm}});
    // The details open straight on a place in the mod list, with no list dialog below them.
    const auto root = open_mod_details_dialog(ui, stack, list, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(text(in(*root, "textName")), "Title Harbour");
    EXPECT_EQ(text(in(*root, "textAuthor")), "by Author Harbour");
    EXPECT_EQ(text(in(*root, "textPath")), "WinData\\Harbour.pkm");
    EXPECT_EQ(text(in(*root, "textVersion")), "Version 3 (1.0.4A)");
    EXPECT_EQ(text(in(*root, "textDescription")), "Harbour walls");
    // These parts exist in the dialog but stay hidden: the mod has no conflict, and hidden() is
    // true just for a node that was found.
    for (const char* name : {"buttonCreate", "buttonUpdate", "textConflictTitle", "textConflictList"})
        EXPECT_TRUE(hidden(in(*root, name))) << name;
    EXPECT_FALSE(hidden(in(*root, "buttonOk")));
    // Stored twice, listed once.
    EXPECT_EQ(text(in(*root, "textResourceList")), "^jl^f0^c0^lb^li^c0x.rsc^n^le");
    EXPECT_FALSE(open_mod_details_dialog(ui, stack, list, 1)) << "past the end";
}

TEST_F(ModDialogTest, ResourceLinesAreMarkedByTheEnabledConflicts) {
    // In the conflict list ^c1 marks an enabled mod and ^c0 a disabled one. In the resource list
    // ^c1 marks an entry shared with an enabled mod further down, ^c2 one shared with an enabled
    // mod further up, and ^c0 the rest. The lines follow byte order: "b.rsc" before
    // "game\foo.rsc", but "Game/Foo.rsc" before "a.rsc", as capitals sort first.
    const struct {
        const char* what;
        bool b_enabled;
        std::size_t of;
        std::string conflicts;
        std::string resources;
    } cases[] = {
        {"A first", true, 0, "^li^c1Title B ^n[WinData\\B.pkm]^n", "^li^c1Game/Foo.rsc^n^li^c0a.rsc^n"},
        {"B after A", true, 1, "^li^c1Title A ^n[WinData\\A.pkm]^n", "^li^c0b.rsc^n^li^c2game\\foo.rsc^n"},
        {"B disabled", false, 0, "^li^c0Title B ^n[WinData\\B.pkm]^n", "^li^c0Game/Foo.rsc^n^li^c0a.rsc^n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings = {};
        install({{"A", {"Game/Foo.rsc", "a.rsc"}, true}, {"B", {"game\\foo.rsc", "b.rsc"}, c.b_enabled}});
        EXPECT_EQ(mod_conflict_list_text(list, c.of), "^jl^f0^c0^lb" + c.conflicts + "^le");
        EXPECT_EQ(mod_resource_list_text(list, c.of), "^jl^f0^c0^lb" + c.resources + "^le");
        const auto root = open_mod_details_dialog(ui, stack, list, c.of);
        ASSERT_TRUE(root);
        // Holds for the disabled B too: its conflict is still listed, just not coloured.
        EXPECT_FALSE(hidden(in(*root, "textConflictList")));
        EXPECT_EQ(text(in(*root, "textResourceList")), mod_resource_list_text(list, c.of));
    }
}

TEST_F(ModDialogTest, NamesFromThePackageStayText) {
    testkit::ModPkm pkm;
    pkm.title = "^c2Red";
    install({{"A", {"^c1Evil.rsc"}, true, pkm}, {"B", {"b.rsc"}, true}});
    // Set by hand, as the two mods share no entry; it makes the conflict list of B look up the
    // title of A.
    list.mods[1].conflicts = {"A"};
    EXPECT_EQ(mod_resource_list_text(list, 0), "^jl^f0^c0^lb^li^c0" + ui::markup_literal("^c1Evil.rsc") + "^n^le");
    // Both checks are needed: this one alone would also pass if the title were missing altogether.
    EXPECT_EQ(mod_conflict_list_text(list, 1).find("^c2Red"), std::string::npos);
    EXPECT_NE(mod_conflict_list_text(list, 1).find(ui::markup_literal("^c2Red")), std::string::npos);
}

TEST_F(ModDialogTest, ALongResourceListIsCut) {
    Strings entries;
    // Counting from 100000 gives names of equal length, so their text order is also their number
    // order.
    for (std::size_t i = 0; i < kMaxListedResources + 5; ++i) entries.push_back("r" + std::to_string(100000 + i));
    install({{"A", entries}});
    const std::string text = mod_resource_list_text(list, 0);
    std::size_t lines = 0;
    for (std::size_t at = text.find("^li"); at != std::string::npos; at = text.find("^li", at + 1)) ++lines;
    // The lines up to the limit, and one more that says how many were left out.
    EXPECT_EQ(lines, kMaxListedResources + 1);
    EXPECT_NE(text.find(ui::markup_literal("\u2026 and 5 more")), std::string::npos);
}

TEST_F(ModDialogTest, PreviewsGoIntoTheImageCacheUnderTheModsKey) {
    testkit::ModPkm with;
    with.preview_width = with.preview_height = 1;
    // One pixel of four bytes, in the order blue, green, red, alpha.
    with.preview_bgra = {10, 20, 30, 40};
    with.content_id = 0x00C0FFEE;
    testkit::ModPkm without;
    // A width of zero means no picture, even with a height of 5.
    without.preview_width = 0;
    without.preview_height = 5;
    install({{"Harbour", {"a.rsc"}, false, with}, {"Plain", {"b.rsc"}, false, without}});
    // The mod's name, then the content id as eight lower-case hex digits with leading zeros kept.
    EXPECT_EQ(mod_preview_key(list.mods[0]), "mod:Harbour:00c0ffee");
    ModListDialog d = open();
    const auto sprite = [&](std::size_t row) { return ui::node_as<ui::ImageNode>(ui.nodes[*d.rows[row].image_icon])->sprite; };
    ASSERT_TRUE(sprite(0));
    const ui::SheetEntry& sheet = ui.resources.sheets.at(sprite(0)->sheet);
    EXPECT_EQ(sheet.name, "image:mod:Harbour:00c0ffee");
    ASSERT_TRUE(sheet.pixels);
    // Red and blue change places on the way into the cache, {10, 20, 30, 40} to {30, 20, 10, 40};
    // green and alpha stay.
    EXPECT_EQ(sheet.pixels->pixels, (std::vector<std::uint8_t>{30, 20, 10, 40}));
    EXPECT_NE(sprite(1), sprite(0)) << "no picture: the row keeps its own";
}

}  // namespace
}  // namespace hm::app::mod_dialog_tests
