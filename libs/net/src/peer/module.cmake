set(MODULE_DEPS protocol)
set(MODULE_LINK hm_net_records)
