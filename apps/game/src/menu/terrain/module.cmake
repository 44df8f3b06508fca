# The terrain of a scene that shows a world (the menu's and the capture's):
# its mesh from the heights, its material and its ground images.
set(MODULE_DEPS view)
set(MODULE_LINK hm_formats_pkg hm_formats_world_mesh hm_terrain_mesh)
