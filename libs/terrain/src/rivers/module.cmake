set(MODULE_DEPS model)
set(MODULE_LINK hm_core_random)
