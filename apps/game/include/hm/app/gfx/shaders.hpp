// The renderer's GLSL shaders, embedded at build time from gfx/shaders/.
#pragma once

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

// A world shader's module source: the globals prelude, then the shader.
std::string world_shader_source(std::string_view name);

}  // namespace hm::app
