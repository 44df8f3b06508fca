// The citizen, nomad, residence, gauge, work place and removal pages on
// hand-made dialogs: what each refresh shows and what each button asks for,
// also through a window's click routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::page_tests {
namespace {

// The table Ada's occupation key is looked up in. page_package must define it under this same
// name, or the key would have no text.
constexpr const char* kJobs = "Dialog\\StringTable.rsc:jobs";

// The pages pick clothing, tool and action by number, so the order of the rows matters: clothing 1
// is "Wool", tool 2 is "Steel" and activity 2 is "Working". The action table has three rows, which
// makes activity 7 one beyond its end.
std::shared_ptr<formats::ResourceIndex> page_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    b.string_table(kClothingTable, {{"none", "Rags"}, {"wool", "Wool"}});
    b.string_table(kToolTypeTable, {{"none", "No tool"}, {"iron", "Iron"}, {"steel", "Steel"}});
    b.string_table(kCitizenActionTexts, {{"idle", "Idle"}, {"walk", "Walking"}, {"work", "Working"}});
    b.string_table(kJobs, {{"woodcutter", "Woodcutter"}});
    return b.index();
}

// A dialog built node by node.
struct Dialog {
    // Declared before root, because members are set up in this order and root is pushed into this
    // context.
    ui::UiContext ui = ui::new_ui_context(page_package());
    ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));

    // The parent is looked up by its id after the push, so no reference to a node is held while
    // the node list grows. Children keep the order in which they were added, and some tests depend
    // on that.
    ui::NodeId add(ui::NodeId parent, std::string name, ui::NodeKind kind) {
        ui::UiNode node = ui::make_node(std::move(kind));
        node.name = std::move(name);
        const ui::NodeId id = ui::push_node(ui, std::move(node));
        ui.nodes[parent].children.push_back(id);
        return id;
    }
    ui::NodeId add(std::string name, ui::NodeKind kind) { return add(root, std::move(name), std::move(kind)); }
    ui::NodeId text(ui::NodeId parent, std::string name, std::string text) {
        ui::TextNode t;
        t.text.text = std::move(text);
        return add(parent, std::move(name), t);
    }
    // The parameter named text hides the method of the same name, so the call has to go through
    // this.
    ui::NodeId text(std::string name, std::string text) { return this->text(root, std::move(name), std::move(text)); }
    ui::NodeId label(std::string name, std::string text) {
        ui::LabelNode l;
        l.text.text = std::move(text);
        return add(std::move(name), l);
    }
    ui::NodeId button(ui::NodeId parent, std::string name) {
        const ui::NodeId b = add(parent, std::move(name), ui::ButtonNode{});
        // It has no name, so a test reaches it as the button's first child. That is how the tests
        // tell a click on the label from one on the button.
        text(b, "", "");  // a label inside it
        return b;
    }
    ui::NodeId button(std::string name) { return button(root, std::move(name)); }
    // A progress bar with a label drawn on it.
    ui::NodeId bar(ui::NodeId parent, std::string name, std::string label) {
        ui::TextNode t;
        t.text.text = std::move(label);
        // The label is pushed but not made a child of anything. The bar's fill link is the only
        // way to it, which is why label_of goes through the control.
        const ui::NodeId l = ui::push_node(ui, ui::make_node(t));
        ui::ProgressControl progress;
        progress.fill = l;
        return add(parent, std::move(name), ui::ControlNode{progress});
    }
    std::string shown(ui::NodeId id) const { return static_text(ui, id); }
    // Looks at the node's own flag only: a node inside a hidden group still counts as shown here.
    bool hidden(ui::NodeId id) const { return (ui.nodes[id].flags & ui::kHidden) != 0; }
    bool enabled(ui::NodeId id) const { return ui.nodes[id].enabled; }
    // The id must belong to a progress bar, since the result of the cast is used without a check.
    float value(ui::NodeId id) const { return ui::control_as<ui::ProgressControl>(ui.nodes[id])->value; }
    std::string label_of(ui::NodeId bar) const {
        return shown(*ui::control_as<ui::ProgressControl>(ui.nodes[bar])->fill);
    }
};

const sim::SimState& no_town() {
    // A function's static object lives until the program ends, so page data made from it can be
    // used anywhere in a test.
    static const sim::SimState sim;
    return sim;
}

// Page data with nothing filled in. A test sets just the fields its page reads, and an unset
// optional field means that the town has no such record.
EntityPageData page_data() { return EntityPageData{no_town()}; }

// --- The citizen page ------------------------------------------------------

// A row of five icons, each with a "whole" and a "half" part.
ui::NodeId rating_row(Dialog& d, ui::NodeId parent, std::string name) {
    // All five icons share one name, so the row is read through its children in order, and "whole"
    // and "half" are searched for inside each icon.
    const ui::NodeId row = d.add(parent, std::move(name), ui::GroupNode{});
    for (int i = 0; i < 5; ++i) {
        const ui::NodeId icon = d.add(row, "icon", ui::GroupNode{});
        d.add(icon, "whole", ui::ImageNode{});
        d.add(icon, "half", ui::ImageNode{});
    }
    return row;
}

