# The editor's two pictures: drawn by our own generator at build time, then turned into the
# static library "QuillmereImages" by JUCE's binary-data tool, which gives BinaryData::RottenWood_png
# and BinaryData::logo_png. juce_add_binary_data insists that its files exist when CMake configures
# and reruns only when the list of names changes, so the same juceaide step is declared here with
# the generated files as its dependencies: a change to the generator redraws and re-embeds them.

add_executable(quillmere_image_generator resources/ImageGenerator.cpp)
target_compile_definitions(quillmere_image_generator PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0)
target_link_libraries(quillmere_image_generator
    PRIVATE
        juce::juce_graphics
        PkgConfig::QUILLMERE_CODECS
        juce::juce_recommended_config_flags)
set_source_files_properties(resources/ImageGenerator.cpp PROPERTIES COMPILE_OPTIONS "${QUILLMERE_WARNINGS}")

set(quillmere_images_dir "${CMAKE_BINARY_DIR}/resources")
set(quillmere_images "${quillmere_images_dir}/RottenWood.png" "${quillmere_images_dir}/logo.png")

add_custom_command(OUTPUT ${quillmere_images}
    COMMAND quillmere_image_generator "${quillmere_images_dir}"
    DEPENDS quillmere_image_generator
    COMMENT "Drawing the editor's background and logo"
    VERBATIM)

set(quillmere_binary_data_dir "${CMAKE_BINARY_DIR}/juce_binarydata_QuillmereImages/JuceLibraryCode")
set(quillmere_binary_data_list "${quillmere_binary_data_dir}/input_file_list")
string(REPLACE ";" "\n" quillmere_images_lines "${quillmere_images}")
# Rewritten only when the list changes, so that configuring again does not re-embed the images.
file(CONFIGURE OUTPUT "${quillmere_binary_data_list}" CONTENT "${quillmere_images_lines}\n" @ONLY)

set(quillmere_binary_data_files
    "${quillmere_binary_data_dir}/BinaryData1.cpp"
    "${quillmere_binary_data_dir}/BinaryData2.cpp"
    "${quillmere_binary_data_dir}/BinaryData.h")

add_custom_command(OUTPUT ${quillmere_binary_data_files}
    COMMAND juce::juceaide binarydata BinaryData BinaryData.h "${quillmere_binary_data_dir}" "${quillmere_binary_data_list}"
    DEPENDS ${quillmere_images} "${quillmere_binary_data_list}"
    COMMENT "Embedding the editor's background and logo"
    VERBATIM)

add_library(QuillmereImages STATIC ${quillmere_binary_data_files})
target_include_directories(QuillmereImages INTERFACE "${quillmere_binary_data_dir}")
target_compile_features(QuillmereImages PRIVATE cxx_std_17)
# Linked into the plug-in's shared object.
set_target_properties(QuillmereImages PROPERTIES POSITION_INDEPENDENT_CODE ON)
