# The application library with its QML module.
qt_add_library(app SHARED app_entry.cpp)
qt_add_qml_module(app
    URI Quillmere
    VERSION 1.0
    RESOURCE_PREFIX /
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere"
    QML_FILES qml/Main.qml
    NO_PLUGIN)
get_property(areas GLOBAL PROPERTY QUILLMERE_AREAS)
# Every object of every area goes in whole. Areas may depend on areas, so WHOLE_ARCHIVE (which
# CMake refuses beside a plain link of the same library) is not used; linking the areas too
# brings their usage requirements and adds nothing twice.
foreach(area IN LISTS areas)
    target_sources(app PRIVATE $<TARGET_OBJECTS:${area}>)
    target_link_libraries(app PRIVATE ${area})
endforeach()
target_link_libraries(app PRIVATE Qt6::Quick Qt6::QuickControls2)
# libmpv (and FFmpeg behind it) is opened on first use (core/native_plugins/mpv_library.cpp
# defines the client API): no load-time dependency on it may remain.
target_link_options(app PRIVATE "LINKER:--as-needed")
target_link_libraries(app PRIVATE app_focusplugin)
target_link_libraries(app PRIVATE app_controlsplugin)
target_link_libraries(app PRIVATE app_shellplugin)
target_link_libraries(app PRIVATE app_player_uiplugin)
target_link_libraries(app PRIVATE app_epgplugin)
target_link_libraries(app PRIVATE app_player_screensplugin)
target_link_libraries(app PRIVATE app_homeplugin)
target_link_libraries(app PRIVATE app_authplugin)
target_link_libraries(app PRIVATE app_browse_uiplugin)
target_link_libraries(app PRIVATE app_live_screensplugin)
target_link_libraries(app PRIVATE app_epg_screensplugin)
target_link_libraries(app PRIVATE app_user_screensplugin)
target_link_libraries(app PRIVATE app_support_uiplugin)
target_link_libraries(app PRIVATE app_settings_screensplugin)
target_link_libraries(app PRIVATE app_favorites_screensplugin)
target_link_libraries(app PRIVATE app_catalogue_screensplugin)
target_link_libraries(app PRIVATE app_media_screensplugin)
target_compile_definitions(app PRIVATE QUILLMERE_APP_VERSION="${QUILLMERE_VERSION_STRING}")
set_target_properties(app PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/data")
# The C++ that qmlcachegen writes for each QML file (every file in a namespace of its own) is
# compiled eight files to a unit: alone, each spent most of its two seconds on the same Qt
# headers. The application's own files stay one unit each.
foreach(area IN LISTS areas)
    get_target_property(_srcs ${area} SOURCES)
    list(FILTER _srcs INCLUDE REGEX "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
    if(NOT _srcs)
        continue()
    endif()
    set(_i 0)
    foreach(_src IN LISTS _srcs)
        math(EXPR _bucket "${_i} / 8")
        set_source_files_properties("${_src}" TARGET_DIRECTORY ${area}
            PROPERTIES UNITY_GROUP "qmlcache_${_bucket}")
        math(EXPR _i "${_i} + 1")
    endforeach()
    set_target_properties(${area} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endforeach()
