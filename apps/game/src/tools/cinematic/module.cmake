# The cinematic camera of capture runs: keyframed flights and follow shots
# that keep their line of sight clear through the picking meshes.
set(MODULE_DEPS view picking)
set(MODULE_LINK hm_formats_world_mesh hm_formats_pkg hm_game_model hm_sim_base hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_models hm_formats_datagen)
