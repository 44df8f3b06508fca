// The notification ribbon and the event pop-ups.
#include "hm/app/ui/event_notify/event_notify.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/sim/driver/event_text.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace event_notify_detail {

constexpr std::string_view kNotifyLog = "hollenmark::ui::event_notify";

// The ribbon shows the first notification in this many pixels beside the
// toolbar, and each further one in this many more.
constexpr std::int64_t kFirstSlotShown = 44;
constexpr std::int64_t kSlotShown = 40;
// A notification whose time left falls below this has expired.
constexpr float kExpired = 0.000001f;

// The string tables as the town's sentence builder asks for them.
class UiTextLookup final : public sim::TextLookup {
public:
    explicit UiTextLookup(ui::UiResources& resources) : resources_(resources) {}
    // The lookup by key takes an owned optional name, so a given table name is copied into a
    // string and a missing one is passed on as nullopt rather than as an empty name.
    std::string text(std::optional<std::string_view> table, std::string_view key) override {
        const std::optional<std::string> name = table ? std::optional<std::string>(std::string(*table)) : std::nullopt;
        return ui::string_table_text(resources_, name, key);
    }
    sim::TextAt text_at(std::string_view table, std::int32_t index) override {
        // A negative index never reaches the tables: it gives empty text with the second member
        // set, which a looked-up index leaves false.
        if (index < 0) return {"", true};
        return {ui::string_table_text_at(resources_, table, index), false};
    }

private:
    // Held by reference, so a lookup must not outlive the resources; season_event_strings builds
    // one on the stack for a single call.
    ui::UiResources& resources_;
};

// Builds the sprite name from the number, so icon 7 asks for "EventIcon7". The result may be
// empty, and the callers then leave the node's picture as it is.
std::optional<ui::UiSprite> event_icon(ui::UiResources& resources, std::int32_t icon) {
    static const std::optional<std::string> sheet{std::string(kEventIconSheet)};
    return ui::find_sprite(resources, sheet, fmt::format("EventIcon{}", icon));
}

// The text that a text or label node holds; "" for any other node.
std::string held_text(const ui::UiContext& ui, ui::NodeId id) {
    // Does not check that the node exists; the caller passes an id that it has just found in the
    // tree.
    const ui::UiNode& n = ui.nodes[id];
    if (const auto* t = ui::node_as<ui::TextNode>(n)) return t->text.text;
    if (const auto* l = ui::node_as<ui::LabelNode>(n)) return l->text.text;
    return {};
}

// Accepts a part that the layout lacks or whose node is gone, and does nothing then, so callers
// need not test each part first.
void set_hidden(ui::UiContext& ui, std::optional<ui::NodeId> id, bool hidden) {
    if (!id || !ui.nodes.contains(*id)) return;
    std::uint32_t& flags = ui.nodes[*id].flags;
    // Sets or clears the one bit and keeps the node's other flags.
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

// Shows, colours and pictures one part of a slot.
void dress(ui::UiContext& ui, std::optional<ui::NodeId> id, bool hidden, std::uint32_t colour,
           const std::optional<ui::UiSprite>& sprite) {
    // Tested here as well as in set_hidden, because the colour below is written straight into the
    // node.
    if (!id || !ui.nodes.contains(*id)) return;
    set_hidden(ui, id, hidden);
    ui.nodes[*id].colour = colour;
    // Without a sprite the part keeps the picture it already has.
    if (sprite) ui::visit_descendants(ui, *id, *sprite);
}

// Opens the pop-up of one event; false when its dialog cannot be opened.
bool open_popup(EventNotifyState& state, ui::UiContext& ui, DialogStack& dialogs, const game::TownEvent& event) {
    const OpenResult opened = open_dialog(dialogs, ui, kEventPopupDialog);
    // Nothing has been added to state.popups yet, so a failed opening takes up no place under the
    // pop-up limit.
    if (!opened.opened) return false;
    // The root's node id is what the state keeps, not the dialog's index; event_notify_click turns
    // it back into an index when the pop-up is to close.
    const ui::NodeId root = dialogs.dialogs[opened.index].root;
    if (const auto icon = ui::find_node_by_name(ui, root, "imageIcon")) {
        // The pop-up takes its picture from the event's category, while the ribbon uses the
        // event's icon number. show_event_popups passes only events whose category is not
        // negative.
        if (const auto sprite = event_icon(ui.resources, event.category)) ui::visit_descendants(ui, *icon, *sprite);
    }
    if (const auto text = ui::find_node_by_name(ui, root, "textEvent")) {
        // The text that the node holds now is the template: placeholder 0 in it becomes the
        // event's sentence. It has to be read before set_node_text replaces it.
        const ui::PlaceholderArg args[] = {{0, season_event_strings(ui.resources, event)}};
        ui::set_node_text(ui, *text, ui::fill_placeholders_once(held_text(ui, *text), args));
    }
    state.popups.push_back(EventPopup{root, ui::find_node_by_name(ui, root, "buttonOk")});
    return true;
}

}  // namespace event_notify_detail

