# The browsing controls, the detail-page pieces and the parental PIN dialogs, built into the
# app_browse_ui area:
# `import Quillmere.Browse`. Static: libapp links app_browse_uiplugin and imports it with
# Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin).
set(_browse_qml_files
    presentation/widgets/browse/BrowseIcon.qml
    presentation/widgets/browse/browse_icon_paths.js
    presentation/widgets/browse/BrowseModalFrame.qml
    presentation/widgets/browse/OptimizedNetworkImage.qml
    presentation/widgets/browse/ShimmerSweep.qml
    presentation/widgets/browse/AnimatedLoadingIndicator.qml
    presentation/widgets/browse/SearchFilterBar.qml
    presentation/widgets/browse/CategorySidebarRow.qml
    presentation/widgets/browse/CategoryEntryMetrics.qml
    presentation/widgets/browse/CategorySearchDialog.qml
    presentation/widgets/browse/MobileCategoryLayout.qml
    presentation/widgets/browse/MobileCategoryOverlay.qml
    presentation/widgets/browse/MobileFilterOverlay.qml
    presentation/widgets/browse/SortPickerSheet.qml
    presentation/widgets/browse/RangePickerSheet.qml
    presentation/widgets/browse/RangeFilterDialog.qml
    presentation/widgets/browse/ContentMetaRow.qml
    presentation/widgets/browse/MediaBadge.qml
    presentation/widgets/browse/DateAddedBadge.qml
    presentation/widgets/browse/FavouritableGridItem.qml
    presentation/widgets/browse/GridItemActionSheet.qml
    presentation/widgets/detail/ActionButton.qml
    presentation/widgets/detail/ActionButtonRow.qml
    presentation/widgets/detail/ExpandableText.qml
    presentation/widgets/detail/MediaInfoCard.qml
    presentation/widgets/detail/WatchProgressBar.qml
    presentation/widgets/parental/PinKeypad.qml
    presentation/widgets/parental/PinDots.qml
    presentation/widgets/parental/PinDialog.qml
    presentation/widgets/parental/PinDialogWithRemember.qml)
foreach(_f IN LISTS _browse_qml_files)
    get_filename_component(_name "${_f}" NAME)
    set_source_files_properties("${_f}" PROPERTIES QT_RESOURCE_ALIAS "${_name}")
endforeach()
qt_add_qml_module(app_browse_ui
    URI Quillmere.Browse
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quillmere/Browse"
    DEPENDENCIES QtQuick Quillmere.Controls Quillmere.Focus
    QML_FILES ${_browse_qml_files})
# The generated type registrations include the headers by file name.
target_include_directories(app_browse_ui PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/browse"
    "${CMAKE_CURRENT_SOURCE_DIR}/presentation/widgets/parental")
