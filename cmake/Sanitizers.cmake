# Sanitizer and fuzzing instrumentation, set for the whole tree. Included from the top
# level before any target exists, so the plug-in's shared code and the JUCE modules are
# instrumented the same way as the tests and fuzz targets that link them.
#   VELMORA_SANITIZE=address  ASan + UBSan, any UB finding is fatal
#   VELMORA_SANITIZE=thread   TSan
#   VELMORA_FUZZ=ON           libFuzzer coverage (clang only) on top of ASan + UBSan

if(VELMORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELMORA_FUZZ needs clang: configure with `cmake --preset fuzz` or -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()

    if(NOT VELMORA_SANITIZE STREQUAL "" AND NOT VELMORA_SANITIZE STREQUAL "address")
        message(FATAL_ERROR "VELMORA_FUZZ runs with ASan + UBSan; leave VELMORA_SANITIZE empty or 'address'")
    endif()

    # A plain variable shadows the cache entry, so the user's cache is left as it was.
    set(VELMORA_SANITIZE address)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELMORA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VELMORA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VELMORA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELMORA_SANITIZE must be empty, 'address' or 'thread'")
endif()
