// The resource selection page on hand-made dialogs over a hand-made town:
// the combo's crops, trees or animal kinds read once, the entity's choice
// selected, the yield and the pasture's slider, and the slider's limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../building_ui/page_fixture.hpp"
#include "hm/app/ui/select_resource_ui/select_resource.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/production/crops/crops.hpp"

namespace hm::app::select_resource_tests {
namespace {

using page_fixture::PageDialog;

constexpr const char* kTexts = "Dialog\\StringTable.rsc:crops";
// Entity ids, the keys of the town's sites and of its pasture livestock. They are not template
// indices, although the numbers overlap: 2 is the orchard here, but the sheep when it is a
// livestock template.
constexpr std::uint64_t kField = 0, kPasture = 1, kOrchard = 2;

struct Kind {
    const char* name;
    std::optional<std::uint32_t> category;  // none: a select that does not read
};
// Templates 0..5, all known to the town: wheat and barley are crops, apple a
// tree, sheep an animal; "Broken" has an unreadable select, "Bare" none.
const Kind kKinds[] = {{"Wheat", 0}, {"Apple", 1}, {"Sheep", 2}, {"Broken", std::nullopt}, {"Bare", 0}, {"Barley", 0}};

// Each kind gets a text in the string table, even the two without a usable select, so a kind that
// drops out of the combo does so because of its select and not for want of a name.
std::shared_ptr<formats::ResourceIndex> select_package() {
    datagen::UiPackageBuilder b;
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Kind& k : kKinds) {
        const std::string key = std::string("Template\\") + k.name + ".rsc:select";
        texts.emplace_back(k.name, std::string(k.name) + "s");
        if (std::string_view(k.name) == "Bare") continue;
        if (!k.category) {
            // The key exists but its three bytes are no select record. This is a different failure
            // from "Bare", whose key is absent altogether.
            b.add(key, {1, 2, 3});
            continue;
        }
        const formats::SelectRecord r{std::nullopt, "", kTexts, k.name, *k.category};
        b.add(key, datagen::make_page_resource(0, [r](datagen::CrsBuilder& c) { datagen::write_select_body(c, r); }));
    }
    b.string_table(kTexts, texts);
    return page_fixture::goods_package(std::move(b));
}

// Base, controls and town are all ready once the constructor ends. Tests then change the town
// through town() and call refresh() to see the effect. The member control is the bar or the
// slider, depending on the mode.
struct SelectDialog : PageDialog {
    ui::NodeId combo = 0, control = 0, label = 0;
    // A combo and, per mode, a progress bar "yield" or a slider "slider"
    // with its label.
    explicit SelectDialog(std::uint8_t mode, const char* pattern = "@0%") : PageDialog(select_package()) {
        combo = add_combo(root, "selectResource");
        if (mode == kSelectAnimal) {
            ui::TextNode t;
            t.text.text = pattern;
            // The label is pushed as a node of its own, not added under the root; the slider
            // reaches it through value_label.
            label = ui::push_node(ui, ui::make_node(t));
            ui::SliderControl s;
            s.value_label = label;
            // A starting limit that differs from each computed one, so a refresh that leaves the
            // slider alone can be told from one that sets it.
            s.maximum = 100;
            control = add(root, "slider", ui::ControlNode{s});
        } else {
            std::tie(control, label) = add_bar(root, "yield", pattern);
        }
        game::Town town;
        for (const Kind& k : kKinds) {
            town.templates.push_back(game::EntityTemplate{.key = std::string("Template\\") + k.name + ".rsc:resource"});
            // Known entries are indices into templates, so the index is taken after the push: 0
            // for wheat up to 5 for barley.
            town.known.push_back(town.templates.size() - 1);
        }
        town.known.push_back(99);  // past the templates: left out
        sim.town = std::move(town);
    }
    game::Town& town() { return *sim.town; }
    SelectResourcePage page(std::uint8_t mode) { return build_select_resource_page(ui, mode, root, root); }
    void refresh(SelectResourcePage& page, std::uint64_t entity) {
        select_resource_refresh(page, ui, packages(), sim, entity);
    }
    // Only for a dialog made with kSelectAnimal. In the other modes the control is a bar, and the
    // cast's result is dereferenced unchecked.
    const ui::SliderControl& slider() const { return *ui::control_as<ui::SliderControl>(ui.nodes[control]); }
    bool combo_enabled() const { return ui.nodes[combo].enabled; }
};

TEST(SelectResourcePage, EachModeOffersItsOwnKindsAndDropsWhatDoesNotRead) {
    struct Case {
        std::uint8_t mode;
        std::vector<std::uint64_t> items;
        std::vector<std::string> texts;
    } cases[] = {{kSelectCrop, {0, 5}, {"Wheats", "Barleys"}},
                 {kSelectTree, {1}, {"Apples"}},
                 {kSelectAnimal, {2}, {"Sheeps"}}};
    for (const Case& c : cases) {
        SelectDialog d(c.mode);
        SelectResourcePage page = d.page(c.mode);
        // The town has no site for this entity, so the lists follow from the mode and the known
        // templates alone. Items hold template indices in known order, and texts run parallel to
        // them.
        d.refresh(page, kField);
        EXPECT_EQ(page.items, c.items) << int(c.mode);
        EXPECT_EQ(d.list_of(d.combo).items, c.texts) << int(c.mode);
        EXPECT_TRUE(d.combo_enabled()) << int(c.mode);
    }
}

TEST(SelectResourcePage, TheChoiceIsShownOnceAndTheItemsAreReadOnlyWhenTheKnownListChanges) {
    SelectDialog d(kSelectCrop);
    game::Site field;
    field.crop_field = game::CropFieldPart{};
    // A template index, not a position: the items are {0, 5}, so crop 5 is expected as selection
    // 1.
    field.crop_field->crop = 5;  // late in the list
    d.town().sites[kField] = field;
    SelectResourcePage page = d.page(kSelectCrop);
    d.refresh(page, kField);
    EXPECT_EQ(d.list_of(d.combo).selected, 1u);
    // The player's pick stays, and without the packages the items stay too.
    ui::select_combo_item(d.ui, d.combo, 0);
    // An empty index makes a second reading visible: with no select to be found, the items would
    // come out empty instead of staying {0, 5}.
    const formats::ResourceIndex none;
    select_resource_refresh(page, d.ui, none, d.sim, kField);
    EXPECT_EQ(d.list_of(d.combo).selected, 0u);
    EXPECT_EQ(page.items, (std::vector<std::uint64_t>{0, 5}));
    // A new known template makes the items again, with the town's choice.
    d.town().known.pop_back();
    // The entry taken off was 99, which never gave an item. The items therefore stay {0, 5}, yet
    // the changed list alone is enough to bring the selection back from the pick at 0 to the
    // field's crop at 1.
    d.refresh(page, kField);
    EXPECT_EQ(d.list_of(d.combo).selected, 1u);
    // A choice that is not offered selects nothing; an empty list disables.
    d.town().sites[kField].crop_field->crop = 2;
    // Only the apple and the sheep remain known, and neither is a crop.
    d.town().known = {1, 2};
    d.refresh(page, kField);
    EXPECT_TRUE(page.items.empty());
    EXPECT_FALSE(d.combo_enabled());
}

TEST(SelectResourcePage, TheYieldOfAFieldAndOfAnOrchard) {
    SelectDialog d(kSelectCrop);
    game::Town& town = d.town();
    // Ten cells, four planted: 0.5 + 1 + 1 (1.7 held at 1) + 0.2 over 10.
    game::CropFieldPart part;
    part.cells.resize(10);
    const float growth[] = {0.5f, 1.0f, 1.7f, 0.2f};
    for (std::size_t i = 0; i < 4; ++i) {
        part.cells[i].state = game::kCellPlanted;
        // The plant is an index into placed, so it is read before the push that fills that slot.
        part.cells[i].plant = town.placed.size();
        town.placed.push_back(game::PlacedEntity{.growth_value = growth[i]});
    }
    // Plant 0 is a real entity with growth 0.5. Counting it without looking at the state would
    // give 3.2 / 10 = 0.32 instead of 0.27.
    part.cells[4].plant = 0;                 // not planted: left out
    part.cells[5].state = game::kCellPlanted;  // planted without a plant
    game::Site field;
    field.crop_field = part;
    town.sites[kField] = field;
    game::Site orchard;
    orchard.orchard = game::OrchardPart{};  // no trees yet: the whole factor
    town.sites[kOrchard] = orchard;
    struct Case {
        std::uint8_t mode;
        std::uint64_t entity;
        float value;
        const char* label;
    } cases[] = {{kSelectCrop, kField, 0.27f, "27%"},
                 {kSelectCrop, kPasture, 0.0f, "0%"},
                 {kSelectTree, kOrchard, 1.0f, "100%"},
                 {kSelectTree, kField, 0.0f, "0%"}};
    // Each page built while the label still shows its template.
    std::vector<SelectResourcePage> pages;
    // The four pages share one bar and label. After the first refresh the label reads "27%", with
    // no "@0" left for a later page to take as its pattern.
    for (const Case& c : cases) pages.push_back(d.page(c.mode));
    // The two zero cases lack the part their mode needs: the pasture has no site here, and the
    // field's site has no orchard.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        d.refresh(pages[i], c.entity);
        EXPECT_NEAR(d.value(d.control), c.value, 1e-6f) << c.label;
        EXPECT_EQ(d.shown(d.label), c.label);
    }
}

