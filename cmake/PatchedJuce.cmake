# Debian's JUCE 7.0.5 module tree with our patches applied.
#
# The tree is copied into the build folder once per set of patches, each patch in patches/ is
# applied to the copy, and Debian's CMake package is pointed at the copy, so find_package(JUCE)
# builds every target from the patched sources.

set(QUILLMERE_DEBIAN_JUCE_CONFIG_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5"
    CACHE PATH "Debian's JUCE CMake package")
set(QUILLMERE_DEBIAN_JUCE_MODULES_DIR "/usr/share/juce/modules"
    CACHE PATH "Debian's JUCE module tree")

if(NOT EXISTS "${QUILLMERE_DEBIAN_JUCE_CONFIG_DIR}/JUCEConfig.cmake")
    message(FATAL_ERROR "Debian's JUCE 7.0.5 is missing: run scripts/setup.sh")
endif()

find_program(PATCH_EXECUTABLE patch REQUIRED)

file(GLOB QUILLMERE_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/../patches/*.patch")
list(SORT QUILLMERE_JUCE_PATCHES)

set(patch_fingerprint "")
foreach(patch_file IN LISTS QUILLMERE_JUCE_PATCHES)
    file(SHA256 "${patch_file}" patch_hash)
    string(APPEND patch_fingerprint "${patch_hash};")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLMERE_JUCE_PATCHES})

set(patched_root "${CMAKE_BINARY_DIR}/patched-juce")
set(patched_modules "${patched_root}/modules")
set(patched_config "${patched_root}/cmake")
set(stamp_file "${patched_root}/patches.stamp")

set(previous_fingerprint "")
if(EXISTS "${stamp_file}")
    file(READ "${stamp_file}" previous_fingerprint)
endif()

if(NOT previous_fingerprint STREQUAL patch_fingerprint)
    message(STATUS "Copying and patching Debian's JUCE modules")
    file(REMOVE_RECURSE "${patched_root}")
    file(COPY "${QUILLMERE_DEBIAN_JUCE_MODULES_DIR}/" DESTINATION "${patched_modules}")

    foreach(patch_file IN LISTS QUILLMERE_JUCE_PATCHES)
        # --binary: Debian's sources keep their CRLF line endings, and so do our patches.
        execute_process(
            COMMAND "${PATCH_EXECUTABLE}" -p1 --binary --forward --input "${patch_file}"
            WORKING_DIRECTORY "${patched_modules}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "Patch ${patch_file} does not apply to Debian's JUCE:\n${patch_output}")
        endif()
    endforeach()

    file(COPY "${QUILLMERE_DEBIAN_JUCE_CONFIG_DIR}/" DESTINATION "${patched_config}")
    file(READ "${patched_config}/JUCEConfig.cmake" config_text)
    string(REPLACE "${QUILLMERE_DEBIAN_JUCE_MODULES_DIR}" "${patched_modules}" config_text "${config_text}")
    file(WRITE "${patched_config}/JUCEConfig.cmake" "${config_text}")

    file(WRITE "${stamp_file}" "${patch_fingerprint}")
endif()

find_package(JUCE 7.0.5 CONFIG REQUIRED PATHS "${patched_config}" NO_DEFAULT_PATH)
