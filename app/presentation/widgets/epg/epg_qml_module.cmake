# The guide line's QML module, built into the app_epg area: `import Quillmere.Epg`.
# Static: consumers link app_epg and app_epgplugin and import Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin).
set_source_files_properties(presentation/widgets/epg/ChannelEpgInfoWidget.qml
    PROPERTIES QT_RESOURCE_ALIAS ChannelEpgInfoWidget.qml)
qt_add_qml_module(app_epg
    URI Quillmere.Epg
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Epg"
    DEPENDENCIES QtQuick
    QML_FILES presentation/widgets/epg/ChannelEpgInfoWidget.qml)
target_include_directories(app_epg PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/epg"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/providers/epg")
