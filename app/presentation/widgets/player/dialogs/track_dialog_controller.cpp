/*
 * Runs a modal list dialog: it holds the entries for the view, keeps the keyboard focus inside and
 * runs the chosen entry. open() fills the model, the view registers its items by row, and one
 * frame later the focus goes to the initial row. Keys go through handleEntryKey for a row and
 * handleFrameKey for the dialog, which closes it or moves the focus. m_shown gates the delayed
 * steps, so a callback that arrives after close() does nothing. Callbacks may close, reopen or
 * destroy the dialog, hence the copies and QPointer checks around them.
 */
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"

#include "core/services/focus/focus_node.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QQuickWindow>
#include <limits>

namespace {
constexpr auto kTag = "TrackDialog";
}

// --- model ------------------------------------------------------------------------------------

int TrackDialogEntriesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows, and entries have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TrackDialogEntriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const TrackDialogEntry &e = m_entries.at(index.row());
    switch (role) {
    case KindRole: return e.isTile() ? QStringLiteral("tile") : QStringLiteral("divider");
    case TitleRole: return e.title;
    case SubtitleRole: return e.subtitle;
    case IconRole: return e.icon;
    case SelectedRole: return e.isSelected;
    case AutofocusRole: return e.autofocus;
    case TrapUpRole: return e.trapUp;
    case TrapDownRole: return e.trapDown;
    default: return {};
    }
}

QHash<int, QByteArray> TrackDialogEntriesModel::roleNames() const
{
    return {{KindRole, "kind"},         {TitleRole, "title"},         {SubtitleRole, "subtitle"},
            {IconRole, "icon"},         {SelectedRole, "selected"},   {AutofocusRole, "autofocus"},
            {TrapUpRole, "trapUp"},     {TrapDownRole, "trapDown"}};
}

void TrackDialogEntriesModel::reset(QList<TrackDialogEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// --- controller -------------------------------------------------------------------------------

TrackDialogController::TrackDialogController(QObject *parent)
    : QObject(parent)
    , m_model(new TrackDialogEntriesModel(this))
{
}

// Cuts the link before the members are destroyed. QObject's own disconnect comes later, when the
// lambda would read members that are gone.
TrackDialogController::~TrackDialogController() { disconnect(m_scopeConnection); }

QColor TrackDialogController::accentColor() const
{
    // An invalid colour means the spec sets none, so the primary colour of the control style is
    // used.
    return m_spec.accentColor.isValid() ? m_spec.accentColor : ControlStyle::instance()->primary();
}

void TrackDialogController::open(TrackDialogSpec spec)
{
    // Runs before the entries are stored, so m_spec and the model carry the same trap flags.
    spec.entries = TrackDialogFrame::prepareTraps(std::move(spec.entries));
    m_spec = spec;
    // Must come before the model reset: the old row numbers no longer apply, and clearing
    // afterwards would throw away items registered while the view rebuilds.
    m_entryItems.clear();
    m_model->reset(spec.entries);
    emit specChanged();
    if (!m_shown) {
        m_shown = true;
        emit shownChanged();
    }
    // The view has made its entries now; the focus moves into the dialog after its first frame.
    QQuickWindow *window = m_dialogNode ? m_dialogNode->window() : nullptr;
    FrameScheduler::afterNextFrame(this, [this] { takeInitialFocus(); }, window);
}

int TrackDialogController::autofocusRow() const
{
    const auto &entries = m_model->entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isTile() && entries.at(i).autofocus)
            return int(i);
    }
    return -1;
}

// The first tile marked autofocus wins, else the first tile of all; dividers are passed over. For
// divider, tile, marked tile the result is 2, and without the mark it is 1. A list without tiles
// gives -1.
int TrackDialogController::initialFocusRow() const
{
    if (const int marked = autofocusRow(); marked >= 0)
        return marked;
    const auto &entries = m_model->entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isTile())
            return int(i);
    }
    return -1;
}

