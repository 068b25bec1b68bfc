# SPDX-FileCopyrightText: Kolkomet developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The ways a test comes in. Each test gets its label (core, window, e2e) and a timeout; its
# status is its exit status alone: 0 passed, 77 skipped (a test that cannot build the world it
# needs), anything else failed. No pattern in a test's output makes it skipped, so a failure
# beside a skip stays a failure. The GoogleTest programs share a main that says 77 when every
# case that ran was skipped; the Qt Test programs run through QtTestStatus.sh, which does the
# same for QSKIP. Also read by statuses/, which checks these statuses through CTest itself.

find_package(GTest REQUIRED)

# A sanitized build runs several times slower: its tests get the longer ceilings.
if(KOLKOMET_TSAN OR KOLKOMET_SANITIZE)
    set(KOLKOMET_TIMEOUT_FACTOR 5)
else()
    set(KOLKOMET_TIMEOUT_FACTOR 1)
endif()
set(KOLKOMET_QTEST_STATUS ${CMAKE_CURRENT_LIST_DIR}/QtTestStatus.sh)
set(KOLKOMET_GTEST_CASES ${CMAKE_CURRENT_LIST_DIR}/GTestCases.cmake)

add_library(kolkomet_gtest_main STATIC ${CMAKE_CURRENT_LIST_DIR}/GTestMain.cpp)
target_link_libraries(kolkomet_gtest_main PUBLIC GTest::gtest)

# kolkomet_add_gtest(name [WHOLE] [TIMEOUT s] LIBS lib... SOURCES file... [DEFINES def...]
#                    [DEPENDS target...]): a GoogleTest executable, registered with CTest case
# by case, or as one test when WHOLE (a test that runs its cases in one long world).
function(kolkomet_add_gtest name)
    cmake_parse_arguments(ARG "WHOLE" "TIMEOUT" "LIBS;SOURCES;DEFINES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kolkomet_gtest_main kolkomet_warnings)
    target_compile_definitions(${name} PRIVATE
        KOLKOMET_EXAMPLES="${PROJECT_SOURCE_DIR}/examples" ${ARG_DEFINES})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KOLKOMET_TIMEOUT_FACTOR}")
    if(ARG_WHOLE)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS core TIMEOUT ${ARG_TIMEOUT}
            SKIP_RETURN_CODE 77)
    else()
        # A test for each case, listed once the program is built. (CMake's own discovery
        # would give each a skip pattern on its output.)
        set(cases ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D OUTPUT=${cases}
                    -D LABEL=core -D TIMEOUT=${ARG_TIMEOUT} -D FOLDER=${CMAKE_CURRENT_BINARY_DIR}
                    -P ${KOLKOMET_GTEST_CASES}
            BYPRODUCTS ${cases} VERBATIM)
        set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
        file(WRITE ${include} "if(EXISTS [=[${cases}]=])\n    include([=[${cases}]=])\n"
                              "else()\n    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
    endif()
endfunction()

# kolkomet_add_test(name LABEL label [TIMEOUT s] COMMAND command... [ENVIRONMENT var=value...]):
# any other command as a test.
function(kolkomet_add_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "COMMAND;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KOLKOMET_TIMEOUT_FACTOR}")
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
        SKIP_RETURN_CODE 77)
    if(ARG_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()

# kolkomet_add_qtest(name LIBS lib... SOURCES file...): a Qt Test executable run on the
# offscreen platform, through QtTestStatus.sh.
set(KOLKOMET_OFFSCREEN QT_QPA_PLATFORM=offscreen QT_QPA_OFFSCREEN_NO_GLX=1)
function(kolkomet_add_qtest name)
    cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test kolkomet_warnings)
    kolkomet_add_test(${name} LABEL window COMMAND sh ${KOLKOMET_QTEST_STATUS} $<TARGET_FILE:${name}>
        ENVIRONMENT ${KOLKOMET_OFFSCREEN})
endfunction()
