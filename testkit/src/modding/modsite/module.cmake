# The local HTTPS server that stands in for the mod sites in tests. Its script
# (mod_site_server.py) is embedded at build time, so a test needs no path to
# the source tree.
find_package(nlohmann_json 3.10 REQUIRED)
set(MODULE_LINK hm_mods_site nlohmann_json::nlohmann_json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/mod_site_server.py)
file(READ ${dir}/mod_site_server.py hm_site_server_text)
set(hm_site_server_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/mod_site_server_script.cpp)
hm_write_if_changed(${hm_site_server_cpp}
  "// Generated from testkit/src/modding/modsite/mod_site_server.py: do not edit.\nnamespace hm::testkit {\nextern const char kModSiteServerScript[];\nconst char kModSiteServerScript[] = R\"hmpy(${hm_site_server_text})hmpy\";\n}  // namespace hm::testkit\n")
set(MODULE_SOURCES ${hm_site_server_cpp})
