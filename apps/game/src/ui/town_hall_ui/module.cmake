# The town hall's window: its page in the entity windows (population,
# professions, crops, stock and inventory tables, statistics graph).
set(MODULE_DEPS page_helpers)
set(MODULE_LINK hm_ui_tree hm_ui_controls hm_ui_resources hm_formats_ui_assets hm_formats_economy_work
    hm_formats_economy_goods hm_formats_pkg hm_sim_base hm_sim_model hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_formats_datagen hm_testkit_headers)
