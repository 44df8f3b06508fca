# Reading the mod sites' JSON answers: one value, or the first value of a
# stream, with the nesting bounded (nlohmann-json through its event reader).
find_package(nlohmann_json 3.10 REQUIRED)
set(MODULE_LINK hm_core_base nlohmann_json::nlohmann_json)
