# Read by ctest after the discovered tests: the unit tests where threads meet and every host test
# get the label "threads" beside their own.
foreach(test_name IN LISTS quillmere_thread_unit_tests)
    set_tests_properties("${test_name}" PROPERTIES LABELS "unit;threads")
endforeach()

foreach(test_name IN LISTS quillmere_parallel_host_tests quillmere_serial_host_tests quillmere_editor_host_tests)
    set_tests_properties("${test_name}" PROPERTIES LABELS "host;threads")
endforeach()
