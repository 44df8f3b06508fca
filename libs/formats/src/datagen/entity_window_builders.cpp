// The entity window's dialog, its slots' resources and the window
// descriptions of a citizen, a house and a work place.
#include "hm/formats/datagen/entity_window_builders.hpp"

#include <array>

#include "hm/core/crc32.hpp"
#include "hm/formats/datagen/building_page_builders.hpp"
#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/follow_builders.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace entity_window_parts {

// Start of the keys of the dialog's own elements: kBase + "root" is
// "Dialog\EntityWindow.rsc:root". The part after the colon is the node name by which the
// description slots find their place, so renaming an element also means changing the slots.
const std::string kBase = "Dialog\\EntityWindow.rsc:";

// Text from the window's own string table. Labels on buttons pass align 1 and check box names pass
// 2; the other texts keep 0.
TextPart window_text(std::string_view key, std::int32_t align = 0) {
    return table_text(kEntityWindowStringsKey, key, align);
}

ImagePart interface_sprite(std::string_view sprite, std::int32_t w, std::int32_t h) {
    return ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), w, h};
}

// A button's four faces, each an image of the interface sheet.
ButtonPart window_faces(std::vector<std::pair<std::string, Resource>>& out, const std::string& prefix,
                        std::int32_t w, std::int32_t h) {
    // The index in this array is the index in ButtonPart::faces, so the order normal, disabled,
    // hover, pressed must not change.
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart p;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        // Prefix "close" and i = 2 give "Dialog\EntityWindow.rsc:closeFace2". The prefix has to be
        // unique within the dialog, or two buttons would put different entries in out under the
        // same key.
        const std::string key = kBase + prefix + "Face" + std::to_string(i);
        out.emplace_back(key, element_of(ImageDescription{interface_sprite(kFaces[i], w, h)}, ui_common()));
        p.faces[i] = key;
    }
    return p;
}

// A button (or check box) with its faces and a text label.
ButtonPart labelled(std::vector<std::pair<std::string, Resource>>& out, const std::string& prefix,
                    std::string_view text, std::int32_t w, std::int32_t h) {
    // Adds the faces and the label to out but not the button itself: the returned part still has
    // to be wrapped in a button or check description and added by the caller under its own key.
    ButtonPart p = window_faces(out, prefix, w, h);
    const std::string label = kBase + prefix + "Label";
    ElementCommon c = ui_common();
    c.alignment = 4;  // centred on the faces
    out.emplace_back(label, element_of(TextDescription{window_text(text, 1)}, c));
    p.label = label;
    return p;
}

// A check box's faces with its name right of the tick, which stands at the
// box's left.
ButtonPart check_faces(std::vector<std::pair<std::string, Resource>>& out, const std::string& prefix,
                       std::string_view text, std::int32_t w) {
    // The faces get the full width w of the box at a fixed height of 14, so the name lies on the
    // faces and not beside them.
    ButtonPart p = window_faces(out, prefix, w, 14);
    const std::string label = kBase + prefix + "Label";
    ElementCommon right = ui_common();
    // Alignment 5 with a right margin of 3 puts the name at the right end, three units in from the
    // edge, which leaves the left end to the tick.
    right.alignment = 5;
    right.margin_right = 3;
    out.emplace_back(label, element_of(TextDescription{window_text(text, 2)}, right));
    p.label = label;
    return p;
}

Resource page_resource(const std::function<void(CrsBuilder&)>& body) { return make_page_resource(0, body); }

}  // namespace entity_window_parts

