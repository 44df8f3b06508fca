set(MODULE_DEPS crs)
set(MODULE_LINK hm_formats_datagen)
