// The options dialog, its two key prompts and the string tables they read.
#include "hm/formats/datagen/options_builders.hpp"

#include <array>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only, named apart from those of the other writers
// that share its translation unit in a unity build.
namespace options_parts {

using Out = ElementList;

// Builds the options dialog, its two key prompts and their string tables as one flat list of keys
// and resources. Each small helper appends its elements to the list, and most return the key of
// the outermost one, which the caller passes on as a child reference. Parents therefore hold keys,
// not objects, and nothing here checks that a key was really added. Controls come first, then the
// pages that line them up, the tabs over the pages, and a bordered panel round the whole. Captions
// are keys too, looked up in a table appended near the end.
const std::string kBase = "Dialog/Options.rsc:";
// The prompts' own buttons and texts: a node takes its element's object
// name, so they live under a file of their own beside the dialog's.
const std::string kPromptBase = "Dialog/OptionsPrompt.rsc:";

// The values count through a grid of three by three, row by row: the middle row starts at 3, and
// its middle column is 4.
constexpr std::uint32_t kTopLeft = 0;
constexpr std::uint32_t kMiddleLeft = 3;
constexpr std::uint32_t kCentre = 4;
constexpr std::int32_t kRowHeight = 16;
// A settings row is this caption, a gap of 8 and a control of up to 170, so 308 wide. With the
// page's margin it has to fit the tab area of 380.
constexpr std::int32_t kCaptionWidth = 130;
constexpr std::int32_t kControlWidth = 170;
constexpr std::int32_t kKeyWidth = 96;

// Takes a key of the options string table, not the words to show. A new caption therefore also
// needs an entry in caption_texts.
TextPart caption(std::string_view key, std::int32_t align = 0) {
    return table_text(kOptionsStringsKey, key, align);
}

std::string text(Out& out, const std::string& key, std::string_view text_key, std::int32_t w = 0,
                 std::uint32_t align = kMiddleLeft) {
    // A text with a key gets a height of 12. An empty key gives height 0, leaving no fixed height
    // for text that is not known here, as with the cells of the key list.
    return text_element(out, key, caption(text_key), aligned_common(align, w, text_key.empty() ? 0 : 12));
}

// The interface sheet's four faces at one size, shared by the buttons of
// that size.
ButtonPart faces(Out& out, const std::string& base, std::int32_t w, std::int32_t h) {
    // The key is made of base, size and face number only, such as face80x18_0, so buttons of one
    // size under one base name the same four elements. A different look at the same size would
    // need another base.
    const auto key_of = [&](std::size_t i) { return fmt::format("{}face{}x{}_{}", base, w, h, i); };
    return face_elements(out, key_of, w, h, aligned_common(kCentre));
}

// Appends the faces, then a label under the button's name with Label added, then the button
// itself. The name identifies the control while text_key picks its caption, so the same name can
// read differently elsewhere: buttonOk shows OK in the dialog and Unbind in a prompt.
std::string button(Out& out, const std::string& base, const std::string& name, std::string_view text_key,
                   std::int32_t w = 80) {
    ButtonPart part = faces(out, base, w, 18);
    part.label = text(out, base + name + "Label", text_key, 0, kCentre);
    out.emplace_back(base + name, element_of(ButtonDescription{part}, aligned_common(kCentre, w, 18)));
    return base + name;
}

// The align value places the ribbon within its parent. It does not align the children inside the
// ribbon.
std::string ribbon(Out& out, const std::string& key, bool vertical, std::vector<CrsReference> children,
                   std::int32_t spacing = 4, std::uint32_t align = kMiddleLeft) {
    return ribbon_element(out, key, vertical, std::move(children), spacing, aligned_common(align));
}

// A caption and its control side by side.
std::string row(Out& out, const std::string& control, std::string_view caption_key) {
    // Adds only the caption and the ribbon. The control is referred to by name, so combo, check or
    // slider must be called with the same name: comboFilter gets comboFilterCaption and
    // comboFilterRow beside it.
    const std::string label = text(out, kBase + control + "Caption", caption_key, kCaptionWidth);
    return ribbon(out, kBase + control + "Row", false, {label, kBase + control}, 8);
}

// With a table key in items, the choices come from that string table. With nullopt the description
// names no table, and the choices have to be supplied by whoever runs the dialog.
void combo(Out& out, const std::string& name, std::optional<std::string> items) {
    ComboDescription c;
    c.button = faces(out, kBase, kControlWidth, kRowHeight);
    TextPart t;
    // The label has no caption key, as it shows the current choice. Its font is therefore set here
    // and not through table_text.
    t.font = std::string(kTestFontKey);
    t.text_align = 1;
    t.max_width = kControlWidth - 8;  // a long adapter name ends in "..."
    out.emplace_back(kBase + name + "Text", element_of(TextDescription{t}, aligned_common(kCentre)));
    c.button.label = kBase + name + "Text";
    c.item_table = std::move(items);
    out.emplace_back(kBase + name, element_of(c, aligned_common(kMiddleLeft, kControlWidth, kRowHeight)));
}

// Each check box refers to the one shared tick image, which options_dialog_resources adds before
// the boxes.
void check(Out& out, const std::string& name) {
    ButtonPart part = faces(out, kBase, 14, 14);
    out.emplace_back(kBase + name, element_of(CheckDescription{part, kBase + "tick"}, aligned_common(kMiddleLeft, 14, 14)));
}

void slider(Out& out, const std::string& name, float minimum, float maximum) {
    SliderDescription s;
    // Made directly and not through text(), which would give an empty caption a height of 0. Here
    // the label gets a fixed 24 by 12 for the number. It is reached through the slider's
    // value_label, so it is not a child of the row.
    out.emplace_back(kBase + name + "Value", element_of(TextDescription{caption("")}, aligned_common(kMiddleLeft, 24, 12)));
    s.value_label = kBase + name + "Value";
    s.sheet = std::string(kInterfaceSheetKey);
    // The slots are told apart by position: left end, track, right end, thumb, and thumb under the
    // pointer.
    s.sprites = {"SliderLeft", "SliderTrack", "SliderRight", "SliderThumb", "SliderThumbHover"};
    s.minimum = minimum;
    s.maximum = maximum;
    s.margin = 2;
    out.emplace_back(kBase + name, element_of(s, aligned_common(kMiddleLeft, kControlWidth, kRowHeight)));
}

// Stacks one row for each pair of control and caption key, in the order given. The ribbon is built
// here and not with ribbon(), because the page needs margins of its own. An unknown control name
// goes unnoticed and leaves a row with a dangling reference.
std::string page(Out& out, const std::string& name, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<CrsReference> children;
    for (const auto& [control, caption_key] : rows) children.emplace_back(row(out, control, caption_key));
    ElementCommon c = aligned_common(kTopLeft);
    c.margin_left = c.margin_top = 6;
    out.emplace_back(kBase + name, element_of(RibbonDescription{true, false, 4, children}, c));
    return kBase + name;
}

// The key list: the action's name, then a button per key slot, in a
// scrolled container.
std::string key_page(Out& out) {
    // This text and the button below are patterns for table cells, not single visible elements.
    // Both have empty captions because one pattern serves many rows.
    text(out, kBase + "textInputName", "", kCaptionWidth);
    ButtonPart key = faces(out, kBase, kKeyWidth, kRowHeight);
    key.label = text(out, kBase + "textInputKey", "", 0, kCentre);
    out.emplace_back(kBase + "buttonInputKey", element_of(ButtonDescription{key}, aligned_common(kCentre, kKeyWidth, kRowHeight)));
    TableDescription table;
    table.columns = 3;
    table.rows = kOptionsKeyRows;
    table.spacing = 2;
    // The columns are the action's name and two key slots. Both slots use the same button pattern,
    // so they cannot look different without a second element.
    table.cells = {TableCellTemplate{0, -1, kBase + "textInputName"}, TableCellTemplate{1, -1, kBase + "buttonInputKey"},
                   TableCellTemplate{2, -1, kBase + "buttonInputKey"}};
    out.emplace_back(kBase + "inputList", element_of(table, aligned_common(kMiddleLeft)));
    ScrollDescription bar;
    bar.sheet = std::string(kInterfaceSheetKey);
    // Nine slots filled from six sprites: the three thumb pieces appear twice, so both thumb
    // states look the same.
    bar.sprites = {"ScrollStart", "ScrollMiddle", "ScrollEnd", "ThumbStart", "ThumbMiddle",
                   "ThumbEnd",    "ThumbStart",   "ThumbMiddle", "ThumbEnd"};
    bar.vertical = true;
    out.emplace_back(kBase + "inputScroll", element_of(bar, aligned_common(kMiddleLeft)));
    ContainerDescription box;
    // Comes to 130 + 2 * 96 + 24 = 346. The last 24 cover the two column gaps of 2 and the bar gap
    // of 4, with 16 left for the scroll bar. The height is fixed, so a longer list scrolls instead
    // of growing the dialog.
    box.fixed_width = kCaptionWidth + 2 * kKeyWidth + 24;
    box.fixed_height = 230;
    box.bar_gap = 4;
    box.vertical_bar = kBase + "inputScroll";
    box.content = kBase + "inputList";
    // The same margins as in page(), so the key list starts at the same corner as the other tabs'
    // contents.
    ElementCommon c = aligned_common(kTopLeft);
    c.margin_left = c.margin_top = 6;
    out.emplace_back(kBase + "inputBox", element_of(box, c));
    return kBase + "inputBox";
}

// A panel of the interface sheet's border around one child, in the middle
// of the screen.
// A prompt's text over its buttons, clear of the panel's edge.
void padded_column(Out& out, const std::string& key, std::vector<CrsReference> children) {
    // The margin of 10 on all four sides is what keeps the contents off the border, since the root
    // group in panel_dialog sets its own margins to 0.
    ElementCommon c = aligned_common(kCentre);
    c.margin_left = c.margin_right = c.margin_top = c.margin_bottom = 10;
    out.emplace_back(key, element_of(RibbonDescription{true, false, 8, std::move(children)}, c));
}

// The base prefixes the frame and root elements, while key is the name of the dialog itself. Each
// dialog needs a base of its own, or its frame and root would take the keys of another's.
void panel_dialog(Out& out, const std::string& base, const std::string& child, const std::string& key) {
    // The nine border pieces are listed row by row, from the top left corner to the bottom right,
    // and each must stay in its slot.
    out.emplace_back(base + "frame", element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC",
                                                                   "BorderR", "BorderBL", "BorderB", "BorderBR"}},
                                                ui_common()));
    ElementCommon root = aligned_common(kCentre);
    // The border is drawn as the group's background, so it is not a child and takes no part in
    // laying out the contents.
    root.background = base + "frame";
    root.margin_left = root.margin_right = root.margin_top = root.margin_bottom = 0;
    out.emplace_back(base + "root", element_of(GroupDescription{{child}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(key, make_dialog(d));
}

// Pairs of lookup key and English text. The keys are what the pages, tabs and buttons pass as
// text_key, so they must match letter for letter. The texts with @0, @1 and @2 hold places for
// names filled in later, and a translation has to keep those marks.
std::vector<std::pair<std::string, std::string>> caption_texts() {
    return {
        {"title", "Options"},
        {"tabVideo", "Video"},
        {"tabSound", "Sound"},
        {"tabGame", "Game"},
        {"tabKeys", "Keys"},
        {"renderer", "Renderer"},
        {"adapter", "Display"},
        {"resolution", "Resolution"},
        {"refresh", "Refresh rate"},
        {"antialias", "Antialiasing"},
        {"filter", "Texture filter"},
        {"shadowResolution", "Shadow detail"},
        {"shadowQuality", "Shading"},
        {"reflectionQuality", "Reflections"},
        {"fullscreen", "Full screen"},
        {"vsync", "Vertical sync"},
        {"uiVolume", "Interface"},
        {"musicVolume", "Music"},
        {"ambientVolume", "Ambience"},
        {"effectVolume", "Effects"},
        {"autosave", "Autosave"},
        {"uiScale", "Interface size"},
        {"statusIcon", "Status icons"},
        {"statusIconOpacity", "Icon opacity"},
        {"statusIconScale", "Icon size"},
        {"celsius", "Degrees Celsius"},
        {"edgeScroll", "Scroll at the edges"},
        {"weather", "Show the weather"},
        {"autoslow", "Slow down on events"},
        {"autopause", "Pause when away"},
        {"softwareMouse", "Drawn pointer"},
        {"mouseClip", "Keep the pointer in"},
        {"buttonOk", "OK"},
        {"buttonApply", "Apply"},
        {"buttonCancel", "Cancel"},
        {"inputBindText", "Press a key or mouse button for @0."},
        {"clear", "Unbind"},
        {"back", "Back"},
        {"inputBoundText", "@0 is bound to @1. Move it to @2?"},
        {"yes", "Move"},
        {"no", "Keep"},
    };
}

}  // namespace options_parts

// Pairs each action's identifier with the text shown for it. The identifier is a lookup key and
// must not be translated or tidied; only the second part is for reading.
std::vector<std::pair<std::string, std::string>> game_key_names() {
    std::vector<std::pair<std::string, std::string>> out = {
        {"MouseX", "Pointer across"},
        {"MouseY", "Pointer down"},
        {"MouseDeltaX", "Pointer moved across"},
        {"MouseDeltaY", "Pointer moved down"},
        {"MouseWheel", "Wheel"},
        {"MouseLeft", "Select"},
        {"MouseRight", "Context"},
        {"MouseMiddle", "Drag the view"},
        {"Cancel", "Cancel"},
        {"RotateLeft", "Turn left"},
        {"RotateRight", "Turn right"},
        {"Forward", "Forward"},
        {"Back", "Back"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"ZoomIn", "Zoom in"},
        {"ZoomOut", "Zoom out"},
        {"PitchUp", "Tilt up"},
        {"PitchDown", "Tilt down"},
        {"StructureLeft", "Turn building left"},
        {"StructureRight", "Turn building right"},
        {"StructureType", "Building variant"},
        {"PathMethod", "Road path"},
        {"TogglePause", "Pause"},
    };
    // Identifiers count from 0 and the shown numbers from 1, so Toolbar0 reads as Toolbar 1. The
    // Tool and Camera loops below follow the same rule, up to Tool9 shown as Tool 10.
    for (int i = 0; i < 9; ++i) out.emplace_back(fmt::format("Toolbar{}", i), fmt::format("Toolbar {}", i + 1));
    out.emplace_back("ScreenshotNoUI", "Picture without interface");
    out.emplace_back("Screenshot", "Picture");
    for (int i = 0; i < 10; ++i) out.emplace_back(fmt::format("Tool{}", i), fmt::format("Tool {}", i + 1));
    for (int i = 0; i < 5; ++i) out.emplace_back(fmt::format("Camera{}", i), fmt::format("View {}", i + 1));
    return out;
}

// Gives a readable name to each known key code, under Keyboard or Mouse followed by the number.
// The loops and the table cover separate ranges: 0 for Esc, 1 to 12, 13 to 22, 23 to 48, 49 to 93
// with gaps, 94 to 103, and 104. Codes 61, 67 and 68 get no entry, so a lookup for them finds
// nothing here.
std::vector<std::pair<std::string, std::string>> key_name_texts() {
    std::vector<std::pair<std::string, std::string>> out;
    const auto key = [&](int code, std::string text) { out.emplace_back(fmt::format("Keyboard{}", code), std::move(text)); };
    key(0, "Esc");
    for (int i = 0; i < 12; ++i) key(1 + i, fmt::format("F{}", i + 1));
    // The digits start with 0, so code 13 is the 0 key and code 22 is the 9 key.
    for (int i = 0; i < 10; ++i) key(13 + i, fmt::format("{}", i));
    // Letters run on from code 23 for A to 48 for Z, just below the first code in the table.
    for (int i = 0; i < 26; ++i) key(23 + i, std::string(1, static_cast<char>('A' + i)));
    // The size must match the number of entries. One entry too many does not compile, but one too
    // few leaves a zeroed pair at the end, which would add a second, empty name for Keyboard0.
    static constexpr std::array<std::pair<int, std::string_view>, 43> kOthers{{
        {49, "`"},           {50, "-"},           {51, "="},          {52, "Backspace"},  {53, "Tab"},
        {54, "["},           {55, "]"},           {56, "\\"},         {57, "Caps Lock"},  {58, ";"},
        {59, "'"},           {60, "Enter"},       {62, "Left Shift"}, {63, ","},          {64, "."},
        {65, "/"},           {66, "Right Shift"}, {69, "Left Ctrl"},  {70, "Left Alt"},   {71, "Space"},
        {72, "Right Alt"},   {73, "Right Ctrl"},  {74, "Print"},      {75, "Scroll Lock"}, {76, "Pause"},
        {77, "Insert"},      {78, "Home"},        {79, "Page Up"},    {80, "Delete"},     {81, "End"},
        {82, "Page Down"},   {83, "Up"},          {84, "Left"},       {85, "Down"},       {86, "Right"},
        {87, "Num Lock"},    {88, "Num /"},       {89, "Num *"},      {90, "Num -"},      {91, "Num ."},
        {92, "Num +"},       {93, "Num Enter"},   {104, "Menu"},
    }};
    for (const auto& [code, name] : kOthers) key(code, std::string(name));
    // The number pad's digits fill codes 94 to 103, between Num Enter at 93 and Menu at 104.
    for (int i = 0; i < 10; ++i) key(94 + i, fmt::format("Num {}", i));
    static constexpr std::array<std::string_view, 8> kButtons{"Left button", "Right button", "Middle button",
                                                              "Back button", "Forward button", "Button 6",
                                                              "Button 7",    "Button 8"};
    // Mouse buttons are numbered from 4, so the left button is Mouse4 and Button 8 is Mouse11.
    for (std::size_t i = 0; i < kButtons.size(); ++i) out.emplace_back(fmt::format("Mouse{}", i + 4), kButtons[i]);
    out.emplace_back("Unbound", "None");
    return out;
}

// Assembles the whole list from the inside out, because a parent can be written only when its
// children's keys are known. The caller gets plain pairs and has to store them all, since the
// dialog refers to the rest by key.
std::vector<std::pair<std::string, Resource>> options_dialog_resources() {
    using namespace options_parts;
    Out out;
    out.emplace_back(kBase + "tick", element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Tick", 12, 12}},
                                                aligned_common(kCentre)));
    const std::string shadow = "Dialog/StringTable.rsc:shadowResolution";
    const std::string shading = "Dialog/StringTable.rsc:shaderDetail";
    const std::string reflections = "Dialog/StringTable.rsc:reflectionDetail";
    // Shadow detail runs from high to low while the two tables below run upwards. Where a choice
    // is kept by its position, reordering a table would change what that choice means.
    out.emplace_back(shadow, make_string_table({{"high", "High"}, {"medium", "Medium"}, {"low", "Low"}}));
    out.emplace_back(shading, make_string_table({{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}}));
    out.emplace_back(reflections, make_string_table({{"off", "Off"}, {"low", "Low"}, {"high", "High"}}));

    // These combos get no item table. The three after the loop take the tables made above.
    for (const char* name : {"comboRenderer", "comboAdapter", "comboResolution", "comboRefresh", "comboAntialias",
                             "comboFilter", "comboAutosave"})
        combo(out, name, std::nullopt);
    combo(out, "comboShadowResolution", shadow);
    combo(out, "comboShadowQuality", shading);
    combo(out, "comboReflectionQuality", reflections);
    for (const char* name : {"checkFullscreen", "checkVSync", "checkSoftwareMouse", "checkMouseClip", "checkStatusIcon",
                             "checkShowCelsius", "checkEdgeScroll", "checkShowWeather", "checkAutoslow",
                             "checkAutopause"})
        check(out, name);
    for (const char* name : {"sliderUI", "sliderMusic", "sliderAmbient", "sliderEffect", "sliderStatusIcon"})
        slider(out, name, 0, 100);
    // The two scale sliders have ranges of their own and do not reach 0, unlike the 0 to 100 of
    // the volume and opacity sliders.
    slider(out, "sliderUIScale", 75, 150);
    slider(out, "sliderStatusIconScale", 25, 200);

    // The rows appear in this order, and each first string must be a control added above. Moving a
    // setting to another tab means moving its pair, as the control itself knows nothing of its
    // page.
    const std::string video = page(out, "videoPage",
                                   {{"comboRenderer", "renderer"},
                                    {"comboAdapter", "adapter"},
                                    {"comboResolution", "resolution"},
                                    {"comboRefresh", "refresh"},
                                    {"comboAntialias", "antialias"},
                                    {"comboFilter", "filter"},
                                    {"comboShadowResolution", "shadowResolution"},
                                    {"comboShadowQuality", "shadowQuality"},
                                    {"comboReflectionQuality", "reflectionQuality"},
                                    {"checkFullscreen", "fullscreen"},
                                    {"checkVSync", "vsync"}});
    const std::string sound = page(out, "soundPage",
                                   {{"sliderUI", "uiVolume"},
                                    {"sliderMusic", "musicVolume"},
                                    {"sliderAmbient", "ambientVolume"},
                                    {"sliderEffect", "effectVolume"}});
    const std::string game = page(out, "gamePage",
                                  {{"comboAutosave", "autosave"},
                                   {"sliderUIScale", "uiScale"},
                                   {"checkStatusIcon", "statusIcon"},
                                   {"sliderStatusIcon", "statusIconOpacity"},
                                   {"sliderStatusIconScale", "statusIconScale"},
                                   {"checkShowCelsius", "celsius"},
                                   {"checkEdgeScroll", "edgeScroll"},
                                   {"checkShowWeather", "weather"},
                                   {"checkAutoslow", "autoslow"},
                                   {"checkAutopause", "autopause"},
                                   {"checkSoftwareMouse", "softwareMouse"},
                                   {"checkMouseClip", "mouseClip"}});
    const std::string keys = key_page(out);

    TabDescription tabs;
    tabs.margin = 4;
    // Each tuple holds the button's name, its caption key and the key of the page it opens. The
    // page keys were returned by the calls above, so the pages have to be built first. Tabs appear
    // in this order.
    for (const auto& [name, text_key, page_key] :
         {std::tuple{"tabVideo", "tabVideo", video}, std::tuple{"tabSound", "tabSound", sound},
          std::tuple{"tabGame", "tabGame", game}, std::tuple{"tabKeys", "tabKeys", keys}})
        tabs.entries.push_back(TabEntry{button(out, kBase, name, text_key, 70), page_key});
    // The area must hold the widest page, the key box of 346 with its left margin of 6, which
    // makes 352 of the 380 available.
    out.emplace_back(kBase + "tabOptions", element_of(tabs, aligned_common(kMiddleLeft, 380, 330)));

    // A braced list is evaluated from left to right, so the three buttons are appended in reading
    // order and before the ribbon that refers to them.
    const std::string buttons = ribbon(out, kBase + "buttons", false,
                                       {button(out, kBase, "buttonOk", "buttonOk"),
                                        button(out, kBase, "buttonApply", "buttonApply"),
                                        button(out, kBase, "buttonCancel", "buttonCancel")},
                                       6, kCentre);
    // Stacks title, tabs and buttons. The tabs are passed by key, as they were appended directly
    // and not by a helper that returns one.
    const std::string column = ribbon(out, kBase + "column", true,
                                      {text(out, kBase + "title", "title", 0, kCentre), kBase + "tabOptions", buttons},
                                      6, kCentre);
    panel_dialog(out, kBase, column, std::string(kOptionsDialogKey));

    // The key prompts.
    const std::string bind = kPromptBase + "bind";
    text(out, kPromptBase + "inputBindText", "inputBindText", 0, kCentre);
    // The element names stay buttonOk and buttonCancel, while the captions read Unbind and Back.
    // Code that looks for the buttons must go by name, not by the text shown.
    ribbon(out, bind + "Buttons", false,
           {button(out, kPromptBase, "buttonOk", "clear"), button(out, kPromptBase, "buttonCancel", "back")}, 6, kCentre);
    padded_column(out, bind + "Column", {kPromptBase + "inputBindText", bind + "Buttons"});
    // The prompt's parts live under the prompt file, but the dialog itself is stored as inputBind
    // under the main dialog's file.
    panel_dialog(out, bind, bind + "Column", kBase + "inputBind");
    const std::string bound = kPromptBase + "bound";
    text(out, kPromptBase + "inputBoundText", "inputBoundText", 0, kCentre);
    ribbon(out, bound + "Buttons", false,
           {button(out, kPromptBase, "buttonYes", "yes"), button(out, kPromptBase, "buttonNo", "no")}, 6, kCentre);
    padded_column(out, bound + "Column", {kPromptBase + "inputBoundText", bound + "Buttons"});
    // The base ends in bound here and in bind above, which keeps the frame and root of the two
    // prompts apart.
    panel_dialog(out, bound, bound + "Column", kBase + "inputBound");

    out.emplace_back(std::string(kOptionsStringsKey), make_string_table(caption_texts()));
    out.emplace_back(std::string(kGameKeysKey), make_string_table(game_key_names()));
    out.emplace_back(std::string(kKeyNameTableKey), make_string_table(key_name_texts()));
    // The keys are the minutes written as text, with off for no autosave. Another interval needs a
    // key of the same form.
    out.emplace_back(std::string(kAutosaveTableKey),
                     make_string_table({{"1", "Every minute"},
                                        {"5", "Every 5 minutes"},
                                        {"10", "Every 10 minutes"},
                                        {"15", "Every 15 minutes"},
                                        {"20", "Every 20 minutes"},
                                        {"30", "Every 30 minutes"},
                                        {"45", "Every 45 minutes"},
                                        {"60", "Every hour"},
                                        {"off", "Never"}}));
    out.emplace_back("Dialog/StringTable.rsc:multiSample", make_string_table({{"off", "Off"}, {"samples", "samples"}}));
    out.emplace_back("Dialog/StringTable.rsc:textureFilter",
                     make_string_table({{"nearest", "Nearest"}, {"linear", "Smooth"}, {"anisotropic", "Sharp"}}));
    return out;
}

}  // namespace hm::datagen
