include_guard(GLOBAL)

# JUCE's own VST 3 hosting, built once as a static library for the host tests, the probe, the
# real-window benchmark and the fuzzer of the whole host state.
# The parameter layout is compiled in too, so that host tests can name every parameter the
# plug-in declares.
add_library(quillmere_host STATIC "${PROJECT_SOURCE_DIR}/tests/host/PluginHost.cpp" "${PROJECT_SOURCE_DIR}/processor/ParameterLayout.cpp")
target_compile_definitions(quillmere_host PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    QUILLMERE_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Quillmere_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
target_include_directories(quillmere_host PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(quillmere_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_utils
        PkgConfig::QUILLMERE_CODECS
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(quillmere_host INTERFACE $<TARGET_PROPERTY:quillmere_host,COMPILE_DEFINITIONS>)
target_include_directories(quillmere_host INTERFACE $<TARGET_PROPERTY:quillmere_host,INCLUDE_DIRECTORIES>)
