set(MODULE_DEPS platform)
set(MODULE_LINK hm_formats_save)