// Icon i as '#' (whole), '+' (half) or '.'.
std::string rating(const Dialog& d, ui::NodeId row) {
    std::string out;
    for (const ui::NodeId icon : ui::node_children(d.ui, row)) {
        const bool whole = !d.hidden(*ui::find_node_by_name(d.ui, icon, "whole"));
        const bool half = !d.hidden(*ui::find_node_by_name(d.ui, icon, "half"));
        // If both parts were shown, the icon would count as whole.
        out += whole ? '#' : half ? '+' : '.';
    }
    return out;
}

// The numbers are chosen for the results they give: health 5 of 10 is 2.5 icons of five, and
// happiness 9 of 10 is 4.5, so both rows need a half icon. Tests copy this citizen and change only
// the fields they are about.
CitizenInfo ada() {
    CitizenInfo c;
    c.name = "Ada";
    c.occupation_table = kJobs;
    c.occupation_key = "woodcutter";
    c.age = 7.39f;
    c.clothing = 1;
    c.tool = 2;
    c.health = 5;
    c.health_scale = 10;
    c.happiness = 9;
    c.happiness_scale = 10;
    c.activity = 2;
    c.sex = 0;
    c.educated = true;
    c.has_work_or_school = false;
    c.has_home = true;
    return c;
}

TEST(CitizenPage, ShowsTheCitizen) {
    Dialog d;
    const ui::NodeId page = d.add("page", ui::GroupNode{});
    const auto in_page = [&](std::string name, ui::NodeKind kind) { return d.add(page, std::move(name), std::move(kind)); };
    const ui::NodeId male = in_page("imageMale", ui::ImageNode{});
    const ui::NodeId female = in_page("imageFemale", ui::ImageNode{});
    const ui::NodeId name = d.text(page, "textName", "Name: @0");
    // The age is shown in an edit control, so the test reads that control's own text instead of
    // using shown().
    const ui::NodeId age = in_page("numberAge", ui::ControlNode{ui::EditControl{}});
    const ui::NodeId job = d.text(page, "textProfession", "");
    const ui::NodeId yes = d.text(page, "textEducatedYes", "Educated");
    const ui::NodeId no = d.text(page, "textEducatedNo", "Uneducated");
    const ui::NodeId clothing = d.text(page, "textClothing", "");
    const ui::NodeId tool = d.text(page, "textTool", "");
    const ui::NodeId name_is = d.text(page, "textNameIs", "@0 is");
    const ui::NodeId action = d.text(page, "textAction", "");
    const ui::NodeId hearts = rating_row(d, page, "groupHearts");
    const ui::NodeId stars = rating_row(d, page, "groupStars");
    // The buttons lie beside the page, below the dialog's root.
    const ui::NodeId work = d.button("buttonProfession");
    const ui::NodeId home = d.button("buttonHome");

    // The page and the dialog's root are both passed: the texts are found in the page, but the two
    // buttons are outside it and can only be found from the root.
    const CitizenPage p = build_citizen_page(d.ui, page, d.root);
    refresh_citizen_page(p, d.ui, ada());
    EXPECT_TRUE(d.hidden(male));
    EXPECT_FALSE(d.hidden(female));
    EXPECT_EQ(d.shown(name), "Name: Ada");
    EXPECT_EQ(d.shown(name_is), "Ada is");
    // The fraction is dropped; rounding would give 37.
    EXPECT_EQ(ui::control_as<ui::EditControl>(d.ui.nodes[age])->text.text, "36");  // 7.39 × 5 = 36.95
    EXPECT_EQ(d.shown(job), "Woodcutter");
    EXPECT_FALSE(d.hidden(yes));
    EXPECT_TRUE(d.hidden(no));
    EXPECT_EQ(d.shown(clothing), "Wool");
    EXPECT_EQ(d.shown(tool), "Steel");
    EXPECT_EQ(d.shown(action), "Working");
    // Health: 5 / 10 × 5 = 2.5, so two whole icons, a half and two empty ones. Happiness: 9 / 10 ×
    // 5 = 4.5.
    EXPECT_EQ(rating(d, hearts), "##+..");
    EXPECT_EQ(rating(d, stars), "####+");
    // Each button follows its own flag: Ada has a home but neither work nor school.
    EXPECT_FALSE(d.enabled(work));
    EXPECT_TRUE(d.enabled(home));

    // A man without an occupation, education or a home: the occupation text
    // keeps what it showed.
    CitizenInfo bo = ada();
    bo.name = "Bo";
    bo.sex = 1;
    bo.occupation_key.reset();
    bo.educated = false;
    bo.has_home = false;
    bo.activity = 7;
    refresh_citizen_page(p, d.ui, bo);
    EXPECT_FALSE(d.hidden(male));
    EXPECT_TRUE(d.hidden(female));
    // Only the missing key keeps the text from changing; the table is still set in the copied
    // record.
    EXPECT_EQ(d.shown(job), "Woodcutter");
    EXPECT_TRUE(d.hidden(yes));
    EXPECT_FALSE(d.hidden(no));
    EXPECT_FALSE(d.enabled(home));
    EXPECT_EQ(d.shown(action), "");  // beyond the table
    // No info changes nothing.
    refresh_citizen_page(p, d.ui, std::nullopt);
    // The second name replaced the first through the same pattern, although the node's text no
    // longer held "@0" by then. The page therefore has to keep the pattern apart from the text it
    // shows.
    EXPECT_EQ(d.shown(name), "Name: Bo");
}

