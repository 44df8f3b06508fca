set(MODULE_DEPS protocol)
set(MODULE_LINK hm_core_channel Boost::headers Threads::Threads)
