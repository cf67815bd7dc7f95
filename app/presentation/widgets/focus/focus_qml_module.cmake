# The focus framework's QML module, built into the app_focus area: `import Quillmere.Focus`.
# Static: consumers link app_focus and app_focusplugin and import the plugin with
# Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin).
set(_focus_qml_files
    presentation/widgets/focus/FocusTooltipOverlay.qml
    presentation/widgets/focus/InputModeWrapper.qml
    presentation/widgets/focus/NavigableScaffold.qml)
foreach(_f IN LISTS _focus_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_focus
    URI Quillmere.Focus
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Focus"
    QML_FILES ${_focus_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_focus PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/core/services/focus"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/mixins/focus_scope")
