# The document module over the test kit's standard fonts and sheets.
set(FUZZ_LINK hm_ui_document hm_ui_tree hm_testkit_ui)
