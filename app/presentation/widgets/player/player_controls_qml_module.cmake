# The player controls' QML module, built into the app_player_ui area:
# `import Quillmere.PlayerControls`. Static: consumers link app_player_ui and
# app_player_uiplugin and import the plugin with Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin).
set(_player_ui_qml_files
    presentation/widgets/player/buttons/PlayerIcon.qml
    presentation/widgets/player/buttons/FocusablePlayerButton.qml
    presentation/widgets/player/buttons/FocusablePlayerButtonCompact.qml
    presentation/widgets/player/buttons/FocusableSlider.qml
    presentation/widgets/player/buttons/FocusableVolumeSlider.qml
    presentation/widgets/player/buttons/FocusableCloseButton.qml
    presentation/widgets/player/controls/PlayerControlsOverlay.qml
    presentation/widgets/player/lock/PlayerLockOverlay.qml
    presentation/widgets/player/scope/PlayerFocusScope.qml
    presentation/widgets/player/episodes/EpisodeListPanel.qml
    presentation/widgets/player/dialogs/TrackDialog.qml
    presentation/widgets/player/media_info/MediaInfoPanel.qml
    presentation/widgets/player/subtitles/SubtitleQuickAdjustPanel.qml
    presentation/widgets/player/gestures/PlayerGestureLayer.qml
    presentation/widgets/player/gestures/GestureFeedbackOverlay.qml
    presentation/widgets/player/gestures/ZoomIndicator.qml
    presentation/widgets/player/error/PlayerErrorOverlay.qml
    presentation/widgets/player/error/PlayerErrorButton.qml)
foreach(_f IN LISTS _player_ui_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_player_ui
    URI Quillmere.PlayerControls
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/PlayerControls"
    DEPENDENCIES QtQuick Quillmere.Focus Quillmere.Controls
    QML_FILES ${_player_ui_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
foreach(_d buttons controls lock scope episodes dialogs media_info gestures lifecycle error subtitles)
    target_include_directories(app_player_ui PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/player/${_d}")
endforeach()
