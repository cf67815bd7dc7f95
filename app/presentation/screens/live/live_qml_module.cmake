# The live TV browser's QML module, built into the app_live_screens area: `import Quillmere.Live`.
# Static: libapp links app_live_screensplugin and imports Q_IMPORT_QML_PLUGIN(Quillmere_LivePlugin).
set(_live_qml_files
    presentation/screens/live/LiveCategoriesScreen.qml
    presentation/screens/live/LiveChannelRow.qml
    presentation/screens/live/LiveIcon.qml)
foreach(_f IN LISTS _live_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_live_screens
    URI Quillmere.Live
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Live"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Epg Quillmere.Browse Quillmere.Support
    QML_FILES ${_live_qml_files})
target_include_directories(app_live_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/live")
