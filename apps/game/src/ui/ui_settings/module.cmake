# The words of the small state blocks that in-game windows keep for their
# controls (a tab, combo choices).
set(MODULE_LINK hm_core_base)