TEST(CitizenPage, ANameIsTextAloneTakesTheName) {
    Dialog d;
    const ui::NodeId name_is = d.text("textNameIs", "This is @0.");
    const CitizenPage p = build_citizen_page(d.ui, d.root, d.root);
    // The page is built even though most of its nodes are absent. A missing text leaves its field
    // empty, and the refresh has to pass over it.
    EXPECT_FALSE(p.name);
    refresh_citizen_page(p, d.ui, ada());
    EXPECT_EQ(d.shown(name_is), "This is Ada.");
}

// --- The nomad and residence pages ------------------------------------------

TEST(NomadPage, FollowsTheWaitingNomads) {
    Dialog d;
    const ui::NodeId none = d.text("textNone", "Nobody waits");
    // The count appears twice in the pattern and the town's name between them, so the test sees
    // that every "@0" is replaced and not just the first.
    const ui::NodeId nomads = d.text("textNomad", "@0 nomads wait at @1 (@0)");
    const ui::NodeId allow = d.button("buttonAllow");
    const ui::NodeId deny = d.button("buttonDeny");
    const NomadPage p = build_nomad_page(d.ui, d.root);
    EntityPageData data = page_data();
    data.town_name = "Elm";

    // Without the record nothing changes, not even what was hidden.
    set_node_hidden(d.ui, none, true);
    d.ui.nodes[allow].enabled = false;
    // Having no record differs from state 0, in which nobody waits. The mixed settings made just
    // above would be overwritten by either of the real states, so they show that the refresh left
    // the page alone.
    data.nomad_state = kNoNomadRecord;
    refresh_nomad_page(p, d.ui, data);
    EXPECT_TRUE(d.hidden(none));
    EXPECT_FALSE(d.hidden(nomads));
    EXPECT_FALSE(d.enabled(allow));
    EXPECT_TRUE(d.enabled(deny));

    // State 0 shows the text that nobody waits and disables both buttons. State 1 below reverses
    // all four.
    data.nomad_state = 0;
    refresh_nomad_page(p, d.ui, data);
    EXPECT_FALSE(d.hidden(none));
    EXPECT_TRUE(d.hidden(nomads));
    EXPECT_FALSE(d.enabled(allow));
    EXPECT_FALSE(d.enabled(deny));

    data.nomad_state = 1;
    data.nomad_count = 3;
    refresh_nomad_page(p, d.ui, data);
    EXPECT_TRUE(d.hidden(none));
    EXPECT_FALSE(d.hidden(nomads));
    // "@0" takes the count and "@1" the town's name, as set in the page data.
    EXPECT_EQ(d.shown(nomads), "3 nomads wait at Elm (3)");
    EXPECT_TRUE(d.enabled(allow));
    EXPECT_TRUE(d.enabled(deny));
}

struct Residence {
    Dialog d;
    ui::NodeId table = 0;
    std::vector<ui::NodeId> buttons;
    // A table of four rows of two cells: portraits and name, then age,
    // occupation and the button.
    Residence() {
        ui::TableControl t;
        for (std::size_t row = 0; row < 4; ++row) {
            // The two cell groups are pushed without a parent. They belong to the dialog only
            // through the table's cell list, so the page has to look for its rows there.
            const ui::NodeId left = ui::push_node(d.ui, ui::make_node(ui::GroupNode{}));
            d.add(left, "imageMale", ui::ImageNode{});
            d.add(left, "imageFemale", ui::ImageNode{});
            d.text(left, "textName", "@0");
            const ui::NodeId right = ui::push_node(d.ui, ui::make_node(ui::GroupNode{}));
            d.text(right, "textAge", "Age @0");
            d.text(right, "textProfession", "(none)");
            buttons.push_back(d.button(right, "buttonGoto"));
            // Column, row and node. Each row adds its left cell and then its right one, and row()
            // below relies on this when it reads cells 2r and 2r + 1.
            t.cells.push_back({0, row, left});
            t.cells.push_back({1, row, right});
        }
        table = d.add("residenceTable", ui::ControlNode{t});
    }
    // Puts one row into a string: the portraits shown, name, age, occupation, and whether the
    // button can be pressed. An empty first part means that both portraits are hidden.
    std::string row(std::size_t r) const {
        const auto& cells = ui::control_as<ui::TableControl>(d.ui.nodes[table])->cells;
        const ui::NodeId left = cells[2 * r].node;
        const ui::NodeId right = cells[2 * r + 1].node;
        const auto at = [&](ui::NodeId cell, const char* name) { return *ui::find_node_by_name(d.ui, cell, name); };
        std::string out = d.hidden(at(left, "imageMale")) ? "" : "M";
        out += d.hidden(at(left, "imageFemale")) ? "" : "F";
        out += "|" + d.shown(at(left, "textName")) + "|" + d.shown(at(right, "textAge")) + "|" +
               d.shown(at(right, "textProfession")) + "|" + (d.enabled(buttons[r]) ? "on" : "off");
        return out;
    }
};

