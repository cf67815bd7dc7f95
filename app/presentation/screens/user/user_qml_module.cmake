# The account manager's QML module, built into the app_user_screens area: `import Quillmere.User`.
# Static: libapp links app_user_screensplugin and imports it with Q_IMPORT_QML_PLUGIN.
set(_user_qml_files
    presentation/screens/user/UserManagerScreen.qml
    presentation/screens/user/UserCard.qml
    presentation/screens/user/UserHeaderButton.qml
    presentation/screens/user/UserActionIconButton.qml
    presentation/screens/user/UserKeyHint.qml
    presentation/screens/user/UserDialogButton.qml
    presentation/screens/user/UserIcon.qml
    presentation/screens/user/AddAccountSheet.qml
    presentation/screens/user/EditUserDialog.qml
    presentation/screens/user/DeleteUserDialog.qml)
foreach(_f IN LISTS _user_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_user_screens
    URI Quillmere.User
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/User"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse Quillmere.Support
    QML_FILES ${_user_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_user_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/user")
