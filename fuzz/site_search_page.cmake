set(FUZZ_LINK hm_tarrowininfo_pages)
