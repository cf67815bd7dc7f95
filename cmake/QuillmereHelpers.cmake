# Helpers shared by app/, tests/ and bench/.

set(QUILLMERE_PCH_HEADERS
    <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QDateTime>
    <QByteArray> <QPointer> <memory> <vector> <functional> <optional>)

# quill_area(<name> DIRS <dir>... [DEPS <target>...])
# A static library made of every .cpp/.h under the given folders of app/.
# libapp.so links all areas whole; tests link only the areas they exercise.
function(quill_area name)
    cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
    set(srcs)
    foreach(d IN LISTS A_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${QUILLMERE_APP_DIR}/${d}/*.cpp" "${QUILLMERE_APP_DIR}/${d}/*.h")
        list(APPEND srcs ${found})
    endforeach()
    foreach(e IN LISTS A_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${e}")
    endforeach()
    if(NOT srcs)
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${stub}" "// no sources yet\n")
        set(srcs "${stub}")
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${QUILLMERE_APP_DIR}")
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    target_compile_definitions(${name} PUBLIC
        QUILLMERE_VERSION="${QUILLMERE_VERSION_STRING}")
    # GCC takes one precompiled header for every area: the first area makes it, the others reuse
    # it. They differ only in macros these headers never read, and in _REENTRANT (the flags of some
    # system libraries), which the header does read: every area gets it.
    target_compile_definitions(${name} PRIVATE _REENTRANT)
    get_property(pch_owner GLOBAL PROPERTY QUILLMERE_PCH_OWNER)
    if(pch_owner AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
        target_precompile_headers(${name} PRIVATE ${QUILLMERE_PCH_HEADERS})
        set_property(GLOBAL PROPERTY QUILLMERE_PCH_OWNER ${name})
    endif()
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_AREAS ${name})
endfunction()

# Add ${QUILLMERE_MULTI_TEST_MAIN} to SOURCES to run several QM_TEST_CLASS classes in one executable
# (tests/common/multi_test.h); define QM_TEST_GUI for a QGuiApplication.
set(QUILLMERE_MULTI_TEST_MAIN "${CMAKE_CURRENT_LIST_DIR}/../tests/common/multi_test_main.cpp")

# Headers nearly every test file reads: QtTest alone takes several seconds to compile.
set(QUILLMERE_TEST_PCH_HEADERS
    <QtTest> <QSignalSpy> <QTemporaryDir> <QElapsedTimer> <QProcess> <memory>)

# Under GCC every test reuses one precompiled header. GCC takes a header only where each macro
# defined when it was made is defined the same way, so it is made by a target of its own that has
# only what every test has: QtTest with Gui and Network (which its headers read), _REENTRANT.
function(quill_test_pch target)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    if(NOT TARGET quill_test_pch_owner)
        add_executable(quill_test_pch_owner "${CMAKE_SOURCE_DIR}/tests/common/pch_owner_main.cpp")
        target_compile_options(quill_test_pch_owner PRIVATE ${QUILLMERE_TEST_OPTIMIZE})
        target_compile_definitions(quill_test_pch_owner PRIVATE _REENTRANT)
        target_link_libraries(quill_test_pch_owner PRIVATE Qt6::Test Qt6::Gui Qt6::Network)
        target_precompile_headers(quill_test_pch_owner PRIVATE ${QUILLMERE_TEST_PCH_HEADERS})
    endif()
    target_link_libraries(${target} PRIVATE Qt6::Gui Qt6::Network)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM quill_test_pch_owner)
    # Most tests include their moc output in their own files, which leaves the target's collected
    # moc file empty: it would only pay for loading the header (about 1.7 s per test). Where the
    # test lists headers (with classes for moc), the file has content and keeps the header.
    get_target_property(headers ${target} SOURCES)
    list(FILTER headers INCLUDE REGEX "\\.h$")
    if(NOT headers)
        set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# quill_test(<name> SOURCES <file>... LIBS <target>... [LABELS ...] [ENV ...] [TIMEOUT s] [NETNS] [NO_UNITY])
# Its files are compiled in batches of 8 as one unit each (QUILLMERE_UNITY_TESTS), unless NO_UNITY:
# for executables whose files define file-local helpers of the same name.
# A QtTest executable run by ctest in an isolated HOME/XDG folder; NETNS runs it in a private
# network namespace with a hosts file of its own (tests/run_in_netns.sh).
function(quill_test name)
    cmake_parse_arguments(T "NETNS;NO_UNITY" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(QUILLMERE_UNITY_TESTS AND NOT T_NO_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    # Test code is glue around the optimised areas: unoptimised, it builds in far less time.
    target_compile_options(${name} PRIVATE ${QUILLMERE_TEST_OPTIMIZE})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    quill_test_pch(${name})
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/common")
    target_compile_definitions(${name} PRIVATE
        QUILLMERE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        QUILLMERE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    set(wrapper)
    if(T_NETNS)
        set(wrapper "${CMAKE_SOURCE_DIR}/tests/run_in_netns.sh")
    endif()
    add_test(NAME ${name}
        COMMAND "${CMAKE_SOURCE_DIR}/tests/run_isolated.sh" ${wrapper} "$<TARGET_FILE:${name}>")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_ENV)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
    endif()
endfunction()

# Tests that draw a window run one at a time (tests without a window may run beside them): two
# drawing side by side on a busy machine starve each other's key handling.
function(quill_window_test name)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK window_screen)
endfunction()

# Adds every direct subfolder of <dir> that has a CMakeLists.txt.
function(quill_add_subdirs dir)
    file(GLOB children LIST_DIRECTORIES true "${dir}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
            add_subdirectory("${child}")
        endif()
    endforeach()
endfunction()
