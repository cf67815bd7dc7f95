# The controls' QML module, built into the app_controls area: `import Quillmere.Controls`.
# Static: consumers link app_controls and app_controlsplugin and import the plugin with
# Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin).
set(_controls_qml_files
    presentation/widgets/common/FocusableWidget.qml
    presentation/widgets/common/FocusableIconButton.qml
    presentation/widgets/common/FocusableHeaderButton.qml
    presentation/widgets/common/SpatialFocusableWidget.qml
    presentation/widgets/common/TouchableWrapper.qml
    presentation/widgets/common/TouchableButton.qml
    presentation/widgets/common/TouchableCircle.qml
    presentation/widgets/common/TouchableListItem.qml
    presentation/widgets/common/TvTextField.qml
    presentation/widgets/common/TvTextFormField.qml
    presentation/widgets/common/TvTextFieldFrame.qml
    presentation/widgets/common/TvTextFieldBox.qml
    presentation/widgets/common/TvTextAreaField.qml
    presentation/widgets/common/CircleFace.qml
    presentation/widgets/common/ControlIcon.qml
    presentation/widgets/common/GlowBox.qml
    presentation/widgets/common/RippleLayer.qml
    presentation/widgets/common/BusySpinner.qml
    presentation/widgets/common/SnackBar.qml)
set(_controls_internal_files
    presentation/widgets/common/TvTextFieldFrame.qml
    presentation/widgets/common/TvTextFieldBox.qml
    presentation/widgets/common/CircleFace.qml
    presentation/widgets/common/RippleLayer.qml)
foreach(_f IN LISTS _controls_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
set_source_files_properties(${_controls_internal_files} PROPERTIES QT_QML_INTERNAL_TYPE TRUE)
qt_add_qml_module(app_controls
    URI Quillmere.Controls
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Controls"
    DEPENDENCIES QtQuick Quillmere.Focus
    QML_FILES ${_controls_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_controls PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/behaviours"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/common")
