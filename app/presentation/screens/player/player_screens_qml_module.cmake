# The player screens' QML module, built into the app_player_screens area:
# `import Quillmere.PlayerScreens`. Static: the application links app_player_screensplugin and
# imports it with Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin).
set(_player_screens_qml_files
    presentation/screens/player/LivePlayerScreen.qml
    presentation/screens/player/VodPlayerScreen.qml)
foreach(_f IN LISTS _player_screens_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_player_screens
    URI Quillmere.PlayerScreens
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/PlayerScreens"
    DEPENDENCIES QtQuick Quillmere.Focus Quillmere.Controls Quillmere.PlayerControls Quillmere.Support
    QML_FILES ${_player_screens_qml_files})
target_include_directories(app_player_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/player")
