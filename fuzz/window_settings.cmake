# The blob's reader, the setting words and the page helpers are built into
# the target itself: the application's libraries are not part of the fuzz
# build.
set(FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/apps/game/src/ui/entity_ui/settings_blob.cpp
                 ${CMAKE_SOURCE_DIR}/apps/game/src/ui/ui_settings/ui_settings.cpp
                 ${CMAKE_SOURCE_DIR}/apps/game/src/ui/page_helpers/page_helpers.cpp)
set(FUZZ_INCLUDE ${CMAKE_SOURCE_DIR}/apps/game/include)
set(FUZZ_LINK hm_ui_tree hm_ui_controls hm_ui_resources hm_ui_instantiate hm_ui_text hm_sim_base hm::formats)