TEST(ResidencePage, TwoResidentsInFourRows) {
    Residence r;
    const ResidencePage p = build_residence_page(r.d.ui, r.d.root);
    // One entry for each table row, not for each resident, so that rows without a resident can be
    // cleared as well.
    ASSERT_EQ(p.rows.size(), 4u);
    EntityPageData data = page_data();
    CitizenInfo bo = ada();
    bo.name = "Bo";
    bo.sex = 1;
    bo.age = 2.0f;
    bo.occupation_key.reset();
    // Residents fill the rows by their place in this list. The numbers 7 and 9 are citizens, and
    // they come back when a row's button is pressed.
    data.residents = ResidentInfos{{7, ada()}, {9, bo}};
    refresh_residence_page(p, r.d.ui, data);
    EXPECT_EQ(r.row(0), "F|Ada|Age 36|Woodcutter|on");
    // Age 2.0 × 5 = 10. A resident without an occupation gets an empty text here, while the
    // citizen page leaves the old one standing.
    EXPECT_EQ(r.row(1), "M|Bo|Age 10||on");
    // A row without a resident loses its portraits, name and age number and its button is
    // disabled, but the occupation text is not touched.
    EXPECT_EQ(r.row(2), "||Age |(none)|off");
    EXPECT_EQ(r.row(3), "||Age |(none)|off");

    // A row's button or its label opens that resident; a row without one
    // opens nobody.
    const ui::NodeId inside = ui::node_children(r.d.ui, r.buttons[1]).front();
    EXPECT_EQ(page_event(p, r.d.ui, data, inside), std::optional<EntityWindowAction>(entity_action::OpenCitizen{9}));
    EXPECT_EQ(page_event(p, r.d.ui, data, r.buttons[0]), std::optional<EntityWindowAction>(entity_action::OpenCitizen{7}));
    EXPECT_EQ(page_event(p, r.d.ui, data, r.buttons[2]), std::nullopt);
    // The refresh does not store the residents in the page. Each click looks them up in the data
    // it is given, so the same button now opens nobody.
    data.residents.reset();
    EXPECT_EQ(page_event(p, r.d.ui, data, r.buttons[0]), std::nullopt);
    // Without residents the rows stay as they are.
    refresh_residence_page(p, r.d.ui, data);
    EXPECT_EQ(r.row(0), "F|Ada|Age 36|Woodcutter|on");
}

TEST(ResidencePage, TheLongTableOrNoRows) {
    Residence r;
    // The same table is renamed between the builds, so the name alone decides whether it is found.
    r.d.ui.nodes[r.table].name = "residenceLongTable";
    EXPECT_EQ(build_residence_page(r.d.ui, r.d.root).rows.size(), 4u);
    r.d.ui.nodes[r.table].name = "somethingElse";
    EXPECT_TRUE(build_residence_page(r.d.ui, r.d.root).rows.empty());
    Dialog d;
    // The right name on a node of another kind must give no rows, not a failed cast.
    d.text("residenceTable", "not a table");
    EXPECT_TRUE(build_residence_page(d.ui, d.root).rows.empty());
}

// --- The gauges -------------------------------------------------------------

TEST(StorageCapacityPage, HowFullTheStoreIs) {
    Dialog d;
    const ui::NodeId group = d.add("bars", ui::GroupNode{});
    d.bar(group, "first", "first @0");
    const ui::NodeId bar = d.bar(group, "second", "@0% full");  // the last child is found first
    const auto page = build_storage_capacity_page(d.ui, d.root);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bar.progress, bar);
    // The position in this list is the material number used in the cases: material 0 takes two
    // units of space for each item, material 1 takes one.
    const std::vector<game::RawMaterial> materials = {game::RawMaterial{.unit_size = 2},
                                                      game::RawMaterial{.unit_size = 1}};
    // The bar stays within 0 to 1, but the label does not: 125 of 100 fills the bar and still
    // reads 125%. The label matches adding a half and dropping the fraction: 99.4 gives 99, 99.5
    // gives 100. In the last case INT32_MAX × 2 wraps to -2, and -2 + 0.5 = -1.5 is shown as -1.
    struct Case {
        std::int32_t count, capacity;
        std::uint64_t material;
        float bar;
        const char* label;
    } cases[] = {
        {30, 100, 0, 0.6f, "60% full"},
        {30, 0, 0, 0.0f, "0% full"},
        {125, 100, 1, 1.0f, "125% full"},
        {994, 1000, 1, 0.994f, "99% full"},
        {995, 1000, 1, 0.995f, "100% full"},
        // The sum wraps as 32-bit arithmetic does; the bar still holds 0..1.
        {INT32_MAX, 100, 1, 1.0f, "2147483647% full"},
        {INT32_MAX, 100, 0, 0.0f, "-1% full"},
    };
    for (const Case& c : cases) {
        // The 5 reserved units still take up space and are not subtracted: 30 × 2 = 60 of 100
        // gives 60%, where 25 items would give 50%.
        const std::vector<game::InventoryItem> items = {{c.material, c.count, 5}};
        EntityPageData data = page_data();
        data.raw_materials = materials;
        data.inventory = InventoryView{items, c.capacity};
        refresh_storage_capacity_page(*page, d.ui, data);
        EXPECT_FLOAT_EQ(d.value(bar), c.bar) << c.count << "/" << c.capacity;
        EXPECT_EQ(d.label_of(bar), c.label) << c.count << "/" << c.capacity;
    }
    // Without a store nothing changes; without a bar there is no page.
    refresh_storage_capacity_page(*page, d.ui, page_data());
    // The label is still the one from the last case, because page data without an inventory leaves
    // the bar as it is.
    EXPECT_EQ(d.label_of(bar), "-1% full");
    Dialog empty;
    EXPECT_FALSE(build_storage_capacity_page(empty.ui, empty.root));
}

