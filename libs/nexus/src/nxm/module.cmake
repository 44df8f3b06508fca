# The service's "Mod Manager Download" links.
set(MODULE_DEPS api)
set(MODULE_LINK hm_core_base hm_mods_site)
