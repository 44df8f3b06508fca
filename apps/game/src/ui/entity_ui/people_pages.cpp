// The citizen, nomad and residence pages.
#include "hm/app/ui/entity_ui/people_pages.hpp"

#include <array>
#include <string>

#include "hm/core/numeric.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Builds, fills and answers for the people pages of the entity windows. The build functions look
// controls up by name once and keep their ids as optionals, so a layout that lacks a control still
// gives a usable page. The refresh functions then write the gathered data into those controls, and
// a refresh whose data is absent leaves the page as it was. The event functions turn a clicked
// node into an action for the caller and change nothing themselves. Residence rows and residents
// are matched by index in both refresh and event, so the two must use the same order.
void set_page_text(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::string text) {
    if (node && ui.nodes.contains(*node)) ui::set_node_text(ui, *node, std::move(text));
}

// Wraps one value as the value list of a templated text, for the texts here that take a single
// value, such as a name or an age.
void fill_text(ui::UiContext& ui, const std::optional<TemplatedText>& text, std::string value) {
    const std::string values[] = {std::move(value)};
    set_templated_text(ui, text, values);
}

// An age as the windows show it: five to a year, truncated.
std::int32_t shown_age(float age) { return core::sat_f32_to_i32(age * 5.0f); }

// Gives an empty string without an occupation. The citizen page tests the key first and so skips
// the write, while a residence row writes the empty string and clears its text.
std::string occupation_text(ui::UiContext& ui, const CitizenInfo& info) {
    if (!info.occupation_key) return {};
    return ui::string_table_text(ui.resources, info.occupation_table, *info.occupation_key);
}

bool is_button(const std::optional<ui::NodeId>& control, ui::NodeId node) { return control && *control == node; }

}  // namespace

// The profession and home buttons are looked up from the window's root and the rest from the
// page's own node, so these two are found even when they lie outside the page's part of the
// window.
CitizenPage build_citizen_page(const ui::UiContext& ui, ui::NodeId node, ui::NodeId root) {
    CitizenPage page;
    page.male_image = find_below(ui, node, "imageMale");
    page.female_image = find_below(ui, node, "imageFemale");
    page.name = bind_templated_text(ui, node, "textName");
    page.age = find_below(ui, node, "numberAge");
    page.profession = find_below(ui, node, "textProfession");
    page.educated = find_below(ui, node, "textEducatedYes");
    page.uneducated = find_below(ui, node, "textEducatedNo");
    page.clothing = find_below(ui, node, "textClothing");
    page.tool = find_below(ui, node, "textTool");
    page.name_is = bind_templated_text(ui, node, "textNameIs");
    page.action = find_below(ui, node, "textAction");
    page.hearts = find_below(ui, node, "groupHearts");
    page.stars = find_below(ui, node, "groupStars");
    page.profession_button = find_below(ui, root, "buttonProfession");
    page.home_button = find_below(ui, root, "buttonHome");
    return page;
}

void refresh_citizen_page(const CitizenPage& page, ui::UiContext& ui, const std::optional<CitizenInfo>& info) {
    if (!info) return;
    const CitizenInfo& c = *info;
    // Sex 0 shows the female picture and any other value the male one. The two conditions are
    // exact opposites, so one picture is visible at a time; the residence rows follow the same
    // rule.
    set_node_hidden(ui, page.female_image, c.sex != 0);
    set_node_hidden(ui, page.male_image, c.sex == 0);
    set_node_hidden(ui, page.uneducated, c.educated);
    set_node_hidden(ui, page.educated, !c.educated);
    fill_text(ui, page.name, c.name);
    fill_text(ui, page.name_is, c.name);
    // The age goes in as a control's number here, while the residence rows write it as text. Both
    // use shown_age, so an age of 20.5 gives 102.5 and shows as 102 in either place.
    if (page.age && ui.nodes.contains(*page.age))
        ui::set_control_value(ui, *page.age, static_cast<float>(shown_age(c.age)));
    set_page_text(ui, page.clothing, ui::string_table_text_at(ui.resources, kClothingTable, c.clothing));
    set_page_text(ui, page.tool, ui::string_table_text_at(ui.resources, kToolTypeTable, c.tool));
    // Without an occupation the text keeps what it showed.
    if (c.occupation_key) set_page_text(ui, page.profession, occupation_text(ui, c));
    set_rating_icons(ui, page.hearts, c.health, c.health_scale);
    set_rating_icons(ui, page.stars, c.happiness, c.happiness_scale);
    set_node_enabled(ui, page.profession_button, c.has_work_or_school);
    set_node_enabled(ui, page.home_button, c.has_home);
    set_page_text(ui, page.action, ui::string_table_text_at(ui.resources, kCitizenActionTexts, c.activity));
}

NomadPage build_nomad_page(const ui::UiContext& ui, ui::NodeId node) {
    NomadPage page;
    page.none_text = find_below(ui, node, "textNone");
    page.nomad_text = bind_templated_text(ui, node, "textNomad");
    page.allow = find_below(ui, node, "buttonAllow");
    page.deny = find_below(ui, node, "buttonDeny");
    return page;
}