TEST(AttendancePage, TheCountsOfTheModesPair) {
    Dialog d;
    const ui::NodeId bar = d.bar(d.root, "bar", "@0 of @1");
    // Both pages use the one bar. They are built while its label still holds the pattern, since
    // the first refresh replaces the placeholders with numbers.
    const AttendancePage school = build_attendance_page(d.ui, d.root, GaugeMode::Attendance);
    const AttendancePage cemetery = build_attendance_page(d.ui, d.root, GaugeMode::Cemetery);
    EntityPageData data = page_data();
    data.attendance = std::pair{3, 0};
    data.graves = std::pair{1, 4};
    refresh_attendance_page(school, d.ui, data);
    // A total of 0 gives an empty bar instead of a division by zero, and the label still shows the
    // pair.
    EXPECT_EQ(d.value(bar), 0.0f);
    EXPECT_EQ(d.label_of(bar), "3 of 0");
    refresh_attendance_page(cemetery, d.ui, data);
    EXPECT_EQ(d.value(bar), 0.25f);
    EXPECT_EQ(d.label_of(bar), "1 of 4");
    data.graves.reset();
    refresh_attendance_page(cemetery, d.ui, data);
    // The attendance pair is still set, so a page that fell back to the other mode's numbers would
    // show "3 of 0".
    EXPECT_EQ(d.label_of(bar), "1 of 4");
    // A page without a bar changes nothing.
    Dialog empty;
    // There is nothing to compare here; the refresh only has to return without a bar to write to.
    refresh_attendance_page(build_attendance_page(empty.ui, empty.root, GaugeMode::Attendance), empty.ui, data);
}

// --- The work place page ----------------------------------------------------

struct WorkPlace {
    Dialog d;
    ui::NodeId page = d.add("page", ui::GroupNode{});
    ui::NodeId count, max, up, down, job_up, job_down, next;
    // The count can be a label, which can carry an icon, or a plain text, which cannot. The
    // pattern may also leave out "@1", the limit.
    explicit WorkPlace(bool label = true, std::string pattern = "@0 of @1") {
        if (label) {
            ui::LabelNode l;
            l.text.text = pattern;
            count = d.add(page, "workPlaceCount", l);
        } else {
            count = d.text(page, "workPlaceCount", pattern);
        }
        max = d.text(page, "maxCount", "@0 in town");
        up = d.button(page, "workerCountUp");
        down = d.button(page, "workerCountDown");
        job_up = d.button(page, "jobCountUp");
        job_down = d.button(page, "jobCountDown");
        next = d.button(page, "workPlaceButton");
    }
};

// A work place that is full, three workers of at most three, with no laborer left. The limit lies
// between the minimum of 1 and the maximum of 6, so both job buttons start enabled.
WorkPlaceInfo woodcutters() {
    WorkPlaceInfo w;
    w.workers = {11, 12, 13};
    // This sheet comes with the standard assets in page_package, so the icon can really be found
    // there and the test can check that it was set.
    w.icon_image = std::string(datagen::kInterfaceSheetKey);
    w.icon_name = "Icon";
    w.entity = 4;
    w.worker_limit = 3;
    w.profession_count = 5;
    w.laborer_count = 0;
    w.job_minimum = 1;
    w.job_maximum = 6;
    w.jobs_adjustable = 1;
    return w;
}

// Passing no work place stands for an entity that is not one, which makes the page hide itself.
EntityPageData with_work_place(std::optional<WorkPlaceInfo> w) {
    EntityPageData data = page_data();
    data.work_place = std::move(w);
    return data;
}

