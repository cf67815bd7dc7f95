# The My Media QML module, built into the app_media_screens area: `import Quillmere.Media`.
# Static: libapp links app_media_screensplugin and imports it with Q_IMPORT_QML_PLUGIN.
set(_media_qml_files
    presentation/screens/media/LocalMediaScreen.qml
    presentation/screens/media/LocalFolderScreen.qml
    presentation/screens/media/FileExplorerScreen.qml
    presentation/widgets/media/VideoCard.qml
    presentation/widgets/media/MediaIcon.qml
    presentation/widgets/media/MediaCard.qml
    presentation/widgets/media/FolderSearchBar.qml
    presentation/widgets/media/FolderOptionsOverlay.qml
    presentation/widgets/media/FolderInfoDialog.qml
    presentation/widgets/media/RenameFolderDialog.qml
    presentation/widgets/media/MediaConfirmDialog.qml
    presentation/widgets/media/DlnaDiscoveryDialog.qml
    presentation/widgets/media/AddNetworkShareDialog.qml)
foreach(_f IN LISTS _media_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_media_screens
    URI Quillmere.Media
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Media"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse
    QML_FILES ${_media_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_media_screens PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/media"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/media")
