# The home hub's QML module, built into the app_home area: `import Quillmere.Home`.
# Static: libapp links app_homeplugin and imports it with Q_IMPORT_QML_PLUGIN(Quillmere_HomePlugin).
set(_home_qml_files
    presentation/screens/home/HomeScreen.qml
    presentation/screens/home/HomeCard.qml
    presentation/screens/home/HomeHeaderButton.qml
    presentation/screens/home/HomeIcon.qml
    presentation/screens/home/HomeDialogFrame.qml
    presentation/screens/home/HomeDialogButton.qml
    presentation/widgets/dialogs/validation_dialogs/ValidationDialog.qml)
foreach(_f IN LISTS _home_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_home
    URI Quillmere.Home
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Home"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Support
    QML_FILES ${_home_qml_files})
# The generated type registrations include the headers by file name.
target_include_directories(app_home PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/home"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/dialogs/validation_dialogs")