TEST(WorkPlacePage, TextsIconAndButtons) {
    WorkPlace w;
    const WorkPlacePage p = work_place_page_new(w.d.ui, w.page);
    work_place_page_refresh(p, w.d.ui, with_work_place(woodcutters()));
    EXPECT_FALSE(w.d.hidden(w.page));
    // The number of workers in the list, then the limit. The text below counts the whole town's
    // workers of this profession, which is why it shows 5.
    EXPECT_EQ(w.d.shown(w.count), "3 of 3");
    EXPECT_TRUE(ui::node_as<ui::LabelNode>(w.d.ui.nodes[w.count])->icon.has_value());
    EXPECT_EQ(w.d.shown(w.max), "5 in town");
    EXPECT_FALSE(w.d.enabled(w.up));  // no laborer to take on
    EXPECT_TRUE(w.d.enabled(w.down));
    EXPECT_TRUE(w.d.enabled(w.job_up));
    EXPECT_TRUE(w.d.enabled(w.job_down));
    EXPECT_FALSE(w.d.hidden(w.job_up));

    // Up needs a limit below the maximum and down one above the minimum. For builders the maximum
    // is the smaller of the cap and 6, and the minimum is at least 1. With cap 4, a limit of 4
    // cannot rise; with cap 9, a limit of 5 can still go to 6 but not beyond.
    struct Case {
        const char* what;
        bool builder;
        std::int32_t cap, minimum, limit;
        bool up, down;
    } cases[] = {
        {"at the maximum", false, 0, 1, 6, false, true},
        {"at the minimum", false, 0, 1, 1, true, false},
        {"builders: the minimum is 1", true, 9, 0, 1, true, false},
        {"builders: the cap below the maximum", true, 4, 0, 4, false, true},
        {"builders: the maximum below the cap", true, 9, 0, 5, true, true},
    };
    for (const Case& c : cases) {
        WorkPlaceInfo info = woodcutters();
        info.builder = c.builder;
        info.builder_cap = c.cap;
        info.job_minimum = c.minimum;
        info.worker_limit = c.limit;
        info.jobs_adjustable = c.builder ? 0 : 1;  // builders may always change it
        work_place_page_refresh(p, w.d.ui, with_work_place(info));
        EXPECT_EQ(w.d.enabled(w.job_up), c.up) << c.what;
        EXPECT_EQ(w.d.enabled(w.job_down), c.down) << c.what;
        EXPECT_FALSE(w.d.hidden(w.job_up)) << c.what;
    }
    // Neither builders nor an adjustable limit: no job buttons.
    WorkPlaceInfo fixed = woodcutters();
    // This copy is not a builder's place either, and either condition alone would keep the job
    // buttons shown.
    fixed.jobs_adjustable = 0;
    work_place_page_refresh(p, w.d.ui, with_work_place(fixed));
    EXPECT_TRUE(w.d.hidden(w.job_up));
    EXPECT_TRUE(w.d.hidden(w.job_down));
    // Not a work place: the whole page hides, every update.
    work_place_page_refresh(p, w.d.ui, with_work_place(std::nullopt));
    EXPECT_TRUE(w.d.hidden(w.page));
}

TEST(WorkPlacePage, ATextTakesNoIconAndATemplateOfTheWorkersAlone) {
    WorkPlace w(false, "@0 working");
    const WorkPlacePage p = work_place_page_new(w.d.ui, w.page);
    work_place_page_refresh(p, w.d.ui, with_work_place(woodcutters()));
    // The pattern has no "@1", so the limit is not shown, and the icon in the data is passed over
    // because a text has no place for one.
    EXPECT_EQ(w.d.shown(w.count), "3 working");
}

TEST(WorkPlacePage, ButtonsAndTheWorkerCursor) {
    WorkPlace w;
    // Not const, unlike in the tests above: the cursor that steps through the workers is kept in
    // the page, and pressing the button moves it.
    WorkPlacePage p = work_place_page_new(w.d.ui, w.page);
    const auto press = [&](ui::NodeId node, const EntityPageData& data) { return page_event(p, w.d.ui, data, node); };
    const EntityPageData data = with_work_place(woodcutters());
    const auto command = [](game::Command c) { return std::optional<EntityWindowAction>(entity_action::Command{c}); };
    EXPECT_EQ(press(w.up, data), command(game::command::AddWorker{4}));
    EXPECT_EQ(press(w.down, data), command(game::command::RemoveWorker{4}));
    // The last number is a change and not a new limit: +1 raises it and -1 lowers it. The 4 is the
    // work place's entity.
    EXPECT_EQ(press(w.job_up, data), command(game::command::ChangeMaxWorkers{4, 1}));
    EXPECT_EQ(press(w.job_down, data), command(game::command::ChangeMaxWorkers{4, -1}));
    // Only the button itself counts, not its label.
    EXPECT_EQ(press(ui::node_children(w.d.ui, w.up).front(), data), std::nullopt);
    const auto opened = [&](const EntityPageData& d) {
        const auto action = press(w.next, d);
        // 0 stands for no action, which cannot be mixed up with a worker because the lists used
        // here hold only numbers from 11 up.
        return action ? std::get<entity_action::OpenCitizen>(*action).citizen : 0;
    };
    std::vector<std::uint64_t> order;
    for (int i = 0; i < 4; ++i) order.push_back(opened(data));
    // The cursor starts at 0 and moves before it picks, so the first press opens the second
    // worker, 12. Then come 13, around to 11, and 12 again.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{12, 13, 11, 12}));
    // A cursor past a list that has shrunk starts again at the first.
    p.cursor = 5;
    EXPECT_EQ(opened(data), 11u);
    WorkPlaceInfo one = woodcutters();
    one.workers = {20};
    // With one worker the next one is always the same, since the step wraps back to place 0.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(opened(with_work_place(one)), 20u);
    one.workers.clear();
    // An empty list has no next worker, and the step must not try to wrap around a length of 0.
    EXPECT_EQ(press(w.next, with_work_place(one)), std::nullopt);
    EXPECT_EQ(press(w.up, with_work_place(std::nullopt)), std::nullopt);
}

// --- The removal page -------------------------------------------------------

