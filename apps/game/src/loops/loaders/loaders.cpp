// The loader screens.
#include "hm/app/loops/loaders.hpp"

#include "hm/app/game/context.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// The group's texts in order; an unreadable group gives none.
std::vector<std::string> loading_details(ui::UiContext& ui) {
    (void)ui::string_table_text_at(ui.resources, kLoadingDetailsGroup, 0);  // loads and caches the group
    // Looked up only after the call above has filled the cache. The entry can exist without a
    // list, hence the second test below.
    const auto it = ui.resources.string_lists.find(kLoadingDetailsGroup);
    std::vector<std::string> out;
    if (it == ui.resources.string_lists.end() || !it->second) return out;
    for (const auto& entry : *it->second) out.push_back(entry.second);
    return out;
}

}  // namespace

Transition LoaderLoop::update(LoopContext& ctx, float) {
    if (job_) {
        LoaderJob job = std::move(*job_);
        // Cleared before the job runs, so the loader no longer holds it whatever the job does.
        job_.reset();
        job(ctx);
    }
    HM_ASSERT(target_ != nullptr, "loader loop runs once");
    std::unique_ptr<ScreenLoop> target = std::move(target_);
    // The target loads in the same update, after the job, and so finds the job's work done.
    target->load(ctx);
    return Transition::to(std::move(target));
}

void DialogLoaderLoop::enter(LoopContext& ctx) {
    const auto& log = HM_LOGGER(kLoadersLog);
    HM_LOG(log, info, "showing {}", resource_);
    DialogStack stack = new_dialog_state(ctx.ui());
    (void)open_dialog(stack, ctx.ui(), resource_);
    // The new dialog is already open here; closing the old stack returns its nodes before it is
    // replaced.
    if (dialogs_) close_all_dialogs(*dialogs_, ctx.ui());
    dialogs_ = std::move(stack);
}

void DialogLoaderLoop::leave(LoopContext& ctx) {
    if (dialogs_) close_all_dialogs(*dialogs_, ctx.ui());
    dialogs_.reset();
}

Transition DialogLoaderLoop::update(LoopContext& ctx, float dt) {
    elapsed_ += dt;
    ++updates_;
    // The load runs inside this update and holds it up, so it waits for the third one, when the
    // dialog has been through two.
    if (updates_ >= 3 && !loaded_) {
        if (target_) target_->load(ctx);
        loaded_ = true;
    }
    detail_timer_ += dt;
    if (detail_timer_ >= kDetailSeconds) {
        detail_timer_ = 0;
        if (dialogs_ && !dialogs_->dialogs.empty()) show_detail(ctx);
    }
    // Both conditions must hold: a quick load still keeps the dialog up for min_time_.
    if (loaded_ && elapsed_ >= min_time_) {
        HM_ASSERT(target_ != nullptr, "switches once");
        return Transition::to(std::move(target_));
    }
    return Transition::stay();
}

// Needs dialogs_ to hold at least one dialog, which update checks before the call.
void DialogLoaderLoop::show_detail(LoopContext& ctx) {
    ui::UiContext& ui = ctx.ui();
    const auto desc = ui::find_node_by_name(ui, dialogs_->dialogs.front().root, "descText");
    if (!desc) return;
    const std::vector<std::string> texts = loading_details(ui);
    if (texts.empty()) return;
    const auto n = static_cast<std::uint32_t>(texts.size());
    // Entry 0 is left out: with 5 entries the draw is 0 to 3 and the index 1 to 4.
    const std::uint32_t index = 1 + core::rand_below(ctx.rng, n - 1);
    // With a single entry the index drawn lies past the group: the line
    // stays as it is.
    if (index >= n) return;
    ui::set_node_text(ui, *desc, texts[index]);
}

}  // namespace hm::app
