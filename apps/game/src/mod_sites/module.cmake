# The mod browser's worker threads: a pane's requests queued and run on
# threads of their own against the two mod sites, their answers sent back
# through the pane's channel, and web pages opened in the user's browser.
set(MODULE_DEPS settings)
set(MODULE_LINK hm_nexus_api hm_nexus_graphql hm_tarrowininfo_native hm_tarrowininfo_pages hm_mods_site hm_mods_web
    hm_mods_install hm_mods_preview hm_mods_packages hm_core_base)
set(MODULE_TEST_LINK hm_testkit_modsite hm_testkit_mods hm_testkit_headers)