struct Removal {
    Dialog d;
    ui::NodeId remove_bar = d.bar(d.root, "progressRemove", "@0% emptied");
    ui::NodeId destruct_bar = d.bar(d.root, "progressDestruct", "@0% down");
    ui::NodeId remove = d.text("textRemove", "To be removed");
    ui::NodeId upgrade = d.text("textUpgrade", "To be upgraded");
    ui::NodeId damage = d.text("textDamage", "Ruined");
    ui::NodeId fixing = d.text("textFixing", "Being repaired");
    ui::NodeId reclaim = d.button("buttonReclaim");
    ui::NodeId destroy = d.button("buttonDestroy");
    ui::NodeId rebuild = d.button("buttonRebuild");
    // Declared after the bars, texts and buttons, because the page is built from the finished tree
    // and finds the nodes there.
    RemovalPage page = removal_page_new(d.ui, d.root);
    // Kept as members so that they outlive the page data made from them, whether that copies the
    // lists or only refers to them.
    std::vector<game::RawMaterial> materials{game::RawMaterial{.unit_size = 2}};
    std::vector<game::InventoryItem> items{{0, 30, 7}};

    // With the default capacity the store is half full: 30 × 2 = 60 of 120. Turning the inventory
    // off leaves the field unset, which is not the same as an empty store.
    EntityPageData data(SiteStateInfo s, std::int32_t capacity = 120, bool inventory = true) const {
        EntityPageData out = page_data();
        out.removal = s;
        out.raw_materials = materials;
        if (inventory) out.inventory = InventoryView{items, capacity};
        return out;
    }
    // The shown nodes, in the order of the fields above.
    std::string shown() const {
        // One character for each node: '.' is hidden, 'X' shown and enabled, 'x' shown but
        // disabled. So "X.X...X.." means the emptying bar, the removal text and the reclaim
        // button.
        std::string out;
        for (const ui::NodeId id : {remove_bar, destruct_bar, remove, upgrade, damage, fixing, reclaim, destroy, rebuild})
            out += d.hidden(id) ? '.' : (d.enabled(id) ? 'X' : 'x');
        return out;
    }
};

// The default progress of 0 out of 10 means that demolition has not begun. State 3 is neither of
// the two states the ruin test uses.
SiteStateInfo removal(std::uint8_t mode, std::pair<std::int32_t, std::int32_t> progress = {0, 10}) {
    SiteStateInfo s;
    s.entity = 6;
    s.mode = mode;
    s.state = 3;
    s.progress = progress;
    return s;
}

TEST(RemovalPage, RemovalUpgradeAndRepair) {
    Removal r;
    // Not begun: 30 units of size 2 in 120 is half full.
    removal_page_refresh(r.page, r.d.ui, r.data(removal(0)));
    EXPECT_EQ(r.shown(), "X.X...X..");
    EXPECT_EQ(r.d.value(r.remove_bar), 0.5f);
    EXPECT_EQ(r.d.label_of(r.remove_bar), "50% emptied");
    // Under way, an upgrade: the demolition bar takes the other's place.
    removal_page_refresh(r.page, r.d.ui, r.data(removal(1, {3, 4})));
    // Progress above 0 switches from the emptying bar to the demolition bar, which shows 3 / 4 as
    // 75%. Mode 1 brings up the upgrade text in place of the removal text.
    EXPECT_EQ(r.shown(), ".X.X..X..");
    EXPECT_EQ(r.d.label_of(r.destruct_bar), "75% down");
    SiteStateInfo repair = removal(0);
    repair.fixing = true;
    removal_page_refresh(r.page, r.d.ui, r.data(repair, 0));
    // The repair flag replaces the removal text although the mode is 0. Progress is back at 0, so
    // the emptying bar returns.
    EXPECT_EQ(r.shown(), "X....XX..");
    EXPECT_EQ(r.d.label_of(r.remove_bar), "0% emptied");  // capacity 0
    // Without an inventory the bar keeps what it showed.
    r.items[0].count = 60;
    removal_page_refresh(r.page, r.d.ui, r.data(removal(0), 120, false));
    EXPECT_EQ(r.d.label_of(r.remove_bar), "0% emptied");
}

TEST(RemovalPage, ARuinAndNoRemovalState) {
    Removal r;
    // A ruin hides the bars, the removal text and the reclaim button, and shows the damage text
    // with destroy and rebuild instead. In state 6 those two are visible but disabled; state 7
    // enables them.
    SiteStateInfo ruin = removal(0);
    ruin.ruined = true;
    ruin.state = 6;
    removal_page_refresh(r.page, r.d.ui, r.data(ruin));
    EXPECT_EQ(r.shown(), "....X..xx");
    ruin.state = 7;
    removal_page_refresh(r.page, r.d.ui, r.data(ruin));
    EXPECT_EQ(r.shown(), "....X..XX");
    // Mode 2 touches nothing and answers no button.
    removal_page_refresh(r.page, r.d.ui, r.data(removal(kNoRemoval)));
    // Unchanged from the line above, so the refresh returned before hiding or showing anything.
    EXPECT_EQ(r.shown(), "....X..XX");
    for (const ui::NodeId b : {r.reclaim, r.rebuild, r.destroy})
        EXPECT_EQ(page_event(r.page, r.d.ui, r.data(removal(kNoRemoval)), b), std::nullopt);
    const auto command = [](game::Command c) { return std::optional<EntityWindowAction>(entity_action::Command{c}); };
    EXPECT_EQ(page_event(r.page, r.d.ui, r.data(ruin), r.reclaim), command(game::command::CancelDemolition{6}));
    // Rebuild and destroy send the same kind of message to the same entity, and only the last
    // number, 0 or 1, tells them apart.
    EXPECT_EQ(page_event(r.page, r.d.ui, r.data(ruin), r.rebuild), command(game::command::StateMessage{6, 0}));
    EXPECT_EQ(page_event(r.page, r.d.ui, r.data(ruin), r.destroy), command(game::command::StateMessage{6, 1}));
}

