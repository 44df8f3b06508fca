set(MODULE_DEPS json)
set(MODULE_LINK hm_session_records hm_core_base hm_core_version)
