set(MODULE_DEPS crs pkg world economy)
set(MODULE_LINK hm_formats_world hm_formats_world_entity hm_formats_pkg)
