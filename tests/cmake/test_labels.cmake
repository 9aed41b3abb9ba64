# Run by ctest, after the tests of a program are discovered: gives each test the labels
# that the program lists for it (--quorvel_list_labels; see tests/shared/test_labels.h).
# Set when the file is generated: program, the test program; emulator, what runs it.
execute_process(COMMAND ${emulator} "${program}" --quorvel_list_labels
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program} --quorvel_list_labels failed: ${result}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) (.+)$")
    string(REPLACE "," ";" given "${CMAKE_MATCH_2}")
    set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES LABELS "${given}")
  endif()
endforeach()
