set(FUZZ_LINK hm_gfx_texture)
