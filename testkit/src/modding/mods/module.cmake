# Mod packages (.pkm) written with the project's package writer.
set(MODULE_LINK hm_formats_datagen hm_mods_packages)
