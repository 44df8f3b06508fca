// The pages about people: a citizen's own page (portrait, name, age,
// occupation, education, clothing, tool, activity, hearts and stars), a
// home's waiting nomads with the buttons that let them in or send them away,
// and a home's residents table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kClothingTable = "Dialog\\StringTable.rsc:clothing";
inline constexpr std::string_view kToolTypeTable = "Dialog\\StringTable.rsc:toolType";
inline constexpr std::string_view kCitizenActionTexts = "Dialog\\StringTable.rsc:citizenActions";

// The state messages of a home's nomads.
inline constexpr std::int32_t kAllowNomadsMessage = 7;
inline constexpr std::int32_t kDenyNomadsMessage = 8;

struct CitizenPage {
    std::optional<ui::NodeId> male_image;    // "imageMale"
    std::optional<ui::NodeId> female_image;  // "imageFemale"
    std::optional<TemplatedText> name;       // "textName"
    std::optional<ui::NodeId> age;           // "numberAge"
    std::optional<ui::NodeId> profession;    // "textProfession"
    std::optional<ui::NodeId> educated;      // "textEducatedYes"
    std::optional<ui::NodeId> uneducated;    // "textEducatedNo"
    std::optional<ui::NodeId> clothing;      // "textClothing"
    std::optional<ui::NodeId> tool;          // "textTool"
    std::optional<TemplatedText> name_is;    // "textNameIs"
    std::optional<ui::NodeId> action;        // "textAction"
    std::optional<ui::NodeId> hearts;        // "groupHearts"
    std::optional<ui::NodeId> stars;         // "groupStars"
    // Below the dialog root: the game screen answers their clicks.
    std::optional<ui::NodeId> profession_button;  // "buttonProfession"
    std::optional<ui::NodeId> home_button;        // "buttonHome"
};

struct NomadPage {
    std::optional<ui::NodeId> none_text;     // "textNone"
    std::optional<TemplatedText> nomad_text;  // "textNomad": "@0" the count, "@1" the town
    std::optional<ui::NodeId> allow;         // "buttonAllow"
    std::optional<ui::NodeId> deny;          // "buttonDeny"
};

struct ResidenceRow {
    std::optional<ui::NodeId> male_image;
    std::optional<ui::NodeId> female_image;
    std::optional<TemplatedText> name;
    std::optional<TemplatedText> age;
    std::optional<TemplatedText> profession;
    std::optional<ui::NodeId> go_to;  // "buttonGoto"
};

// One row per row of the home's table, in row order; the table keeps the
// rows of its dialog whatever the number of residents.
struct ResidencePage {
    std::vector<ResidenceRow> rows;
};

CitizenPage build_citizen_page(const ui::UiContext& ui, ui::NodeId node, ui::NodeId root);
void refresh_citizen_page(const CitizenPage& page, ui::UiContext& ui, const std::optional<CitizenInfo>& info);

NomadPage build_nomad_page(const ui::UiContext& ui, ui::NodeId node);
void refresh_nomad_page(const NomadPage& page, ui::UiContext& ui, const EntityPageData& data);

// The table "residenceTable" (else "residenceLongTable") below the page
// node; no rows when it is missing or no table.
ResidencePage build_residence_page(const ui::UiContext& ui, ui::NodeId node);
// Row by row, each control taken from the first of the row's cells that
// holds one of its name.
std::vector<ResidenceRow> collect_residence_rows(const ui::UiContext& ui,
                                                 const std::map<std::size_t, std::vector<ui::NodeId>>& cells);
void refresh_residence_page(const ResidencePage& page, ui::UiContext& ui, const EntityPageData& data);

inline void refresh_page(CitizenPage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    refresh_citizen_page(page, ui, data.citizen);
}
inline void refresh_page(NomadPage& page, ui::UiContext& ui, const formats::ResourceIndex&, const EntityPageData& data) {
    refresh_nomad_page(page, ui, data);
}
inline void refresh_page(ResidencePage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                         const EntityPageData& data) {
    refresh_residence_page(page, ui, data);
}

// "buttonAllow" itself: `StateMessage` 7; "buttonDeny" itself: 8.
std::optional<EntityWindowAction> page_event(const NomadPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);
// A row's "buttonGoto" or a node inside it: the window of that row's
// resident, while there is one.
std::optional<EntityWindowAction> page_event(const ResidencePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app
