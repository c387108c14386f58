# Compiler flags of Kartlo's own targets. Included from the top-level list file, so they
# apply to Kartlo's directory tree only, never to a project that takes Kartlo in.

# Exact floating point: no fused multiply-add or reassociation may change a distance or a sum.
add_compile_options(-ffp-contract=off -fno-fast-math)

add_compile_options(-Wall -Wextra -Wpedantic)
if(KARTLO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# g++ 12 reports false -Wrestrict overlaps inside std::string at -O3 (its bug 105329); the
# warning is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(KARTLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KARTLO_SANITIZE_THREAD)
  if(KARTLO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: choose one")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
