# The trading post's page of the entity windows: its trade tables, totals
# and warnings, its orders and standing purchases, and their commands.
set(MODULE_DEPS page_helpers)
set(MODULE_LINK hm_ui_tree hm_ui_controls hm_ui_resources hm_formats_economy_goods hm_formats_pkg hm_sim_base
    hm_game_trade hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_formats_datagen hm_testkit_headers)
