// Dialog loading and controller hosts.
#include "hm/ui/dialog/dialog.hpp"

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/ui_dialog/dialog.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::ui {
namespace {

// Pops the dialog's reference map however the root's instantiation ends.
class MapEntry {
public:
    // The maps form a stack and the destructor pops its back, so whatever pushes another map in
    // between has to pop it before this object ends.
    MapEntry(UiContext& ctx, ReferenceMap map) : ctx_(ctx) { ctx_.reference_maps.push_back(std::move(map)); }
    ~MapEntry() { ctx_.reference_maps.pop_back(); }
    // A copy would pop a second map that it never pushed.
    MapEntry(const MapEntry&) = delete;
    MapEntry& operator=(const MapEntry&) = delete;

private:
    UiContext& ctx_;
};

// The range is half open: end itself is not released.
void release_range(UiContext& ctx, NodeId first, NodeId end) {
    for (NodeId id = first; id < end; ++id) ctx.nodes.release(id);
}

}  // namespace

std::optional<LoadedDialog> load_dialog(UiContext& ctx, std::string_view name) {
    // "Dialog/Pause.rsc" and "Dialog/Pause.rsc:resource" are different
    // package entries; a dialog is always the file's ":resource" object.
    const std::string key =
        name.find(':') == std::string_view::npos ? std::string(name) + ":resource" : std::string(name);
    auto bytes = read_ui_resource(ctx.resources, key);
    if (!bytes) return std::nullopt;
    auto dialog = formats::parse_dialog(*bytes, "Dialog");
    if (!dialog) return std::nullopt;

    // Lives until the function returns, so the root and the host elements below share one budget.
    NodeBudgetScope budget(ctx);
    LoadedDialog out;
    out.first_node = ctx.nodes.next_id();
    std::optional<NodeId> root;
    {
        ReferenceMap map;
        // When a name occurs twice, the later replacement wins.
        for (const formats::ReferenceEntry& e : dialog->references) map.insert_or_assign(e.name, e.replacement);
        // The inner block ends this entry once the root is built; host elements are instantiated
        // after it, without the dialog's map.
        MapEntry entry(ctx, std::move(map));
        if (dialog->root) root = instantiate_element(ctx, *dialog->root);
    }
    if (!root) {
        // A root that fails part way can leave nodes behind, so every id handed out since
        // first_node is released.
        release_range(ctx, out.first_node, ctx.nodes.next_id());
        return std::nullopt;
    }
    out.root = *root;

    if (const auto ok = find_node_by_name(ctx, out.root, "buttonOk")) ctx.nodes[*ok].hot_key = kHotKeyEnter;
    if (const auto cancel = find_node_by_name(ctx, out.root, "buttonCancel")) {
        ctx.nodes[*cancel].hot_key = kHotKeyEscape;
    }

    for (const formats::ControllerHostEntry& e : dialog->hosts) {
        // An empty host name stands for the dialog's root.
        const auto host = e.host.empty() ? std::optional<NodeId>(out.root) : find_node_by_name(ctx, out.root, e.host);
        if (!host) {
            const auto& log = HM_LOGGER(kDialogLogTarget);
            HM_LOG(log, warn, "unresolved dialog controller host: {}", e.host);
            continue;
        }
        NodeId node = *host;
        if (e.element) {
            // If the element cannot be built, the controller is still recorded, with the host node
            // as its node.
            if (const auto built = instantiate_element(ctx, *e.element)) {
                append_child(ctx, *host, *built);
                node = *built;
            }
        }
        out.hosts.push_back(ControllerHost{e.host, e.parameter, node, e.controller});
    }

    if (dialog->backdrop_sheet && !dialog->backdrop_sprite.empty()) {
        out.backdrop = find_sprite(ctx.resources, dialog->backdrop_sheet, dialog->backdrop_sprite);
    }
    for (const auto& n : dialog->names) {
        // Absent names are skipped, so positions in out.names can differ from those in the
        // dialog's list.
        if (n) out.names.push_back(*n);
    }
    // Taken after the host elements are built, so that close_dialog's range includes them.
    out.end_node = ctx.nodes.next_id();
    return out;
}

void close_dialog(UiContext& ctx, const LoadedDialog& dialog) {
    // The tree goes first, as it may hold nodes attached after the load with ids past end_node;
    // the range then covers nodes of the load that hang outside the tree.
    release_tree(ctx, dialog.root);
    release_range(ctx, dialog.first_node, dialog.end_node);
}

}  // namespace hm::ui
