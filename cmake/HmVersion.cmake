# The short commit hash of the build, taken when the build is configured.
find_package(Git QUIET)
set(HM_GIT_HASH "unknown")
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE hm_hash OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE hm_rc ERROR_QUIET)
  if(hm_rc EQUAL 0 AND NOT hm_hash STREQUAL "")
    set(HM_GIT_HASH ${hm_hash})
  endif()
  # Reconfigure when HEAD moves so the banner follows the checkout. The hash
  # only reaches libs/core/src/version (a generated source rewritten only when
  # it changes), so a new commit recompiles that one file. The reflog of HEAD
  # grows on every commit, checkout and reset, also when the branch's ref is
  # packed.
  foreach(f logs/HEAD packed-refs)
    if(EXISTS ${CMAKE_SOURCE_DIR}/.git/${f})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/${f})
    endif()
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/.git/HEAD)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/HEAD)
    file(READ ${CMAKE_SOURCE_DIR}/.git/HEAD hm_head)
    if(hm_head MATCHES "^ref: ([^\n]+)")
      if(EXISTS ${CMAKE_SOURCE_DIR}/.git/${CMAKE_MATCH_1})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/.git/${CMAKE_MATCH_1})
      endif()
    endif()
  endif()
endif()
set(HM_VERSION "${PROJECT_VERSION}-${HM_GIT_HASH}")
