# Gives a test, bench or tool target the plug-in's shared code: its includes, its
# definitions and the library itself, so no JUCE module is compiled a second time.
function(velmora_link_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:VelmoraTessaly,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:VelmoraTessaly,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE VelmoraTessaly)
    set_target_properties(${target} PROPERTIES CXX_STANDARD 20)
endfunction()

# GCC 12 reports -Wdangling-pointer inside JUCE's ListenerList (a false positive in
# code that is not ours); everything else stays on.
function(velmora_quiet_juce_warnings target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        target_compile_options(${target} PRIVATE -Wno-dangling-pointer)
    endif()
endfunction()

# JUCE features none of our programs needs (web view, curl, splash screen, FLAC and Ogg
# codecs, a VST2 identity for the VST3), kept in one list so the plug-in and the host
# agree. PUBLIC on the plug-in, so what shares its code sees the same; PRIVATE elsewhere.
function(velmora_juce_definitions target scope)
    target_compile_definitions(${target} ${scope}
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)
endfunction()