void refresh_nomad_page(const NomadPage& page, ui::UiContext& ui, const EntityPageData& data) {
    // Three cases are told apart: no record leaves the page untouched, state 0 means nobody is
    // waiting, and any other state means nomads are waiting for an answer.
    if (data.nomad_state == kNoNomadRecord) return;
    const bool waiting = data.nomad_state != 0;
    set_node_enabled(ui, page.allow, waiting);
    set_node_enabled(ui, page.deny, waiting);
    if (page.nomad_text) {
        set_node_hidden(ui, page.nomad_text->node, !waiting);
        // The order matters, since the template takes its values by position: the count first,
        // then the town's name. Twelve nomads at a town called Oakdale give "12" and "Oakdale".
        const std::string values[] = {std::to_string(data.nomad_count), std::string(data.town_name)};
        set_templated_text(ui, page.nomad_text, values);
    }
    set_node_hidden(ui, page.none_text, waiting);
}

std::vector<ResidenceRow> collect_residence_rows(const ui::UiContext& ui,
                                                 const std::map<std::size_t, std::vector<ui::NodeId>>& cells) {
    std::vector<ResidenceRow> rows;
    // The map runs in ascending row number, so the result follows the table from top to bottom.
    // Row numbers with gaps close up: cells in rows 1, 2 and 5 become entries 0, 1 and 2.
    for (const auto& [row, nodes] : cells) {
        // A row's controls may be spread over several cells, so each name is searched through the
        // row's cells in order and the first match wins.
        const auto first_node = [&](std::string_view name) -> std::optional<ui::NodeId> {
            for (const ui::NodeId cell : nodes)
                if (const auto found = find_below(ui, cell, name)) return found;
            return std::nullopt;
        };
        const auto first_text = [&](std::string_view name) -> std::optional<TemplatedText> {
            for (const ui::NodeId cell : nodes)
                if (auto found = bind_templated_text(ui, cell, name)) return found;
            return std::nullopt;
        };
        ResidenceRow r;
        r.male_image = first_node("imageMale");
        r.female_image = first_node("imageFemale");
        r.name = first_text("textName");
        r.age = first_text("textAge");
        r.profession = first_text("textProfession");
        r.go_to = first_node("buttonGoto");
        // A row is added even when none of its controls were found. It still takes up an index,
        // and so the resident with that index is not shown.
        rows.push_back(std::move(r));
    }
    return rows;
}

ResidencePage build_residence_page(const ui::UiContext& ui, ui::NodeId node) {
    // The long table is tried only when the plain one is missing. With neither, or with a node
    // that is not a table, the page has no rows and its refresh and event functions have nothing
    // to go through.
    auto table = find_below(ui, node, "residenceTable");
    if (!table) table = find_below(ui, node, "residenceLongTable");
    if (!table) return {};
    const auto* t = ui::control_as<ui::TableControl>(ui.nodes[*table]);
    if (t == nullptr) return {};
    std::map<std::size_t, std::vector<ui::NodeId>> cells;
    for (const ui::TableCell& cell : t->cells) cells[cell.row].push_back(cell.node);
    return ResidencePage{collect_residence_rows(ui, cells)};
}

void refresh_residence_page(const ResidencePage& page, ui::UiContext& ui, const EntityPageData& data) {
    if (!data.residents) return;
    const ResidentInfos& residents = *data.residents;
    // The loop runs over the table's rows, not the residents, so residents beyond the last row are
    // not shown and rows beyond the last resident are blanked. With 3 residents and 5 rows, rows 3
    // and 4 are emptied.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const ResidenceRow& row = page.rows[i];
        if (i < residents.size()) {
            const CitizenInfo& r = residents[i].second;
            set_node_hidden(ui, row.male_image, r.sex == 0);
            set_node_hidden(ui, row.female_image, r.sex != 0);
            fill_text(ui, row.name, r.name);
            fill_text(ui, row.age, std::to_string(shown_age(r.age)));
            // The profession is written straight to the text's node instead of through its
            // template, so the pattern is replaced as a whole.
            if (row.profession) set_page_text(ui, row.profession->node, occupation_text(ui, r));
            set_node_enabled(ui, row.go_to, true);
        } else {
            set_node_hidden(ui, row.male_image, true);
            set_node_hidden(ui, row.female_image, true);
            fill_text(ui, row.name, "");
            fill_text(ui, row.age, "");
            // An unused row gets the raw pattern back, unlike name and age, which are filled with
            // an empty value.
            if (row.profession) set_page_text(ui, row.profession->node, row.profession->pattern);
            set_node_enabled(ui, row.go_to, false);
        }
    }
}

std::optional<EntityWindowAction> page_event(const NomadPage& page, const ui::UiContext&, const EntityPageData& data,
                                             ui::NodeId node) {
    const std::uint64_t entity = data.entity.value_or(0);
    if (is_button(page.allow, node))
        return entity_action::Command{game::command::StateMessage{entity, kAllowNomadsMessage}};
    if (is_button(page.deny, node))
        return entity_action::Command{game::command::StateMessage{entity, kDenyNomadsMessage}};
    return std::nullopt;
}

std::optional<EntityWindowAction> page_event(const ResidencePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node) {
    for (std::size_t j = 0; j < page.rows.size(); ++j) {
        const auto& button = page.rows[j].go_to;
        // The click may land on a node inside the button, such as its label, so the test is
        // whether the node lies under the button and not whether they are equal.
        if (!button || !ui.nodes.contains(*button) || !ui::is_descendant_of(ui, *button, node)) continue;
        // A button on a row without a resident gives no action. The bound is checked again here
        // because the event's data is gathered separately from the refresh that disabled the
        // button.
        if (!data.residents || j >= data.residents->size()) return std::nullopt;
        return entity_action::OpenCitizen{(*data.residents)[j].first};
    }
    return std::nullopt;
}

}  // namespace hm::app
