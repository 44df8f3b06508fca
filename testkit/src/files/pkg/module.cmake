set(MODULE_LINK hm_formats_datagen)
