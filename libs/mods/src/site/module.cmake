# The mod-site records, the error of every site request and install, and the
# transport settings: what the site clients and the mod browser share.
set(MODULE_DEPS packages)
set(MODULE_LINK hm_core_base hm_core_channel)
