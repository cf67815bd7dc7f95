# The sign-in screens' QML module, built into the app_auth area: `import Quillmere.Auth`.
# Static: libapp links app_authplugin and imports it with Q_IMPORT_QML_PLUGIN(Quillmere_AuthPlugin).
set(_auth_qml_files
    presentation/screens/auth/LoginScreen.qml
    presentation/screens/auth/XtreamLoginScreen.qml
    presentation/screens/auth/M3uLoginScreen.qml
    presentation/screens/auth/ActivationCodeScreen.qml
    presentation/screens/auth/SignInFormPage.qml
    presentation/screens/auth/SignInButton.qml
    presentation/screens/auth/SignInField.qml
    presentation/screens/auth/SignInDialog.qml
    presentation/screens/auth/SignInErrorBox.qml
    presentation/screens/auth/SignInIcon.qml
    presentation/screens/auth/SignInBackground.qml
    presentation/widgets/sync_overlay/AnimatedSyncOverlay.qml)
foreach(_f IN LISTS _auth_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_auth
    URI Quillmere.Auth
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Auth"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Support
    QML_FILES ${_auth_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_auth PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/auth"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/sync_overlay")