// The limit is the area over the space per animal, rounded down: 6 x 5 = 30 cells at 4 each give
// 7.5, so 7. The value is the capacity held to that limit, so a limit of 0 gives value 0, while
// the label still names the capacity of 5.
TEST(SelectResourcePage, ThePastureSliderItsRangeAndTheComboWhileAnimalsAreKept) {
    struct Case {
        const char* name;
        std::int32_t area_per_animal;
        std::size_t animals;
        bool dragging;
        float maximum, value;
        const char* label;
        bool enabled;
    } cases[] = {
        {"6 x 5 at 4 each", 4, 0, false, 7, 5, "0 of 5", true},
        {"animals kept", 4, 2, false, 7, 5, "2 of 5", false},
        {"being dragged", 4, 0, true, 100, 60, "0 of 5", true},
        {"negative space in the data", -4, 0, false, 0, 0, "0 of 5", true},
        {"no space per animal", 0, 0, false, 0, 0, "0 of 5", true},
    };
    for (const Case& c : cases) {
        SelectDialog d(kSelectAnimal, "@0 of @1");
        game::PastureLivestock pasture;
        pasture.livestock_template = 2;
        pasture.rect = {0, 0, 6, 5};
        pasture.capacity = 5;
        pasture.animals.resize(c.animals);
        d.town().characters.pasture_livestock[kPasture] = pasture;
        // Keyed by the template index of the sheep, the same 2 as in livestock_template.
        d.town().characters.animal_parameters[2].area_per_animal = c.area_per_animal;
        // 60 is neither the capacity nor a limit, so it survives only where the refresh leaves the
        // slider alone, as in the dragged case.
        ui::control_as<ui::SliderControl>(d.ui.nodes[d.control])->value = 60;
        // Pressing the control is what marks a drag. Maximum and value then stay at 100 and 60,
        // while the label is still filled from the pasture.
        if (c.dragging) d.ui.pressed = d.control;
        SelectResourcePage page = d.page(kSelectAnimal);
        d.refresh(page, kPasture);
        EXPECT_EQ(d.slider().minimum, 0.0f) << c.name;
        EXPECT_EQ(d.slider().maximum, c.maximum) << c.name;
        EXPECT_EQ(d.slider().value, c.value) << c.name;
        EXPECT_EQ(d.shown(d.label), c.label) << c.name;
        EXPECT_EQ(d.combo_enabled(), c.enabled) << c.name;
        EXPECT_EQ(d.list_of(d.combo).selected, 0u) << c.name;  // the pasture's sheep
    }
}

TEST(SelectResourcePage, TheValueControlGivesTheLimitOfTheEntity) {
    SelectDialog d(kSelectAnimal);
    const ui::NodeId elsewhere = d.text(d.root, "other", "");
    SelectResourcePage page = d.page(kSelectAnimal);
    // The fraction is cut off, not rounded: 6.8 becomes a limit of 6. No refresh runs in this
    // test, so the event works from the slider's value as set here.
    ui::control_as<ui::SliderControl>(d.ui.nodes[d.control])->value = 6.8f;
    EntityPageData data = d.data();
    EXPECT_EQ(page_event(page, d.ui, data, d.control), std::nullopt);  // no entity
    data.entity = kPasture;
    EXPECT_EQ(page_event(page, d.ui, data, d.control),
              EntityWindowAction(entity_action::Command{game::command::SetLimit{kPasture, 6}}));
    EXPECT_EQ(page_event(page, d.ui, data, elsewhere), std::nullopt);
    // The entity and the control are those that gave a command above; only the page differs, being
    // default-made and not built for this dialog.
    EXPECT_EQ(page_event(SelectResourcePage{}, d.ui, data, d.control), std::nullopt);
}

}  // namespace
}  // namespace hm::app::select_resource_tests
