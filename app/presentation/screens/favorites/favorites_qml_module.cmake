# The favourites screen's QML module, built into the app_favorites_screens area:
# `import Quillmere.Favorites`. Static: libapp links app_favorites_screensplugin and imports it
# with Q_IMPORT_QML_PLUGIN(Quillmere_FavoritesPlugin).
set(_favorites_qml_files
    presentation/screens/favorites/FavoritesScreen.qml)
foreach(_f IN LISTS _favorites_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_favorites_screens
    URI Quillmere.Favorites
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Favorites"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse
    QML_FILES ${_favorites_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_favorites_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/favorites")
