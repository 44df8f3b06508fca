# Only the core modules in use, so that work on other core modules cannot
# break this one's build.
set(MODULE_LINK hm_session_records hm_core_base)
