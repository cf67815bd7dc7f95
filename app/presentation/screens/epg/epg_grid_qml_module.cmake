# The programme-guide grid's QML module, built into the app_epg_screens area: `import Quillmere.EpgGrid`.
# Static: libapp links app_epg_screensplugin and imports Q_IMPORT_QML_PLUGIN(Quillmere_EpgGridPlugin).
set(_epg_grid_qml_files
    presentation/screens/epg/EpgGridScreenV2.qml
    presentation/screens/epg/EpgGridBar.qml
    presentation/screens/epg/EpgBarButton.qml
    presentation/screens/epg/EpgIcon.qml
    presentation/screens/epg/EpgProgramRow.qml
    presentation/screens/epg/EpgCategoryMenu.qml
    presentation/screens/epg/EpgSearchPanel.qml
    presentation/screens/epg/EpgDetailsDialog.qml
    presentation/screens/epg/EpgFocusTarget.qml)
foreach(_f IN LISTS _epg_grid_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_epg_screens
    URI Quillmere.EpgGrid
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/EpgGrid"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse
    QML_FILES ${_epg_grid_qml_files})
target_include_directories(app_epg_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/epg")
