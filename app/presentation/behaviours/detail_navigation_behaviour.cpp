/*
 * Turns remote-control keys into a position on a detail page: a zone, an item index inside it and,
 * for the content zone, a row. componentComplete applies the initial zone and asks for the focus
 * once; after that both handleKey and the QKeyEvent overload end in the same switch, which changes
 * the position and emits navigationChanged, or emits a request such as itemActivated. The setters
 * only store zones and counts and leave the position alone, because each step compares against the
 * values current at that moment.
 */
#include "presentation/behaviours/detail_navigation_behaviour.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <QKeyEvent>
#include <QQuickWindow>

DetailNavigationBehaviour::DetailNavigationBehaviour(QObject *parent)
    : QObject(parent)
{
}

QVariantList DetailNavigationBehaviour::zones() const
{
    QVariantList list;
    for (DetailNavigationZone z : m_zones)
        list.append(QVariant::fromValue(z));
    return list;
}

// Keeps the order of the entries and drops those that are not a number in the enum's range, so 0,
// 7, 3 becomes Header, Content with one warning for 7. Duplicates are kept.
void DetailNavigationBehaviour::setZones(const QVariantList &zones)
{
    QList<DetailNavigationZone> list;
    for (const QVariant &v : zones) {
        bool ok = false;
        const int value = v.toInt(&ok);
        if (ok && value >= int(DetailNavigationZone::Header) && value <= int(DetailNavigationZone::Content))
            list.append(DetailNavigationZone(value));
        else
            AppLogger::warning(QStringLiteral("Ignoring an unknown detail zone: %1").arg(v.toString()),
                               LogCategory::Navigation, u"DetailScreenNavigation");
    }
    setZoneList(list);
}

void DetailNavigationBehaviour::setZoneList(const QList<DetailNavigationZone> &zones)
{
    if (m_zones == zones)
        return;
    m_zones = zones;
    emit configChanged();
}

void DetailNavigationBehaviour::setInitialZone(DetailNavigationZone zone)
{
    if (m_initialZone == zone)
        return;
    m_initialZone = zone;
    emit configChanged();
}

void DetailNavigationBehaviour::setActionItemCount(int n)
{
    if (m_actionItemCount == n)
        return;
    m_actionItemCount = n;
    emit configChanged();
}

void DetailNavigationBehaviour::setContentColumnCount(int n)
{
    if (m_contentColumnCount == n)
        return;
    m_contentColumnCount = n;
    emit configChanged();
}

void DetailNavigationBehaviour::setContentItemCount(int n)
{
    if (m_contentItemCount == n)
        return;
    m_contentItemCount = n;
    emit configChanged();
}

void DetailNavigationBehaviour::setFocusItem(QQuickItem *item)
{
    if (m_focusItem == item)
        return;
    m_focusItem = item;
    emit focusItemChanged();
}

// The index is taken as given; the caller keeps it from 0 to one less than the current zone's item
// count.
void DetailNavigationBehaviour::setZoneItemIndex(int index)
{
    if (m_zoneItemIndex == index)
        return;
    m_zoneItemIndex = index;
    emit navigationChanged();
}

void DetailNavigationBehaviour::componentComplete()
{
    initNavigation();
}

// Can be called again to return to the initial zone, but asks for the focus only once. While no
// focus item is set m_initialised stays false, so a later call can still ask.
void DetailNavigationBehaviour::initNavigation()
{
    m_currentZone = m_initialZone;
    makeZoneValid();
    emit navigationChanged();
    if (m_initialised || !m_focusItem)
        return;
    m_initialised = true;
    // The item may be destroyed before that frame; the guarded pointer is then null rather than
    // dangling.
    QPointer<QQuickItem> item = m_focusItem;
    FrameScheduler::afterNextFrame(
        this,
        [item] {
            if (FocusNode::canRequestFocus(item))
                FocusNode::requestFocus(item);
        },
        item->window());
}

