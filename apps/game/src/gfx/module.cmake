# The renderer. Its GLSL shaders (shaders/*.glsl) are embedded at build time:
# each file becomes an entry of the table behind shader_text().
set(MODULE_DEPS platform view)
set(MODULE_LINK hm_gfx_gpu hm_gfx_texture hm_gfx_skin hm_formats_texture hm_formats_pkg hm_formats_world_mesh hm_formats_world_pose)
find_package(PNG REQUIRED)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_models hm_testkit_townview hm_testkit_scene hm_testkit_picture PNG::PNG)

file(GLOB hm_shader_files CONFIGURE_DEPENDS ${dir}/shaders/*.glsl)
list(SORT hm_shader_files)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${hm_shader_files})
set(hm_shader_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/gfx_shaders.cpp)
set(hm_shader_text "// Generated from apps/game/src/gfx/shaders/*.glsl: do not edit.\n")
string(APPEND hm_shader_text "#include \"hm/app/gfx/shaders.hpp\"\n\nnamespace hm::app {\n\n")
string(APPEND hm_shader_text "const std::vector<ShaderFile>& shader_files() {\n    static const std::vector<ShaderFile> files = {\n")
foreach(f ${hm_shader_files})
  get_filename_component(stem ${f} NAME_WE)
  file(READ ${f} text)
  string(APPEND hm_shader_text "        {\"${stem}\", R\"hmglsl(${text})hmglsl\"},\n")
endforeach()
string(APPEND hm_shader_text "    };\n    return files;\n}\n\n}  // namespace hm::app\n")
hm_write_if_changed(${hm_shader_cpp} "${hm_shader_text}")
set(MODULE_SOURCES ${hm_shader_cpp})

# The UI sprite renderer of the "screen" pass.
list(APPEND MODULE_LINK hm_gfx_ui)

# The selection outline poses the selected object as the town does: its
# model transform, its clip or its citizen's current keys.
list(APPEND MODULE_LINK hm_sim_driver hm_sim_model hm_game_passes hm_game_character)
list(APPEND MODULE_TEST_LINK hm_testkit_markers)
# The road and rectangle decal builders: deterministic rotation, terrain normals.
list(APPEND MODULE_LINK hm_core_crt hm_terrain_query)