// Turns an event's kind into an index into the log's notify switches, which show_event_popups
// consults. Several kinds share one switch: 2 gives 0, 12 gives 2 and 14 gives 4.
std::size_t notify_category(std::int32_t kind) {
    switch (kind) {
        case 2: return 0;
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: return 1;
        case 11:
        case 12:
        case 30:
        case 31: return 2;
        case 13:
        case 14: return 4;
        // Kinds 17 to 24 share index 3. The rest, negative numbers and gaps such as 8 to 10
        // included, fall to 5, so the result stays within 0 to 5.
        default: return kind >= 17 && kind <= 24 ? 3 : 5;
    }
}

std::string season_event_strings(ui::UiResources& resources, const game::TownEvent& event) {
    event_notify_detail::UiTextLookup lookup(resources);
    return sim::town_event_text(lookup, event);
}

// Cuts a sentence down to what follows its first colon, so "Town: Fire" becomes "Fire". A text
// without a colon is kept whole.
std::string notification_text(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::string(text);
    // Skips the colon and one byte after it, taken to be a space. In "Town: Fire" the colon is at
    // 4 and the copy starts at 6; for "Town:" the start lies past the end, which gives an empty
    // text.
    const std::size_t start = colon + 2;
    // A continuation byte there means the skip landed inside a character.
    if (start >= text.size() || (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) return {};
    return std::string(text.substr(start));
}

// Opens the ribbon's dialog and collects its slots from the layout. Gives nullopt when the dialog
// does not open, so a returned state has a root.
std::optional<EventNotifyState> open_event_notify(ui::UiContext& ui, DialogStack& dialogs,
                                                  const game::EventLog& town_events) {
    const OpenResult opened = open_dialog(dialogs, ui, kEventNotifyDialog);
    if (!opened.opened) return std::nullopt;
    EventNotifyState state;
    state.root = dialogs.dialogs[opened.index].root;
    state.ribbon = ui::find_node_by_name(ui, state.root, "ribbonNotify");
    if (const auto content = ui::find_node_by_name(ui, state.root, "notifyContent")) {
        // The order of the children is the order of the slots, and refresh_notify_slots puts
        // notification q into slot q.
        for (const ui::NodeId child : ui.nodes[*content].children) {
            state.slots.push_back(NotifySlot{child, ui::find_node_by_name(ui, child, "notifyImage"),
                                             ui::find_node_by_name(ui, child, "notifyButton")});
        }
    }
    // The layout decides how many notifications fit. Without a notifyContent node the capacity is
    // 0 and the ribbon stays empty.
    state.capacity = state.slots.size();
    // Events already in the log count as seen, so opening the ribbon does not announce old ones.
    // An empty log gives -1, and the next scan then starts at entry 0.
    state.last_seen_event = static_cast<std::int64_t>(town_events.entries.size()) - 1;
    refresh_notify_slots(state, ui, town_events, 0);
    return state;
}

// Ages the ribbon, takes in the log entries added since the last call, opens pop-ups and redraws
// the slots. The result tells whether a new event qualified, even if it got no pop-up or no place
// in the ribbon.
bool show_event_popups(EventNotifyState& state, ui::UiContext& ui, DialogStack& dialogs,
                       const game::EventLog& town_events, float dt, std::int32_t reserved_width) {
    using namespace event_notify_detail;
    // Ageing comes before the new entries are added, so a new notification starts with its full
    // time.
    for (ShownNotification& n : state.shown) n.time_left -= dt;
    std::erase_if(state.shown, [](const ShownNotification& n) { return n.time_left < kExpired; });

    // The events that qualify, in log order. Only the newest `capacity` of
    // them can stay in the ribbon, so only those get their texts made: a log
    // that grew by many entries at once costs no more than a full ribbon.
    const std::vector<game::TownEvent>& events = town_events.entries;
    const auto count = static_cast<std::int64_t>(events.size());
    std::vector<std::size_t> qualifying;
    std::vector<std::size_t> popups;
    // If the log has become shorter, the loop does not run: with last_seen_event at 9 and 7
    // entries left it would start at 10. The mark then drops to 6 below, and later entries are
    // noticed again.
    for (std::int64_t i = std::max<std::int64_t>(state.last_seen_event + 1, 0); i < count; ++i) {
        const game::TownEvent& e = events[static_cast<std::size_t>(i)];
        // An event needs a positive severity, its category switched on and an icon; otherwise it
        // gets neither a notification nor a pop-up.
        if (e.severity <= 0 || !town_events.notify[notify_category(e.kind)] || e.icon < 0) continue;
        qualifying.push_back(static_cast<std::size_t>(i));
        // Pop-ups are a subset of the qualifying events, so switching a category off silences
        // both.
        if (e.category >= 0) popups.push_back(static_cast<std::size_t>(i));
    }
    const std::size_t kept = std::min(qualifying.size(), state.capacity);
    // With 12 qualifying events and room for 5, this starts at k = 7 and takes the last five,
    // oldest first.
    for (std::size_t k = qualifying.size() - kept; k < qualifying.size(); ++k) {
        const game::TownEvent& e = events[qualifying[k]];
        // Keeps the entry's index in the log, not the entry, so its cell is looked up at each
        // redraw and click.
        state.shown.push_back(ShownNotification{notification_text(season_event_strings(ui.resources, e)),
                                                qualifying[k], kNotificationSeconds, e.icon,
                                                game::event_color(e.severity)});
    }
    // New notifications go to the back, so the overflow is taken from the front, where the oldest
    // are. Four old and three new ones with room for five lose the two oldest.
    if (state.shown.size() > state.capacity)
        state.shown.erase(state.shown.begin(),
                          state.shown.begin() + static_cast<std::ptrdiff_t>(state.shown.size() - state.capacity));
    // Rejected events count as seen too, so switching a category on later does not bring back its
    // past events.
    state.last_seen_event = count - 1;

    for (const std::size_t index : popups) {
        if (state.popups.size() >= kMaxOpenPopups) {
            // The flag keeps a full set of pop-ups from writing the same warning again with later
            // events.
            if (!state.popup_cap_logged) {
                state.popup_cap_logged = true;
                const auto& log = HM_LOGGER(kNotifyLog);
                HM_LOG(log, warn, "{} event pop-ups are open; further events show in the ribbon only", kMaxOpenPopups);
            }
            // The remaining events are not queued for later: last_seen_event has already moved
            // past them.
            break;
        }
        (void)open_popup(state, ui, dialogs, events[index]);
    }
    refresh_notify_slots(state, ui, town_events, reserved_width);
    return !qualifying.empty();
}

// Slides the ribbon towards the width its notifications need and fills the slots from state.shown.
// It runs on each call of show_event_popups, which is what keeps the slide moving.
void refresh_notify_slots(EventNotifyState& state, ui::UiContext& ui, const game::EventLog& town_events,
                          std::int32_t reserved_width) {
    using namespace event_notify_detail;
    if (!ui.nodes.contains(state.root)) return;
    const std::size_t shown = state.shown.size();
    std::int64_t target = 0;
    if (shown > 0) {
        const ui::Rect& r = ui.nodes[state.root].rect;
        const std::int64_t width = static_cast<std::int64_t>(r.right) - r.left;
        // For example, a width of 400, a reserved width of 60 and three notifications give 60 -
        // 400 + 44 + 80 = -216. The width is taken in 64 bits so that the subtraction cannot
        // overflow.
        target = reserved_width - width + kFirstSlotShown + kSlotShown * static_cast<std::int64_t>(shown - 1);
    }
    // Each call closes a fifth of the gap: from 0 towards -216 the slide goes to -43.2, then to
    // about -77.8. The fraction kept in state.slide lets small steps add up.
    state.slide = 0.8f * state.slide + 0.2f * static_cast<float>(target);
    ui::UiNode& root = ui.nodes[state.root];
    root.margin_left = 0;
    root.margin_right = core::sat_f32_to_i32(state.slide + 0.5f);
    root.margin_top = 0;
    root.margin_bottom = 2;
    set_hidden(ui, state.ribbon, false);

    for (std::size_t q = 0; q < state.slots.size(); ++q) {
        const NotifySlot& slot = state.slots[q];
        if (!ui.nodes.contains(slot.node)) continue;
        if (q >= shown) {
            // A slot without a notification drops the colour of its last one; its button is hidden
            // and its tooltip emptied so that no expired text lingers.
            dress(ui, slot.image, false, 0xFFFFFFFFu, std::nullopt);
            set_hidden(ui, slot.button, true);
            ui.nodes[slot.node].tooltip_text.clear();
            continue;
        }
        const ShownNotification& n = state.shown[q];
        // The index is checked before it is used, since the log may have become shorter since the
        // notification was made.
        const bool has_cell =
            n.event_index < town_events.entries.size() && town_events.entries[n.event_index].cell >= 0;
        const std::optional<ui::UiSprite> sprite = event_icon(ui.resources, n.icon);
        // One of the two parts shows at a time: the button when the event has a cell to go to, the
        // plain image when it has none.
        dress(ui, slot.image, has_cell, n.colour, sprite);
        dress(ui, slot.button, !has_cell, n.colour, sprite);
        ui.nodes[slot.node].tooltip_text = n.text;
    }
}

// Tries the pop-ups' OK buttons first and the ribbon's slots after them. Unhandled tells the
// caller that the click belongs to neither.
NotifyClick event_notify_click(EventNotifyState& state, ui::UiContext& ui, DialogStack& dialogs,
                               const game::EventLog& town_events, ui::NodeId node) {
    for (std::size_t k = 0; k < state.popups.size(); ++k) {
        if (state.popups[k].ok != node) continue;
        // Copied out before the erase below destroys the entry.
        const ui::NodeId root = state.popups[k].root;
        state.popups.erase(state.popups.begin() + static_cast<std::ptrdiff_t>(k));
        // The entry is dropped even if its dialog is already closed, which frees a place under
        // kMaxOpenPopups; only a dialog still in the stack is closed.
        if (const auto index = dialog_index_of_root(dialogs, root)) close_dialog_at(dialogs, ui, *index);
        return {NotifyClick::Kind::Consumed, -1};
    }
    for (std::size_t q = 0; q < state.slots.size(); ++q) {
        const std::optional<ui::NodeId> button = state.slots[q].button;
        // A slot's button is matched through the tree, unlike the OK button above, which must be
        // the clicked node itself.
        if (!button || !ui.nodes.contains(*button) || !ui::is_descendant_of(ui, *button, node)) continue;
        if (q >= state.shown.size() || state.shown[q].event_index >= town_events.entries.size())
            return {NotifyClick::Kind::Unhandled, -1};
        const std::int32_t cell = town_events.entries[state.shown[q].event_index].cell;
        // The cell is handed back for the caller to act on. An event without a cell still consumes
        // the click.
        if (cell >= 0) return {NotifyClick::Kind::GoToCell, cell};
        return {NotifyClick::Kind::Consumed, -1};
    }
    return {NotifyClick::Kind::Unhandled, -1};
}

}  // namespace hm::app