namespace entity_window_parts {

// A second table, apart from the window's own, because some keys occur in both with different
// texts: "upgrade" is "Upgrade" on the window's button but "To be upgraded" on the removal page.
const std::string kPagesTable = "Dialog\\StringTable.rsc:entityPages";

// Starts from a window text to take over its font and other settings, then points it at the pages'
// table. The string table must be replaced together with the key, or the key would be looked up in
// the window's table.
TextPart page_text(std::string_view key) {
    TextPart t = window_text("");
    t.string_table = kPagesTable;
    t.text_key = std::string(key);
    return t;
}

// A text element of the pages' string table, under its whole key.
std::string text_at(std::vector<std::pair<std::string, Resource>>& out, const std::string& element,
                    std::string_view key, std::int32_t w) {
    // Takes the whole key, not just a name under kBase, so that residents' texts can live in
    // another file. An empty text key is allowed and makes an element that names no entry of the
    // table.
    out.emplace_back(element, element_of(TextDescription{page_text(key)}, ui_common(w, 12)));
    return element;
}

std::string page_text_element(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                              std::string_view key, std::int32_t w = 0) {
    return text_at(out, kBase + name, key, w);
}

// A picture whose node takes the name after the key's colon.
std::string picture(std::vector<std::pair<std::string, Resource>>& out, const std::string& key,
                    std::string_view sprite, std::int32_t size) {
    // The size is used twice, for the image part and for the element around it, so a picture is
    // square.
    out.emplace_back(key,
                     element_of(ImageDescription{ImagePart{std::string(kEntityPicturesKey), std::string(sprite), size,
                                                           size}},
                                ui_common(size, size)));
    return key;
}

std::string page_button(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                        std::string_view key, std::int32_t w) {
    // Adds six entries to out: four faces, the label and the button itself. Unlike labelled, it
    // takes the text from the pages' table and registers the finished button, so the caller gets a
    // key and not a part.
    ButtonPart p = window_faces(out, name, w, 14);
    const std::string label = kBase + name + "Label";
    ElementCommon c = ui_common();
    c.alignment = 4;
    out.emplace_back(label, element_of(TextDescription{page_text(key)}, c));
    p.label = label;
    out.emplace_back(kBase + name, element_of(ButtonDescription{p}, ui_common(w, 14)));
    return kBase + name;
}

std::string row(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                std::vector<CrsReference> children, bool vertical = false, std::int32_t spacing = 4) {
    // Returning the key lets calls nest: the children are built as arguments before this line
    // runs, so they stand in out before their parent. With vertical set the row becomes a column.
    out.emplace_back(kBase + name, element_of(RibbonDescription{vertical, false, spacing, std::move(children)},
                                              ui_common()));
    return kBase + name;
}

std::string group(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                  std::vector<CrsReference> children) {
    // Same contract as row, with the children in a group instead of a ribbon; the portraits and
    // the rating icons use it to give several pictures one place.
    out.emplace_back(kBase + name, element_of(GroupDescription{std::move(children)}, ui_common()));
    return kBase + name;
}

// A bar of the interface sheet with a centred label of the pages' table.
std::string gauge(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                  std::string_view key) {
    ElementCommon c = ui_common();
    c.alignment = 4;
    out.emplace_back(kBase + name + "Label", element_of(TextDescription{page_text(key)}, c));
    ProgressDescription bar;
    bar.sheet = std::string(kInterfaceSheetKey);
    // Six positions of which four name a sprite. The empty strings hold their positions, so
    // removing them would move "BackMiddle" to another part of the bar.
    bar.sprites = {"BarStart", "BarMiddle", "BarEnd", "", "BackMiddle", ""};
    // The label is attached through the bar's fill, so it has to be registered under exactly this
    // key.
    bar.fill = kBase + name + "Label";
    out.emplace_back(kBase + name, element_of(bar, ui_common(150, 14)));
    return kBase + name;
}

// Five icons, each an empty picture with its "whole" and "half" over it;
// the hearts' and the stars' parts live in files of their own, as the page
// finds both by the same names.
std::string rating(std::vector<std::pair<std::string, Resource>>& out, const std::string& name,
                   const std::string& sprite) {
    // For sprite "Heart" this gives "Dialog\EntityHearts.rsc:", with the pictures empty, whole and
    // half below it. For "Star" the file differs but the three node names are the same.
    const std::string file = "Dialog\\Entity" + sprite + "s.rsc:";
    const std::string icon = group(out, name + "Icon",
                                   {picture(out, file + "empty", sprite + "Empty", kRatingSize),
                                    picture(out, file + "whole", sprite + "Whole", kRatingSize),
                                    picture(out, file + "half", sprite + "Half", kRatingSize)});
    // The parentheses choose the count-and-value constructor: kRatingIcons copies of one key. The
    // icon is registered once and referred to several times.
    return row(out, name, std::vector<CrsReference>(kRatingIcons, icon), false, 2);
}

}  // namespace entity_window_parts

