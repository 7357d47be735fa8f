# Included from the top level before any target exists, so the plug-in's shared code and
# the JUCE modules get the same instrumentation as the fuzz targets that link them.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

if(NOT VELMORA_SANITIZE STREQUAL "" AND NOT VELMORA_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "VELMORA_FUZZ runs with ASan + UBSan; leave VELMORA_SANITIZE empty or 'address'")
endif()

# A plain variable shadows the cache entry, so the user's cache is left as it was.
set(VELMORA_SANITIZE address)
add_compile_options(-fsanitize=fuzzer-no-link)
