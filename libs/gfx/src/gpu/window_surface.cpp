// The window surface: frames drawn into a texture of the device and copied
// into an EGL window surface of the window's display at present.
#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "state.hpp"

namespace hm::gfx {
namespace {

using detail::Access;

bool has_client_extension(std::string_view name) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

bool waits_for_refresh(PresentMode mode) {
    return mode == PresentMode::AutoVsync || mode == PresentMode::Fifo || mode == PresentMode::FifoRelaxed;
}

class EglWindowSurface final : public Surface {
public:
    EglWindowSurface(std::shared_ptr<detail::AdapterState> adapter, EGLSurface surface)
        : adapter_(std::move(adapter)), surface_(surface) {}

    EglWindowSurface(const EglWindowSurface&) = delete;
    EglWindowSurface& operator=(const EglWindowSurface&) = delete;

    ~EglWindowSurface() override {
        if (dev_ && read_fbo_ != 0) {
            dev_->make_current();
            glDeleteFramebuffers(1, &read_fbo_);
        }
        eglDestroySurface(adapter_->display, surface_);
    }

    bool supports_adapter(const Adapter& adapter) const override { return Access::state(adapter) == adapter_; }

    SurfaceCapabilities capabilities(const Adapter& adapter) const override {
        if (!supports_adapter(adapter)) return {};
        SurfaceCapabilities c;
        c.formats = {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm};
        c.present_modes = {PresentMode::Fifo, PresentMode::AutoVsync, PresentMode::AutoNoVsync, PresentMode::Immediate};
        c.alpha_modes = {CompositeAlphaMode::Opaque};
        c.usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst;
        return c;
    }

    void configure(const Device& device, const SurfaceConfiguration& config) override {
        const auto& dev = Access::state(device);
        if (dev->adapter != adapter_) {
            dev->validation("configure: the device's adapter does not draw into this window");
            return;
        }
        if (config.format != TextureFormat::Rgba8Unorm && config.format != TextureFormat::Bgra8Unorm) {
            dev->validation(fmt::format("configure: format {} is not offered by the window", format_name(config.format)));
            return;
        }
        TextureDescriptor d;
        d.label = "window frame";
        d.size = {std::max(config.width, 1u), std::max(config.height, 1u), 1};
        d.format = config.format;
        d.usage = config.usage | TextureUsage::RenderAttachment | TextureUsage::CopySrc;
        Texture texture = Device(device).create_texture(d);
        if (!texture) return;  // the device reported why
        dev->make_current();
        if (read_fbo_ == 0) glCreateFramebuffers(1, &read_fbo_);
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, Access::state(texture)->name, 0);
        glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
        dev_ = dev;
        texture_ = std::move(texture);
        config_ = config;
    }

    SurfaceTexture current_texture() override {
        if (!texture_) return {Texture{}, SurfaceStatus::Validation};
        return {texture_, SurfaceStatus::Success};
    }

    void present() override {
        if (!dev_ || !texture_) return;
        dev_->make_current();
        const EGLDisplay display = adapter_->display;
        if (eglMakeCurrent(display, surface_, surface_, dev_->context) != EGL_TRUE) {
            detail::gpu_log()->warn("present: cannot draw into the window: egl error {:#x}", eglGetError());
            return;
        }
        const int interval = waits_for_refresh(config_.present_mode) ? 1 : 0;
        if (interval != swap_interval_) {
            eglSwapInterval(display, interval);
            swap_interval_ = interval;
        }
        // The window's buffers take the window's size when drawing starts;
        // EGL's own idea of its size may still be the old one, so the frame
        // goes over 1:1 at the size the surface was configured with, which
        // follows the window.
        // The device draws with the first row at the top, the window's
        // framebuffer keeps it at the bottom: the copy turns the frame over.
        // The frame's bytes are what the screen shows (the surface offers
        // no sRGB format): the device's sRGB writes, on for its sRGB
        // targets, would encode them a second time on the way into a window
        // buffer that the driver made sRGB-capable.
        glNamedFramebufferDrawBuffer(0, GL_BACK);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        const auto tw = static_cast<GLint>(texture_.width()), th = static_cast<GLint>(texture_.height());
        glBlitNamedFramebuffer(read_fbo_, 0, 0, 0, tw, th, 0, th, tw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        glEnable(GL_SCISSOR_TEST);
        if (eglSwapBuffers(display, surface_) != EGL_TRUE)
            detail::gpu_log()->warn("present: swap failed: egl error {:#x}", eglGetError());
        // The device's other work runs without a window bound.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, dev_->context);
    }

private:
    std::shared_ptr<detail::AdapterState> adapter_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    std::shared_ptr<detail::DeviceCore> dev_;
    Texture texture_;
    SurfaceConfiguration config_;
    GLuint read_fbo_ = 0;
    int swap_interval_ = -1;
};

}  // namespace

std::expected<std::unique_ptr<Surface>, std::string> create_window_surface(Instance& instance,
                                                                          const NativeWindow& window) {
    if (window.display == nullptr || window.window == 0) return std::unexpected(std::string("no native window"));
    if (!has_client_extension("EGL_KHR_platform_x11") && !has_client_extension("EGL_EXT_platform_x11"))
        return std::unexpected(std::string("egl cannot draw into X11 windows"));
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, window.display, nullptr);
    if (display == EGL_NO_DISPLAY)
        return std::unexpected(fmt::format("no egl display for the window: egl error {:#x}", eglGetError()));

    auto& state = *Access::state(instance);
    std::shared_ptr<detail::AdapterState> adapter;
    for (const auto& a : state.adapters)
        if (a->display == display) adapter = a;
    if (!adapter) {
        adapter = detail::probe_adapter(display, false, state.desc.debug);
        if (!adapter) return std::unexpected(std::string("the window's display offers no opengl 4.5 core context"));
        if (adapter->info.name.find("llvmpipe") != std::string::npos) adapter->info.device_type = DeviceType::Cpu;
        state.adapters.push_back(adapter);
    }

    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                             EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    std::array<EGLConfig, 64> configs{};
    EGLint count = 0;
    if (eglChooseConfig(display, wanted, configs.data(), static_cast<EGLint>(configs.size()), &count) != EGL_TRUE ||
        count <= 0) {
        return std::unexpected(std::string("the window's display offers no 8-bit colour configuration"));
    }
    // Windows are usually made with a visual without alpha; a configuration
    // of that depth fits them first.
    std::stable_sort(configs.begin(), configs.begin() + count, [&](EGLConfig a, EGLConfig b) {
        EGLint alpha_a = 0, alpha_b = 0;
        eglGetConfigAttrib(display, a, EGL_ALPHA_SIZE, &alpha_a);
        eglGetConfigAttrib(display, b, EGL_ALPHA_SIZE, &alpha_b);
        return (alpha_a == 0) > (alpha_b == 0);
    });
    auto native = static_cast<unsigned long>(window.window);  // X11's Window
    EGLint last_error = EGL_SUCCESS;
    for (EGLint i = 0; i < count; ++i) {
        const EGLSurface surface = eglCreatePlatformWindowSurface(display, configs[static_cast<std::size_t>(i)],
                                                                  &native, nullptr);
        if (surface != EGL_NO_SURFACE) return std::make_unique<EglWindowSurface>(adapter, surface);
        last_error = eglGetError();
    }
    return std::unexpected(fmt::format("cannot make a window surface: egl error {:#x}", last_error));
}

}  // namespace hm::gfx
