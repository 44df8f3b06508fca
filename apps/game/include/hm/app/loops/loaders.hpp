// The two loader screens: LoaderLoop runs a job, loads its target and
// switches to it on its first update; DialogLoaderLoop shows a dialog for at
// least a minimum time, loads its target from its third update and changes a
// line of loading detail every two seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"

namespace hm::app {

inline constexpr std::string_view kLoadersLog = "hollenmark::loops::loaders";
inline constexpr std::string_view kLoadingDetailsGroup = "Dialog/StringTable.rsc:loadingDetails";
inline constexpr float kDetailSeconds = 2.0f;

using LoaderJob = std::function<void(LoopContext&)>;

class LoaderLoop final : public ScreenLoop {
public:
    LoaderLoop(std::string name, std::optional<LoaderJob> job, std::unique_ptr<ScreenLoop> target)
        : name_(std::move(name)), job_(std::move(job)), target_(std::move(target)) {}

    std::string_view name() const override { return name_; }
    Transition update(LoopContext& ctx, float dt) override;

private:
    std::string name_;
    std::optional<LoaderJob> job_;
    std::unique_ptr<ScreenLoop> target_;
};

class DialogLoaderLoop final : public ScreenLoop {
public:
    DialogLoaderLoop(std::string resource, std::unique_ptr<ScreenLoop> target, float min_time)
        : resource_(std::move(resource)), target_(std::move(target)), min_time_(min_time) {}

    std::string_view name() const override { return "DialogLoaderLoop"; }
    void enter(LoopContext& ctx) override;
    // Gives the dialog's nodes back to the arena.
    void leave(LoopContext& ctx) override;
    Transition update(LoopContext& ctx, float dt) override;
    DialogStack* dialogs() override { return dialogs_ ? &*dialogs_ : nullptr; }

    const std::string& resource() const { return resource_; }
    // The screen it enters; none once handed over.
    const ScreenLoop* target() const { return target_.get(); }
    std::int32_t updates() const { return updates_; }
    bool loaded() const { return loaded_; }

private:
    void show_detail(LoopContext& ctx);

    std::optional<DialogStack> dialogs_;
    std::string resource_;
    std::unique_ptr<ScreenLoop> target_;
    float min_time_ = 0;
    float elapsed_ = 0;
    float detail_timer_ = 0;
    std::int32_t updates_ = 0;
    bool loaded_ = false;
};

}  // namespace hm::app
