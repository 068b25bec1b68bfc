# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Run after a GoogleTest program is built: lists its cases and writes a CTest file with a test
# for each, whose status is the program's exit status alone (see GTestMain.cpp).
# cmake -D PROGRAM=... -D OUTPUT=... -D LABEL=... -D TIMEOUT=... -D FOLDER=... -P GTestCases.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 30)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${status}:\n${listing}")
endif()
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # "Suite." or "Suite.  # TypeParam = ...", then "  Case" or "  Case  # GetParam() = ...".
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$")
        set(test "${suite}.${CMAKE_MATCH_1}")
        if(NOT test MATCHES "(^|\\.)DISABLED_")
            string(APPEND script
                "add_test([=[${test}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${test}]=])\n"
                "set_tests_properties([=[${test}]=] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT}"
                " SKIP_RETURN_CODE 77 WORKING_DIRECTORY [=[${FOLDER}]=])\n")
        endif()
    endif()
endforeach()
file(WRITE "${OUTPUT}" "${script}")
