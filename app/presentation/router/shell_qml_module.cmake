# The shell's QML module, built into the app_shell area: `import Quillmere.Shell`.
# Static: libapp links app_shellplugin and imports it with Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin).
set(_shell_qml_files
    presentation/router/RouterView.qml
    presentation/router/ErrorPage.qml
    presentation/router/RoutePlaceholder.qml
    presentation/screens/splash/SplashScreen.qml)
foreach(_f IN LISTS _shell_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_shell
    URI Quillmere.Shell
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Shell"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus
    QML_FILES ${_shell_qml_files}
    RESOURCES assets/images/logo.png)
# The generated type registrations include the headers by file name.
target_include_directories(app_shell PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/router"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/mixins/screen"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/splash")
