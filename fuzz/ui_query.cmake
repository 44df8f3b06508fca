# The query and tree modules, and the test kit's package writer for the tree.
set(FUZZ_LINK hm_ui_query hm_ui_tree hm_testkit_ui)