// --- Through a window's click routing ----------------------------------------

TEST(EntityWindowEvent, ThePagesButtonsAnswerWithTheTownsRecords) {
    WorkPlace w;
    Dialog& d = w.d;
    const ui::NodeId allow = d.button("buttonAllow");
    const ui::NodeId deny = d.button("buttonDeny");
    const ui::NodeId reclaim = d.button("buttonReclaim");
    Residence home;  // its own context: only its page is used below

    sim::SimState sim;
    sim.town.emplace();
    // A reference into the town held by sim. Changes made through it later are seen by the next
    // click, because the records are gathered from sim each time and not kept in the window.
    game::Town& town = *sim.town;
    town.placed.resize(3);
    town.profession_settings.professions.resize(1);
    // The workers are listed out of numeric order, so the expected citizens below show that the
    // list's order is followed.
    town.professions.workplaces[2] = game::Workplace{.profession = 0, .workers = {1, 0}};
    town.site_templates.emplace_back();
    town.sites[2] = game::Site{};
    // A demolition part with default values is enough for the removal page to answer; resetting it
    // further down is what silences the button.
    town.sites[2].demolition = game::DemolitionPart{};

    EntityWindows windows;
    EntityWindow window;
    // The entity number 2 is given only here and in the town's records. Each command expected
    // below must carry it.
    window.key = EntityKey{kPlacedEntityKey, 2};
    window.root = d.root;
    // Three pages share one window and one tree. A click is offered to the window's pages, and the
    // one that owns the button answers.
    window.pages = {work_place_page_new(d.ui, w.page), build_nomad_page(d.ui, d.root), removal_page_new(d.ui, d.root)};
    // The window is moved into the list, so the page cursors that clicks advance are the ones in
    // there, and the local variable must not be used afterwards.
    windows.windows.push_back(std::move(window));
    const auto click = [&](ui::NodeId node) { return entity_window_event(windows, d.ui, sim, node); };
    const auto command = [](game::Command c) { return std::optional<EntityWindowAction>(entity_action::Command{c}); };
    EXPECT_EQ(click(w.up), command(game::command::AddWorker{2}));
    EXPECT_EQ(click(w.job_down), command(game::command::ChangeMaxWorkers{2, -1}));
    // The first press moves to place 1 of {1, 0} and opens citizen 0; the next wraps to place 0
    // and opens citizen 1. That the second click goes on from the first shows that the routing
    // changes the stored page and not a copy.
    EXPECT_EQ(click(w.next), std::optional<EntityWindowAction>(entity_action::OpenCitizen{0}));
    EXPECT_EQ(click(w.next), std::optional<EntityWindowAction>(entity_action::OpenCitizen{1}));
    // The nomad buttons send messages 7 and 8 to the window's entity, without any nomad record
    // having been set up here.
    EXPECT_EQ(click(allow), command(game::command::StateMessage{2, 7}));
    EXPECT_EQ(click(deny), command(game::command::StateMessage{2, 8}));
    EXPECT_EQ(click(reclaim), command(game::command::CancelDemolition{2}));
    // Without a demolition state, the reclaim button asks for nothing.
    town.sites[2].demolition.reset();
    EXPECT_EQ(click(reclaim), std::nullopt);

    // A home's residents come from its households, in order.
    town.citizens.resize(3);
    // All the citizen tables need three entries before the click, because a resident missing from
    // one of them would be left out and the rows after it would move up.
    town.agents.citizen_records.resize(3);
    town.agents.ai_records.resize(3);
    // Two households of one person each. Joined in order they give 2 and then 0, so the second row
    // holds citizen 0 and the third row nobody; sorting by number would put 2 in the second row.
    town.building_records[2].families = {{2}, {0}};
    EntityWindow house;
    house.key = EntityKey{kPlacedEntityKey, 2};
    house.root = home.d.root;
    house.pages = {build_residence_page(home.d.ui, home.d.root)};
    EntityWindows homes;
    homes.windows.push_back(std::move(house));
    EXPECT_EQ(entity_window_event(homes, home.d.ui, sim, home.buttons[1]),
              std::optional<EntityWindowAction>(entity_action::OpenCitizen{0}));
    // Row 2 exists in the table but has no third resident behind it, so its button answers
    // nothing.
    EXPECT_EQ(entity_window_event(homes, home.d.ui, sim, home.buttons[2]), std::nullopt);
}

}  // namespace
}  // namespace hm::app::page_tests
