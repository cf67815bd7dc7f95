# The settings page's QML module, built into the app_settings_screens area: `import Quillmere.Settings`.
# Static: libapp links app_settings_screensplugin and imports it with Q_IMPORT_QML_PLUGIN.
set(_settings_qml_files
    presentation/screens/settings/SettingsScreen.qml
    presentation/screens/settings/SettingTile.qml
    presentation/screens/settings/SettingsIcon.qml)
foreach(_f IN LISTS _settings_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_settings_screens
    URI Quillmere.Settings
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Settings"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse Quillmere.Support
    QML_FILES ${_settings_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_settings_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/settings")