int TrackDialogController::focusedRow() const
{
    for (auto it = m_entryItems.constBegin(); it != m_entryItems.constEnd(); ++it) {
        if (*it && (*it)->hasActiveFocus())
            return it.key();
    }
    return -1;
}

void TrackDialogController::close()
{
    if (!m_shown)
        return;
    // Cleared before anything is emitted, so a handler that calls close() again returns at once
    // and `closed` is not sent twice.
    m_shown = false;
    emit shownChanged();
    // A handler of `closed` may delete this controller, so members are read again only while the
    // pointer is still set.
    QPointer<TrackDialogController> self(this);
    emit closed();
    if (self && m_onClosed) {
        // Calls a local copy, because the callback may replace m_onClosed or destroy its owner
        // while it runs.
        const auto onClosed = m_onClosed;
        PlayerUi::guarded(kTag, "close", onClosed);
    }
}

void TrackDialogController::activate(int row)
{
    const auto &entries = m_model->entries();
    if (!m_shown || row < 0 || row >= entries.size() || !entries.at(row).isTile())
        return;
    const TrackDialogEntry entry = entries.at(row); // a copy: the callback may open another spec
    // Both close() and onTap may destroy the controller. What follows uses the local entry, and
    // `self` is tested before the last close().
    QPointer<TrackDialogController> self(this);
    if (entry.close == TrackDialogEntry::Close::Before)
        close();
    if (entry.onTap)
        PlayerUi::guarded(kTag, "entry", entry.onTap);
    if (self && entry.close == TrackDialogEntry::Close::After)
        close();
}

void TrackDialogController::registerFrame(QQuickItem *dialogNode, QQuickItem *contentScope)
{
    m_dialogNode = dialogNode;
    m_contentScope = contentScope;
    // Registering again replaces the scope; without this the former one would still trigger
    // keepFocus().
    disconnect(m_scopeConnection);
    if (!contentScope)
        return;
    m_scopeConnection = connect(contentScope, &QQuickItem::activeFocusChanged, this, [this](bool focused) {
        // Waits a frame because focus that moves from one item to another can leave the scope for
        // a moment. keepFocus() then judges the settled state.
        if (!focused && m_shown)
            FrameScheduler::afterNextFrame(this, [this] { keepFocus(); },
                                           m_dialogNode ? m_dialogNode->window() : nullptr);
    });
}

void TrackDialogController::keepFocus()
{
    // Everything is checked again, since the dialog may have closed or the focus may have come
    // back during the frame.
    if (!m_shown || !m_dialogNode || (m_contentScope && m_contentScope->hasActiveFocus()))
        return;
    if (!m_dialogNode->hasActiveFocus())
        FocusNode::requestFocus(m_dialogNode);
}

void TrackDialogController::registerEntry(int row, QQuickItem *item)
{
    if (!item)
        return;
    m_entryItems.insert(row, item);
    // Fires on loss as well as gain, so a move between two rows emits focusedRowChanged twice,
    // while the haptic click comes only with the gain.
    connect(item, &QQuickItem::activeFocusChanged, this, [this](bool focused) {
        if (focused)
            HapticFeedback::selectionClick();
        emit focusedRowChanged();
    });
}

void TrackDialogController::unregisterEntry(int row, QQuickItem *item)
{
    const auto it = m_entryItems.constFind(row);
    // The row may already belong to a newer item. If a new delegate registers row 2 before the old
    // one unregisters, the new entry stays; a pointer that has become null is removed too.
    if (it != m_entryItems.constEnd() && (it->data() == item || !*it))
        m_entryItems.remove(row);
}

void TrackDialogController::registerCloseButton(QQuickItem *item) { m_closeButton = item; }

QQuickItem *TrackDialogController::entryItem(int row) const { return m_entryItems.value(row).data(); }