// Builds the contents of the pages, not the slots that hold them. Each page is assembled from the
// leaves up, and the outermost call drops its returned key because the element is already in out
// under kBase and its name. The string tables and the picture sheet used by the pages follow at
// the end.
std::vector<std::pair<std::string, Resource>> entity_page_resources() {
    using namespace entity_window_parts;
    std::vector<std::pair<std::string, Resource>> out;
    // The citizen: portrait and name, then the facts, the hearts and stars,
    // and the buttons to the work place and home.
    const std::string portrait = group(out, "portrait",
                                       {picture(out, kBase + "imageMale", "PortraitMale", kPortraitSize),
                                        picture(out, kBase + "imageFemale", "PortraitFemale", kPortraitSize)});
    // Numbers have no helper of their own, so the element is added by hand and the age row below
    // refers to it by the same key.
    out.emplace_back(kBase + "numberAge", element_of(NumberDescription{std::string(kTestFontKey), 0, 0, 0, false},
                                                     ui_common(24, 12)));
    // The entry behind "citizenName" is just "@0", so the text consists entirely of its first
    // argument.
    const std::string name_text = page_text_element(out, "textName", "citizenName", 110);
    // The text key is empty: this text, like the clothing, tool and action texts below, names no
    // entry of the pages' table.
    const std::string profession_text = page_text_element(out, "textProfession", "", 110);
    // A column with spacing 2 whose six children are the name, age, profession, education,
    // clothing with tool, and action. The education row holds both the "educated" and the
    // "uneducated" text as separate nodes.
    const std::string facts =
        row(out, "citizenFacts",
            {name_text, row(out, "ageRow", {page_text_element(out, "ageLabel", "age"), kBase + "numberAge"}),
             profession_text,
             row(out, "educationRow", {page_text_element(out, "textEducatedYes", "educated"),
                                       page_text_element(out, "textEducatedNo", "uneducated")}),
             row(out, "clothingRow",
                 {page_text_element(out, "textClothing", "", 70), page_text_element(out, "textTool", "", 70)}),
             page_text_element(out, "textAction", "", 110)},
            true, 2);
    // The caption is 50 wide here and in the happiness row, so the hearts and the stars start at
    // the same distance from the left.
    const std::string health = row(out, "healthRow", {page_text_element(out, "healthLabel", "health", 50),
                                                      rating(out, "groupHearts", "Heart")});
    const std::string happiness = row(out, "happinessRow", {page_text_element(out, "happinessLabel", "happiness", 50),
                                                            rating(out, "groupStars", "Star")});
    const std::string buttons = row(out, "citizenButtons", {page_button(out, "buttonProfession", "work", 50),
                                                            page_button(out, "buttonHome", "home", 50)});
    // The root of the citizen's page: portrait and facts side by side on top, then health,
    // happiness and buttons below one another.
    row(out, "citizenPage", {row(out, "citizenTop", {portrait, facts}), health, happiness, buttons}, true, 4);

    // A home's residents, a row each, with small portraits of their own.
    const std::string small = "Dialog\\EntityResidents.rsc:";
    // The residents' pictures need the node names imageMale and imageFemale, which the citizen's
    // portrait already uses under kBase. Keeping them in a file of their own gives the same names
    // without repeating a key.
    const std::string resident_portrait =
        group(out, "residentPortrait", {picture(out, small + "imageMale", "PortraitMale", kResidentPortraitSize),
                                        picture(out, small + "imageFemale", "PortraitFemale", kResidentPortraitSize)});
    // Built once and used as the template of the table's cells. Its column widths, 60, 40 and 60,
    // are repeated in the caption row below, where the first caption is 16 + 4 + 60 = 80 wide to
    // span portrait, gap and name; change both together.
    const std::string resident =
        row(out, "residentRow",
            {resident_portrait, text_at(out, small + "textName", "residentName", 60),
             page_text_element(out, "textAge", "residentAge", 40), text_at(out, small + "textProfession", "", 60),
             page_button(out, "buttonGoto", "goto", 20)});
    // The captions stand over the columns, so that an empty row reads empty.
    const std::string residents_head =
        row(out, "residentsHead",
            {page_text_element(out, "residentsNameHead", "residentsName", 16 + 4 + 60),
             page_text_element(out, "residentsAgeHead", "residentsAge", 40),
             page_text_element(out, "residentsWorkHead", "residentsWork", 60)});
    // A single column with one resident per row, kResidenceRows rows in all. Only one cell
    // template is given, so it has to serve every row.
    TableDescription table;
    table.columns = 1;
    table.rows = static_cast<std::int32_t>(kResidenceRows);
    table.spacing = 2;
    table.cells = {TableCellTemplate{-1, -1, resident}};
    out.emplace_back(kBase + "residenceTable", element_of(table, ui_common()));
    // The captions stay outside the table, as a row of their own above it, and thus do not count
    // towards kResidenceRows.
    row(out, "residencePage", {residents_head, kBase + "residenceTable"}, true);

    // Waiting nomads.
    row(out, "nomadPage",
        {page_text_element(out, "textNone", "nomadsNone", 150), page_text_element(out, "textNomad", "nomads", 150),
         row(out, "nomadButtons",
             {page_button(out, "buttonAllow", "allow", 50), page_button(out, "buttonDeny", "deny", 50)})},
        true);

    // A work place.
    out.emplace_back(kBase + "workPlaceCount",
                     element_of(LabelDescription{page_text("workers"), std::string(kEntityPicturesKey), "", 0, 1, 0, 4,
                                                 kProfessionIconSize, kProfessionIconSize},
                                ui_common(80, 16)));
    // The first row is about this work place, the second about the job in the whole town. Both
    // have a minus and a plus button with the same texts, so the element names are what tells the
    // two pairs apart.
    row(out, "workPlacePage",
        {row(out, "workerRow", {kBase + "workPlaceCount", page_button(out, "workerCountDown", "minus", 16),
                                page_button(out, "workerCountUp", "plus", 16),
                                page_button(out, "workPlaceButton", "next", 40)}),
         row(out, "jobRow", {page_text_element(out, "maxCount", "inTown", 80), page_button(out, "jobCountDown", "minus", 16),
                             page_button(out, "jobCountUp", "plus", 16)})},
        true);

    // The gauges.
    gauge(out, "storageGauge", "storageFull");
    // This gauge and its neighbours are pages by themselves, with no row around them; the removal
    // page uses the same helper for bars inside a column.
    gauge(out, "attendanceGauge", "attendance");
    gauge(out, "cemeteryGauge", "graves");

    // Removal.
    row(out, "removalPage",
        {page_text_element(out, "textRemove", "remove", 150), page_text_element(out, "textUpgrade", "upgrade", 150),
         page_text_element(out, "textDamage", "damage", 150), page_text_element(out, "textFixing", "fixing", 150),
         gauge(out, "progressRemove", "emptied"), gauge(out, "progressDestruct", "takenDown"),
         row(out, "removalButtons",
             {page_button(out, "buttonReclaim", "reclaim", 50), page_button(out, "buttonRebuild", "rebuild", 50),
              page_button(out, "buttonDestroy", "destroy", 50)})},
        true);

    // A key passed to page_text_element, page_button, text_at or gauge above needs an entry here,
    // apart from the empty key. @0 and @1 mark the places of arguments; "workers" with 2 and 5
    // would read "2 of 5".
    out.emplace_back(kPagesTable, make_string_table({{"citizenName", "@0"},
                                                     {"age", "Age"},
                                                     {"educated", "Educated"},
                                                     {"uneducated", "Not educated"},
                                                     {"health", "Health"},
                                                     {"happiness", "Mood"},
                                                     {"work", "Work"},
                                                     {"home", "Home"},
                                                     {"residentName", "@0"},
                                                     {"residentAge", "@0"},
                                                     {"residentsName", "Resident"},
                                                     {"residentsAge", "Age"},
                                                     {"residentsWork", "Occupation"},
                                                     {"goto", ">"},
                                                     {"nomadsNone", "No nomads are waiting."},
                                                     {"nomads", "@0 nomads wish to join @1."},
                                                     {"allow", "Allow"},
                                                     {"deny", "Deny"},
                                                     {"workers", "@0 of @1"},
                                                     {"minus", "-"},
                                                     {"plus", "+"},
                                                     {"next", "Next"},
                                                     {"inTown", "@0 in town"},
                                                     {"storageFull", "@0% full"},
                                                     {"attendance", "@0 of @1 pupils"},
                                                     {"graves", "@0 of @1 graves"},
                                                     {"remove", "To be taken down"},
                                                     {"upgrade", "To be upgraded"},
                                                     {"damage", "In ruins"},
                                                     {"fixing", "Under repair"},
                                                     {"emptied", "@0% still stored"},
                                                     {"takenDown", "@0% taken down"},
                                                     {"reclaim", "Keep"},
                                                     {"rebuild", "Rebuild"},
                                                     {"destroy", "Clear"}}));
    // Clothing and tools have a table each because both use the key "none", once for "No clothes"
    // and once for "No tool".
    out.emplace_back(std::string(kClothingTableKey),
                     make_string_table({{"none", "No clothes"}, {"clothes", "Clothes"}, {"coat", "Warm coat"}}));
    out.emplace_back(std::string(kToolTypeTableKey),
                     make_string_table({{"none", "No tool"}, {"iron", "Iron tool"}, {"steel", "Steel tool"}}));
    out.emplace_back(std::string(kCitizenActionsKey), make_string_table(citizen_action_texts()));

    SpriteSheet pictures;
    pictures.text_1 = "EntityPictures";
    // The position in this list decides both the size and the place of a sprite in the loop below.
    // The profession icons must therefore come after the page pictures.
    std::vector<std::string> names(kEntityPictureNames.begin(), kEntityPictureNames.end());
    names.insert(names.end(), kProfessionIconNames.begin(), kProfessionIconNames.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Sprite sprite;
        sprite.name = names[i];
        // The first two names count as portraits, the rest of kEntityPictureNames as rating
        // pictures and everything behind as profession icons. A new page picture put among the
        // first two would get the wrong size.
        sprite.width = sprite.height = i < 2 ? kPortraitSize : i < kEntityPictureNames.size() ? kRatingSize
                                                                                              : kProfessionIconSize;
        // The sheet is a grid of four by four cells filled row by row. Index 6 gives left 2/4 =
        // 0.5 and top 1/4 = 0.25, hence right 0.75 and bottom 0.5.
        sprite.left = static_cast<float>(i % 4) / 4.0f;
        // The integer division gives the row and is intended. The grid has room for 16 names;
        // index 16 would start at top 1.0, beyond the sheet.
        sprite.top = static_cast<float>(i / 4) / 4.0f;
        sprite.right = sprite.left + 0.25f;
        sprite.bottom = sprite.top + 0.25f;
        pictures.sprites.push_back(sprite);
    }
    // At 128 by 128 a grid cell covers 32 by 32 of the sheet, independent of the width and height
    // set on the sprite.
    pictures.width = pictures.height = 128;
    out.emplace_back(std::string(kEntityPicturesKey), make_sprite_sheet(pictures));
    return out;
}

