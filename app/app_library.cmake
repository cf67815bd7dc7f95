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
foreach(area IN LISTS areas)
    target_link_libraries(app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${area}>")
endforeach()
target_link_libraries(app PRIVATE Qt6::Quick Qt6::QuickControls2)
target_compile_definitions(app PRIVATE QUILLMERE_APP_VERSION="${QUILLMERE_VERSION_STRING}")
set_target_properties(app PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/data")
