# -DORBICON_TSAN=ON: every target built and linked with ThreadSanitizer.
# Qt comes from Debian without it; tests/tsan.supp holds what that costs.
option(ORBICON_TSAN "Build with ThreadSanitizer (-fsanitize=thread)" OFF)
if(ORBICON_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  set(ORBICON_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/tsan.supp)
endif()
