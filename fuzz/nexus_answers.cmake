set(FUZZ_LINK hm_nexus_api hm_nexus_graphql hm_nexus_nxm)
