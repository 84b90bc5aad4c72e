# Helpers shared by the plug-in, the tests, the command-line tool and the benchmarks.

# GCC 12 reports -Wdangling-pointer false positives inside JUCE's ListenerList; the
# warning stays on for our own files. Under UndefinedBehaviorSanitizer, JUCE's audio codecs
# shift negative samples left (defined from C++20 on); only that check is left out of them.
function(parlex_quiet_juce_module_sources)
    get_target_property(juce_modules_dir juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB_RECURSE juce_module_sources "${juce_modules_dir}/*.cpp" "${juce_modules_dir}/*.mm")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${juce_module_sources} PROPERTIES
            COMPILE_OPTIONS "-Wno-dangling-pointer")
    endif()

    if(PARLEX_SANITIZER MATCHES "undefined")
        set_property(SOURCE "${juce_modules_dir}/juce_audio_formats/juce_audio_formats.cpp"
            APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=shift-base)
    endif()
endfunction()

# A program (test, tool or benchmark) that links the shared code library. The library
# keeps the JUCE module settings private, so they are re-exported here; JUCE is thereby
# compiled once per configuration. A program that shows the plug-in's window says WITH_WINDOW;
# the others get a processor without one.
function(parlex_link_shared_code target)
    cmake_parse_arguments(PARSE_ARGV 1 LINK "WITH_WINDOW" "" "")
    if(LINK_WITH_WINDOW)
        target_sources(${target} PRIVATE "${PARLEX_WINDOW_SOURCE}")
    else()
        target_sources(${target} PRIVATE "${PARLEX_WITHOUT_WINDOW_SOURCE}")
    endif()
    target_link_libraries(${target} PRIVATE Parlex)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Parlex,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Parlex,COMPILE_DEFINITIONS>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-dangling-pointer)
    endif()
endfunction()