// The checksum of the name with a zero byte after each character, which for ASCII is its UTF-16
// little-endian form: "Co" becomes 43 00 6F 00. Leaving out the zeros would give a different
// number. Characters beyond ASCII are not decoded, each byte is just widened.
std::uint32_t component_kind(std::string_view name) {
    std::vector<std::uint8_t> bytes;
    for (const char c : name) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return core::crc32(std::span<const std::uint8_t>(bytes));
}

// Builds the window's dialog, which is the same for every entity, and everything its slots can
// show. Elements refer to one another by key, so a misspelt key is not caught by the compiler.
// Some elements below belong to no parent here; entity_window_descriptions names them in slots.
std::vector<std::pair<std::string, Resource>> entity_window_resources() {
    using namespace entity_window_parts;
    std::vector<std::pair<std::string, Resource>> out;
    out.emplace_back(kBase + "frame",
                     element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR",
                                                   "BorderBL", "BorderB", "BorderBR"}},
                                ui_common()));
    out.emplace_back(kBase + "labelTitle", element_of(TextDescription{window_text("")}, ui_common(150, 12)));
    out.emplace_back(kBase + "tick", element_of(ImageDescription{interface_sprite("Tick", 12, 12)}, ui_common()));
    // check_faces adds its own entries to out while the arguments are still being evaluated, so
    // the faces and the label come before the check box. This works because the new entry is only
    // inserted after that.
    out.emplace_back(kBase + "checkPin",
                     element_of(CheckDescription{check_faces(out, "pin", "pin", 36), kBase + "tick"}, ui_common(36, 14)));
    out.emplace_back(kBase + "buttonClose",
                     element_of(ButtonDescription{labelled(out, "close", "close", 14, 14)}, ui_common(14, 14)));
    // The title bar is a horizontal ribbon: title, pin and close button in that order.
    out.emplace_back(kBase + "borderTitle", element_of(RibbonDescription{false, false, 4,
                                                                    {kBase + "labelTitle", kBase + "checkPin",
                                                                     kBase + "buttonClose"}},
                                                  ui_common()));
    std::vector<CrsReference> icons;
    // The icons start out with the same sprite but are separate elements, icon0 upwards, so that
    // each can show something of its own. The keys are collected in order for the ribbon below.
    for (std::size_t i = 0; i < kEntityWindowIcons; ++i) {
        const std::string key = kBase + "icon" + std::to_string(i);
        out.emplace_back(key, element_of(ImageDescription{interface_sprite("EventIcon0", 12, 12)}, ui_common()));
        icons.emplace_back(key);
    }
    out.emplace_back(kBase + "icons", element_of(RibbonDescription{false, false, 2, icons}, ui_common(0, 12)));
    // The tab bar is empty here. The tabs slot in entity_window_descriptions names this node
    // together with the label and the element for a tab.
    out.emplace_back(kBase + "tabs", element_of(TabDescription{}, ui_common(150, 14)));
    // The label and the info text after it have no parent in the dialog; the tabs slot brings the
    // two together.
    out.emplace_back(std::string(kTabInfoLabelElement),
                     element_of(ButtonDescription{labelled(out, "tabInfoButton", "info", 40, 14)}, ui_common(40, 14)));
    out.emplace_back(std::string(kTabInfoElement), element_of(TextDescription{window_text("about")}, ui_common(150, 12)));
    // Goes into controlSlot through the control slot of the work place window, and shares the tick
    // picture with the pin.
    out.emplace_back(std::string(kControlElement),
                     element_of(CheckDescription{check_faces(out, "control", "working", 70), kBase + "tick"},
                                ui_common(70, 14)));
    // The page puts the target's icon on the element's first child: a picture
    // of its own beside the button, so that it covers no label.
    out.emplace_back(kBase + "upgradeIcon",
                     element_of(ImageDescription{interface_sprite("Icon", 14, 14)}, ui_common(14, 14)));
    // Only the button is given the "upgrade" prefix, so its faces and label cannot clash with the
    // keys upgradeIcon and upgradeButton.
    out.emplace_back(kBase + "upgradeButton",
                     element_of(ButtonDescription{labelled(out, "upgrade", "upgrade", 60, 14)}, ui_common(60, 14)));
    out.emplace_back(std::string(kUpgradeElement),
                     element_of(RibbonDescription{false, false, 4, {kBase + "upgradeIcon", kBase + "upgradeButton"}},
                                ui_common()));
    // Following a citizen and centring the camera on it (its page has the
    // home and work place buttons); a building's name.
    std::vector<CrsReference> citizen_buttons;
    // The name serves as both the element's key and the prefix of its parts. buttonFollow and
    // buttonFollowLabel stay distinct because the parts add a suffix.
    for (const auto& [name, text] : {std::pair{"buttonFollow", "follow"}, std::pair{"buttonCenter", "centre"}}) {
        const std::string key = kBase + name;
        out.emplace_back(key, element_of(ButtonDescription{labelled(out, name, text, 36, 14)}, ui_common(36, 14)));
        citizen_buttons.emplace_back(key);
    }
    out.emplace_back(std::string(kCitizenButtonsElement),
                     element_of(RibbonDescription{false, false, 2, citizen_buttons}, ui_common()));
    EditDescription name_edit;
    name_edit.font = std::string(kTestFontKey);
    name_edit.max_length = kNameEditLength;
    out.emplace_back(std::string(kNameEditElement), element_of(name_edit, ui_common(150, 12)));
    // This group and the next are placeholders without children. Slots refer to them by node name,
    // and a window without a matching slot leaves them empty.
    out.emplace_back(kBase + "controlSlot", element_of(GroupDescription{}, ui_common()));
    out.emplace_back(kBase + "upgradeSlot", element_of(GroupDescription{}, ui_common()));
    out.emplace_back(kBase + "pageSlot", element_of(RibbonDescription{true, false, 4, {}}, ui_common()));
    // page0 stacks the three places vertically, so whatever fills the page comes first, then the
    // control, then the upgrade row, whatever the order of the slots.
    out.emplace_back(kBase + "page0", element_of(RibbonDescription{true, false, 4,
                                                                   {kBase + "pageSlot", kBase + "controlSlot",
                                                                    kBase + "upgradeSlot"}},
                                                 ui_common()));
    std::vector<CrsReference> pages{kBase + "page0"};
    // page1 to page4 are empty columns, five pages in all with page0. The construction slot refers
    // to page2 and the removal slot to page3 by name, so the numbering must not shift.
    for (int i = 1; i < 5; ++i) {
        const std::string key = kBase + "page" + std::to_string(i);
        out.emplace_back(key, element_of(RibbonDescription{true, false, 4, {}}, ui_common()));
        pages.emplace_back(key);
    }
    out.emplace_back(kBase + "pages", element_of(PageDescription{pages, 0}, ui_common()));
    ElementCommon column = ui_common();
    column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 6;
    // The window's content from top to bottom: title bar, icons, tabs, pages. The margin of 6 on
    // all four sides keeps it clear of the frame.
    out.emplace_back(kBase + "column", element_of(RibbonDescription{true, false, 4,
                                                                    {kBase + "borderTitle", kBase + "icons",
                                                                     kBase + "tabs", kBase + "pages"}},
                                                  column));
    ElementCommon root = ui_common();
    // The frame is the root's background and not one of its children, so the column is the only
    // child.
    root.background = kBase + "frame";
    out.emplace_back(kBase + "root", element_of(GroupDescription{{kBase + "column"}}, root));
    Dialog d;
    d.root = kBase + "root";
    out.emplace_back(std::string(kEntityWindowDialogKey), make_dialog(d));
    // Besides the texts of the dialog's own buttons the table holds window titles such as
    // "workPlace", which the title lambda in entity_window_descriptions looks up here. A title
    // given in a PagedWindow needs an entry too.
    out.emplace_back(std::string(kEntityWindowStringsKey),
                     make_string_table({{"pin", "Pin"},
                                        {"close", "X"},
                                        {"info", "Info"},
                                        {"about", "A place of the town"},
                                        {"working", "Working"},
                                        {"upgrade", "Upgrade"},
                                        {"workPlace", "Woodcutter's hut"},
                                        {"townHall", "Town hall"},
                                        {"shed", "Shed"},
                                        {"storehouse", "Storehouse"},
                                        {"foragersHut", "Forager's hut"},
                                        {"school", "School"},
                                        {"cemetery", "Cemetery"},
                                        {"home", "Home"},
                                        {"work", "Work"},
                                        {"follow", "Follow"},
                                        {"centre", "Centre"}}));
    // The function returns by value and the loop keeps that temporary alive, so its entries can be
    // moved out instead of copied.
    for (auto& page : entity_page_resources()) out.push_back(std::move(page));
    for (auto& page : building_page_resources()) out.push_back(std::move(page));
    out.emplace_back(std::string(kIconsAlwaysKey), page_resource([](CrsBuilder& b) { b.boolean(true); }));
    // The control's resource names the component by the checksum of its name, so the string must
    // match the component's name exactly.
    const std::uint32_t production = component_kind("ConsumeProduceComponent");
    out.emplace_back(std::string(kProductionControlKey),
                     page_resource([production](CrsBuilder& b) { b.u32(0).u32(production); }));
    return out;
}

