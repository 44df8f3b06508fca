// The renderer's GLSL shaders, embedded at build time from gfx/shaders/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hm::app {

struct ShaderFile {
    std::string_view name;  // the file name without .glsl
    std::string_view text;
};

const std::vector<ShaderFile>& shader_files();

// The text of one shader file; a missing name is a broken invariant.
std::string_view shader_text(std::string_view name);

// The line that fixes the sun shadow's filter for the ShaderDetail setting:
// 1 tap up to 1, 4 taps at 2, 9 taps from 3 (0 and less draw no shadows,
// which the globals say).
std::string shadow_filter_define(std::int32_t shader_detail);

// A world shader's module source: the shadow filter, the globals prelude,
// then the shader.
std::string world_shader_source(std::string_view name, std::int32_t shader_detail = 2);

}  // namespace hm::app
