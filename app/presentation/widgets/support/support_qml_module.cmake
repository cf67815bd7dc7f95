# The support dialogs and views (diagnosis, feedback, advertising slots) and the consent page:
# `import Quillmere.Support`, built into the app_support_ui area.
set(_support_qml_files
    presentation/widgets/support/DiagnosisDialog.qml
    presentation/widgets/support/FeedbackDialog.qml
    presentation/widgets/support/BannerAdWidget.qml
    presentation/widgets/support/NativeAdCard.qml
    presentation/widgets/support/SupportButton.qml
    presentation/widgets/support/SupportIcon.qml
    presentation/screens/consent/ConsentFallbackScreen.qml)
foreach(_f IN LISTS _support_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_support_ui
    URI Quillmere.Support
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Support"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse
    QML_FILES ${_support_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_support_ui PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/support")