// Ties the shared dialog to the entity templates: each window gets a resource under its template's
// key plus ":ui" that lists which element or page fills which node. The templates' paths come from
// the caller. The elements named here are made by entity_window_resources, so both results have to
// end up in the same package.
std::vector<std::pair<std::string, Resource>> entity_window_descriptions(const EntityWindowTemplates& templates) {
    using namespace entity_window_parts;
    std::vector<std::pair<std::string, Resource>> out;
    const std::string dialog(kEntityWindowDialogKey);
    // The fields of a slot are page id, element, resource, tab label and node. The icons have a
    // resource but no element, since their ribbon is already in the dialog; the tabs have an
    // element and a label but no resource.
    const UIDescriptionSlot icons{kStatusIconPageId, std::nullopt, std::string(kIconsAlwaysKey), std::nullopt, "icons"};
    const UIDescriptionSlot tabs{0, std::string(kTabInfoElement), std::nullopt, std::string(kTabInfoLabelElement),
                                 "tabs"};
    // A slot with just an element, which by default goes to the pageSlot node of page0. Pass
    // another node to fill a different page.
    const auto page_slot = [](std::uint32_t id, std::string_view element, std::string node = "pageSlot") {
        return UIDescriptionSlot{id, std::string(element), std::nullopt, std::nullopt, std::move(node)};
    };
    // The removal page fills the dialog's page 3, which a building shows
    // while it is taken down.
    const UIDescriptionSlot removal = page_slot(kRemovalPageId, kRemovalPageElement, "page3");
    // The construction page fills page 2, which a site shows.
    const UIDescriptionSlot site = page_slot(kConstructionPageId, kSitePageElement, "page2");
    // controlSlot is used for something else in each window: the follow and centre buttons for a
    // citizen, the name field for a house, the working check box for a work place. No window built
    // here puts two slots on it.
    const UIDescriptionSlot citizen_buttons{0, std::string(kCitizenButtonsElement), std::nullopt, std::nullopt,
                                            "controlSlot"};
    out.emplace_back(templates.citizen + ":ui",
                     make_ui_description(UIDescription{
                         dialog, 0, {icons, page_slot(kCitizenPageId, kCitizenPageElement), citizen_buttons}, 0}));
    const UIDescriptionSlot name_edit{0, std::string(kNameEditElement), std::nullopt, std::nullopt, "controlSlot"};
    // The slot's resource, kHouseUpgradeKey, is added at the end of this function, once the
    // upgrade target is known.
    const UIDescriptionSlot upgrade{kUpgradePageId, std::string(kUpgradeElement), std::string(kHouseUpgradeKey),
                                    std::nullopt, "upgradeSlot"};
    // Removal and construction are listed beside the residence page but fill page3 and page2, so
    // they do not take up room on page0.
    out.emplace_back(templates.house + ":ui",
                     make_ui_description(UIDescription{
                         dialog,
                         0,
                         {icons, tabs, page_slot(kResidencePageId, kResidencePageElement), name_edit, upgrade, removal,
                          site},
                         128}));
    // The resource behind kProductionControlKey comes from entity_window_resources, not from this
    // function.
    const UIDescriptionSlot control{kControlPageId, std::string(kControlElement), std::string(kProductionControlKey),
                                    std::nullopt, "controlSlot"};
    const UIDescriptionSlot work = page_slot(kWorkPlacePageId, kWorkPlacePageElement);
    out.emplace_back(templates.work_place + ":ui",
                     make_ui_description(UIDescription{dialog, 0, {icons, tabs, work, control, removal, site}, 0}));
    // Makes the toolbar description that carries a window's title. The argument is a key of the
    // window's string table, not the text itself.
    const auto title = [](std::string key) {
        ToolbarDescription toolbar;
        toolbar.sheet = std::string(kInterfaceSheetKey);
        toolbar.sprite = "Icon";
        toolbar.string_table = std::string(kEntityWindowStringsKey);
        toolbar.title = std::move(key);
        toolbar.limit = -1;
        return make_toolbar_description(toolbar);
    };
    // Only the work place and the plain windows get a toolbar here; the citizen and the house get
    // none from this function.
    out.emplace_back(templates.work_place + ":toolbar", title("workPlace"));
    for (const PagedWindow& w : templates.plain) {
        // A fresh list for each window, starting with the icons and tabs that all of them share.
        // The pages are added in the order given, and a page listed twice gets two slots.
        std::vector<UIDescriptionSlot> slots{icons, tabs};
        // The switch is the loop's whole body, so each break ends the switch and the loop goes on.
        // There is no default: a new EntityPage value without a case would add no slot.
        for (const EntityPage page : w.pages) switch (page) {
                case EntityPage::WorkPlace: slots.push_back(work); break;
                case EntityPage::StorageGauge:
                    slots.push_back(page_slot(kStorageCapacityPageId, kStorageGaugeElement));
                    break;
                case EntityPage::AttendanceGauge:
                    slots.push_back(page_slot(kAttendancePageId, kAttendanceGaugeElement));
                    break;
                case EntityPage::CemeteryGauge: slots.push_back(page_slot(kCemeteryPageId, kCemeteryGaugeElement)); break;
                case EntityPage::Nomads: slots.push_back(page_slot(kNomadPageId, kNomadPageElement)); break;
                // Reuses the slot made above, which fills page3; Construction likewise goes to
                // page2. The other pages share pageSlot on page0.
                case EntityPage::Removal: slots.push_back(removal); break;
                case EntityPage::Production: slots.push_back(page_slot(kProductionPageId, kProductionPageElement)); break;
                case EntityPage::Workshop: slots.push_back(page_slot(kConsumeProducePageId, kWorkshopPageElement)); break;
                case EntityPage::Storage: slots.push_back(page_slot(kStoragePageId, kStoragePageElement)); break;
                case EntityPage::Construction: slots.push_back(site); break;
            }
        out.emplace_back(w.path + ":ui", make_ui_description(UIDescription{dialog, 0, std::move(slots), 0}));
        // An empty title means that no toolbar entry is added for this window.
        if (!w.title.empty()) out.emplace_back(w.path + ":toolbar", title(w.title));
    }
    // The upgrade refers to the target template's ":resource" entry, so the caller has to give the
    // path without that suffix.
    const std::string target = templates.upgrade_target + ":resource";
    out.emplace_back(std::string(kHouseUpgradeKey), page_resource([target](CrsBuilder& b) { b.ref(target); }));
    return out;
}

// Adds the dialog's resources first, then the descriptions that refer to them, and returns the
// builder so that calls can be chained.
UiPackageBuilder& add_entity_windows(UiPackageBuilder& b, const EntityWindowTemplates& templates) {
    for (auto& [key, bytes] : entity_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : entity_window_descriptions(templates)) b.add(key, std::move(bytes));
    return b;
}

// The same two groups in the same order as add_entity_windows, put into a resource set. A new
// group of resources has to be added to both functions, or the package and the set will differ.
void put_entity_windows(ResourceSet& set, const EntityWindowTemplates& templates) {
    for (auto& [key, bytes] : entity_window_resources()) set.put(key, std::move(bytes));
    for (auto& [key, bytes] : entity_window_descriptions(templates)) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
