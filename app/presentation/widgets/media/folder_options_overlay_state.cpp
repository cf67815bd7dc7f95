/*
 * Builds the action rows for a folder or share, shows them in a sheet and reports the chosen one.
 * The showFor calls prepare a title, a subtitle and a row list and hand them to show(), which
 * stores the callback and resets both highlights. Select and tap() both end in choose(), which
 * closes the sheet and then runs the callback, while the back keys and close() drop it unrun. One
 * show() therefore leads to one callback run at most.
 */
#include "presentation/widgets/media/folder_options_overlay_state.h"

#include "core/logging/app_logger.h"
#include "core/models/local_media.h"
#include "core/models/network_share.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <QVariantMap>

namespace {
const QString kTag = QStringLiteral("FolderOptionsOverlay");

// The label and icon describe what choosing the row will do, so a pinned entry reads "Unpin". The
// identifier is "pin" in both cases: the receiver has to work out the direction from the entry
// itself.
FolderMenuOption pinOption(bool pinned)
{
    return {QStringLiteral("pin"), pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Top"),
            pinned ? QStringLiteral("pin_filled") : QStringLiteral("pin_outline"), false};
}
} // namespace

QList<FolderMenuOption> FolderOptionsOverlayState::localFolderMenu(const LocalFolder &folder)
{
    return {
        {QStringLiteral("refresh"), QStringLiteral("Refresh"), QStringLiteral("refresh"), false},
        {QStringLiteral("rename"), QStringLiteral("Rename"), QStringLiteral("rename"), false},
        {QStringLiteral("info"), QStringLiteral("Info"), QStringLiteral("info_outline"), false},
        pinOption(folder.isPinned),
        {QStringLiteral("remove"), QStringLiteral("Remove"), QStringLiteral("delete"), true},
    };
}

QList<FolderMenuOption> FolderOptionsOverlayState::networkShareMenu(const NetworkShare &share, bool keyChanged)
{
    QList<FolderMenuOption> menu{
        {QStringLiteral("refresh"), QStringLiteral("Refresh"), QStringLiteral("refresh"), false},
        {QStringLiteral("rename"), QStringLiteral("Rename"), QStringLiteral("rename"), false},
        {QStringLiteral("edit"), QStringLiteral("Edit Connection"), QStringLiteral("edit"), false},
        {QStringLiteral("info"), QStringLiteral("Info"), QStringLiteral("info_outline"), false},
        pinOption(share.isPinned),
        {QStringLiteral("remove"), QStringLiteral("Remove"), QStringLiteral("delete"), true},
    };
    // Index 3 is tied to the list above: the new row lands after Edit Connection (2) and pushes
    // Info to 4, giving seven rows instead of six. Reordering the list means adjusting this
    // number.
    if (keyChanged)
        menu.insert(3, {QStringLiteral("acceptKey"), QStringLiteral("Accept New Server Key"), QStringLiteral("key"), false});
    return menu;
}

void FolderOptionsOverlayState::showForLocalFolder(const LocalFolder &folder, Dispatch dispatch)
{
    show(folder.effectiveName(), folder.path, localFolderMenu(folder), std::move(dispatch));
}

void FolderOptionsOverlayState::showForNetworkShare(const NetworkShare &share, Dispatch dispatch)
{
    showForNetworkShare(share, false, std::move(dispatch));
}

void FolderOptionsOverlayState::showForNetworkShare(const NetworkShare &share, bool keyChanged, Dispatch dispatch)
{
    show(share.effectiveName(), share.displayUri(), networkShareMenu(share, keyChanged), std::move(dispatch));
}

// Calling this while the sheet is open swaps the content in place: the earlier callback is
// replaced without being run, and openChanged stays silent.
void FolderOptionsOverlayState::show(const QString &title, const QString &subtitle, QList<FolderMenuOption> options,
                                     Dispatch dispatch)
{
    m_title = title;
    m_subtitle = subtitle;
    m_options = std::move(options);
    m_dispatch = std::move(dispatch);
    // The old indices may not fit the new list: focus on row 6 of a seven-row share menu would
    // point past the end of a five-row folder menu. -1 means that no row is hovered.
    m_focusedIndex = 0;
    m_hoveredIndex = -1;
    // Signals go out after all the content is stored, so a handler that reads the getters sees one
    // consistent menu.
    emit contentChanged();
    emit highlightChanged();
    if (!m_open) {
        m_open = true;
        emit openChanged();
    }
}

QVariantList FolderOptionsOverlayState::optionsForView() const
{
    QVariantList list;
    for (const FolderMenuOption &option : m_options) {
        list.append(QVariantMap{{QStringLiteral("identifier"), option.identifier},
                                {QStringLiteral("label"), option.label},
                                {QStringLiteral("icon"), option.icon},
                                {QStringLiteral("destructive"), option.destructive}});
    }
    return list;
}

bool FolderOptionsOverlayState::keyPressed(int key, bool autoRepeat)
{
    if (!m_open)
        return false;
    // Only key-downs act: a held key moves one row.
    if (autoRepeat)
        return false;
    if (KeyboardUtils::isBackKey(key)) {
        close();
        return true;
    }
    if (KeyboardUtils::isSelectKey(key)) {
        choose(m_focusedIndex);
        return true;
    }
    switch (key) {
    case Qt::Key_Down:
        // At the last row the key is still consumed but nothing changes, so there is no
        // wrap-around. With an empty list the test is 0 < -1, and the index stays 0.
        if (m_focusedIndex < int(m_options.size()) - 1) {
            ++m_focusedIndex;
            emit highlightChanged();
        }
        return true;
    case Qt::Key_Up:
        if (m_focusedIndex > 0) {
            --m_focusedIndex;
            emit highlightChanged();
        }
        return true;
    default:
        return false;
    }
}

bool FolderOptionsOverlayState::keyReleased(int, bool)
{
    return false;
}

void FolderOptionsOverlayState::hover(int index, bool entered)
{
    if (entered) {
        if (m_hoveredIndex != index) {
            m_hoveredIndex = index;
            emit highlightChanged();
        }
    } else if (m_hoveredIndex == index) {
        // Only the row that is still hovered may clear the hover. If the pointer moves from row 2
        // to row 3 and "entered 3" arrives before "left 2", the late leave must not wipe out 3.
        m_hoveredIndex = -1;
        emit highlightChanged();
    }
}

void FolderOptionsOverlayState::tap(int index)
{
    choose(index);
}

void FolderOptionsOverlayState::close()
{
    // Dropped even when the sheet is already closed, so whatever the callback captured is
    // released.
    m_dispatch = nullptr;
    if (!m_open)
        return;
    m_open = false;
    m_hoveredIndex = -1;
    emit openChanged();
}

void FolderOptionsOverlayState::choose(int index)
{
    // Also stops Select on an empty menu, where the focused index 0 has no row.
    if (!m_open || index < 0 || index >= int(m_options.size()))
        return;
    const QString identifier = m_options.at(index).identifier;
    // Taken out before close(), which would otherwise clear it. Running it from a local also lets
    // the callback call show() on this same sheet without overwriting the function being executed.
    Dispatch dispatch = std::move(m_dispatch);
    close();
    AppLogger::info(QStringLiteral("[OPTIONS] Chosen: ") + identifier, LogCategory::Ui, kTag);
    if (dispatch)
        dispatch(identifier);
}