// Falls back to the first listed zone, or to Actions when the list is empty: an initial Actions
// with the zones Info, Content starts in Info.
void DetailNavigationBehaviour::makeZoneValid()
{
    if (m_zones.contains(m_currentZone))
        return;
    m_currentZone = m_zones.isEmpty() ? DetailNavigationZone::Actions : m_zones.first();
}

// The number of positions for left and right. For the content zone these are its columns; its rows
// are counted by m_contentItemCount and walked with up and down.
int DetailNavigationBehaviour::itemCount(DetailNavigationZone zone) const
{
    switch (zone) {
    case DetailNavigationZone::Actions: return m_actionItemCount;
    case DetailNavigationZone::Content: return m_contentColumnCount;
    case DetailNavigationZone::Header:
    case DetailNavigationZone::Info: return 1;
    }
    return 1;
}

void DetailNavigationBehaviour::setZone(DetailNavigationZone zone)
{
    m_currentZone = zone;
    // Both indexes start over, since the new zone may have fewer items than the old one. The
    // signal comes after all three fields agree.
    m_zoneItemIndex = 0;
    m_contentItemIndex = 0;
    emit navigationChanged();
}

void DetailNavigationBehaviour::moveToNextZone()
{
    // The search finds the first match, so the list needs each zone once. A current zone that is
    // no longer listed gives -1 and moves on to the first zone.
    const qsizetype at = m_zones.indexOf(m_currentZone);
    if (at < 0) {
        if (!m_zones.isEmpty())
            setZone(m_zones.first());
        return;
    }
    if (at < m_zones.size() - 1)
        setZone(m_zones.at(at + 1));
}

void DetailNavigationBehaviour::moveToPreviousZone()
{
    const qsizetype at = m_zones.indexOf(m_currentZone);
    // Both the first zone (0) and an unlisted one (-1) stay where they are.
    if (at > 0)
        setZone(m_zones.at(at - 1));
}

KeyEventResult DetailNavigationBehaviour::handleKeyEvent(const QKeyEvent &event)
{
    return handleKeyEvent(event.key(), KeyboardUtils::eventKind(event));
}

bool DetailNavigationBehaviour::handleKey(int key, bool released, bool autoRepeat)
{
    return handleKeyEvent(key, KeyboardUtils::eventKind(released, autoRepeat))
        == KeyEventResult::Handled;
}

KeyEventResult DetailNavigationBehaviour::handleKeyEvent(int key, std::optional<KeyEventKind> kind)
{
    if (!kind || *kind == KeyEventKind::Up)
        return KeyEventResult::Ignored;

    switch (key) {
    case Qt::Key_Up:
        // Rows come before zones: from row 2 it takes two presses to reach row 0, and the third
        // leaves the content zone.
        if (m_currentZone == DetailNavigationZone::Content && m_contentItemIndex >= 1) {
            --m_contentItemIndex;
            emit navigationChanged();
        } else {
            moveToPreviousZone();
        }
        return KeyEventResult::Handled;
    case Qt::Key_Down:
        if (m_currentZone != DetailNavigationZone::Content) {
            // At the last row, or with no rows (0 < -1 is false), nothing moves, but the key is
            // still consumed.
            moveToNextZone();
        } else if (m_contentItemIndex < m_contentItemCount - 1) {
            ++m_contentItemIndex;
            emit navigationChanged();
        }
        return KeyEventResult::Handled;
    case Qt::Key_Left:
        if (m_zoneItemIndex >= 1) {
            --m_zoneItemIndex;
            emit navigationChanged();
        }
        return KeyEventResult::Handled;
    case Qt::Key_Right:
        // With three items the index stops at 2; there is no wrap-around and no step into another
        // zone.
        if (m_zoneItemIndex < itemCount(m_currentZone) - 1) {
            ++m_zoneItemIndex;
            emit navigationChanged();
        }
        return KeyEventResult::Handled;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // On the press only: a held key does not act again on every repeat.
        if (*kind == KeyEventKind::Down)
            emit itemActivated(m_currentZone, m_zoneItemIndex);
        return KeyEventResult::Handled;
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        emit playRequested();
        return KeyEventResult::Handled;
    default:
        return KeyEventResult::Ignored;
    }
}
