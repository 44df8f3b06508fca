# The relay's shared state and its outgoing queues.
set(MODULE_LINK hm_core_channel hm_net_peer)
