# The movie and series browsers' and detail pages' QML module, built into the
# app_catalogue_screens area: `import Quillmere.Catalogue`. Static: libapp links app_catalogue_screensplugin and imports it
# with Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin).
set(_catalogue_qml_files
    presentation/screens/vod/CatalogueBrowserPage.qml
    presentation/screens/vod/VodCategoriesScreen.qml
    presentation/screens/series/SeriesCategoriesScreen.qml
    presentation/screens/vod/VodDetailScreen.qml
    presentation/screens/vod/DetailChips.qml
    presentation/screens/vod/DetailPlaceholder.qml
    presentation/screens/series/SeriesDetailScreen.qml
    presentation/screens/series/SeasonChip.qml
    presentation/screens/series/EpisodeCard.qml)
foreach(_f IN LISTS _catalogue_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_catalogue_screens
    URI Quillmere.Catalogue
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Catalogue"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus Quillmere.Shell Quillmere.Browse Quillmere.Support
    QML_FILES ${_catalogue_qml_files})
# The generated type registration includes each QML_ELEMENT header by its bare name.
target_include_directories(app_catalogue_screens PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/vod"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/screens/series")