void TrackDialogController::takeInitialFocus()
{
    if (!m_shown)
        return;
    // Without a tile the row is -1, which has no item. In that case, or when the request fails,
    // the dialog node takes the focus so that keys still reach the dialog.
    if (QQuickItem *item = entryItem(initialFocusRow()); item && FocusNode::requestFocus(item))
        return;
    if (m_dialogNode)
        FocusNode::requestFocus(m_dialogNode);
}

bool TrackDialogController::handleEntryKey(int row, int key, bool released, bool autoRepeat)
{
    const auto &entries = m_model->entries();
    if (released || row < 0 || row >= entries.size())
        return false;
    const TrackDialogEntry &entry = entries.at(row);
    // A trapped key is reported as handled without moving, so it stops at this row.
    if ((KeyboardUtils::isUpKey(key) && entry.trapUp) || (KeyboardUtils::isDownKey(key) && entry.trapDown))
        return true;
    if (PlayerKeys::isActivateKey(key)) {
        // A held key is consumed but activates just once, on the first key-down.
        if (!autoRepeat)
            activate(row);
        return true;
    }
    return false;
}

// The close button comes first, then the tiles in row order. focusNextInTraversal() falls back on
// the first of them.
QList<QQuickItem *> TrackDialogController::focusables() const
{
    QList<QQuickItem *> items;
    if (m_closeButton && FocusNode::canRequestFocus(m_closeButton))
        items << m_closeButton;
    const auto &entries = m_model->entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QQuickItem *item = entryItem(int(i));
        if (entries.at(i).isTile() && FocusNode::canRequestFocus(item))
            items << item;
    }
    return items;
}

bool TrackDialogController::moveSpatially(NavDirection direction)
{
    const QList<QQuickItem *> items = focusables();
    QQuickItem *from = nullptr;
    for (QQuickItem *item : items) {
        if (item->hasActiveFocus())
            from = item;
    }
    if (!from)
        return false;
    const auto fromRect = FocusNode::sceneRect(from);
    if (!fromRect)
        return false;
    QQuickItem *best = nullptr;
    double bestScore = std::numeric_limits<double>::infinity();
    for (QQuickItem *candidate : items) {
        if (candidate == from)
            continue;
        const auto rect = FocusNode::sceneRect(candidate);
        if (!rect || !SpatialNavigationEngine::isInDirection(*fromRect, *rect, direction))
            continue;
        const double s = SpatialNavigationEngine::score(*fromRect, *rect, direction);
        // The lowest score wins. The strict comparison keeps the earlier item on a tie, so the
        // result follows the order of focusables().
        if (!best || s < bestScore) {
            best = candidate;
            bestScore = s;
        }
    }
    return best && FocusNode::requestFocus(best);
}

bool TrackDialogController::focusNextInTraversal()
{
    if (!m_dialogNode)
        return false;
    const QList<QQuickItem *> items = focusables();
    QQuickItem *item = m_dialogNode;
    // The focus chain can pass through items that are not entries, so those are skipped. It
    // normally ends on returning to the dialog node; the limit of 1000 stops a chain that never
    // does.
    for (int guard = 0; guard < 1000; ++guard) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == m_dialogNode)
            break;
        if (items.contains(item))
            return FocusNode::requestFocus(item);
    }
    return !items.isEmpty() && FocusNode::requestFocus(items.constFirst());
}

bool TrackDialogController::handleFrameKey(int key, bool released, bool autoRepeat)
{
    if (!m_shown || released)
        return false;
    if (KeyboardUtils::isBackKey(key)) {
        // Only the first press closes. Repeats of a held Back key are still consumed, so they
        // don't reach what lies behind the dialog.
        if (!autoRepeat)
            close();
        return true;
    }
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (!isMovement(direction))
        return false;
    // With the focus on the dialog node itself, moveSpatially() has no entry to start from, so Up
    // and Down both enter the list through the focus chain.
    if ((direction == NavDirection::Up || direction == NavDirection::Down) && m_dialogNode
        && FocusNode::hasPrimaryFocus(m_dialogNode))
        return focusNextInTraversal();
    return moveSpatially(direction);
}
