/*
 * Turns the hub's cards into list rows for the view and works out the texts and badge names shown
 * on them. The owner hands over a complete new list through setCards(), which compares it with the
 * stored one and announces just what differs. Reads go the other way: data() finds the row through
 * card(), then either returns a stored field or asks the card's state which line, badge or spinner
 * applies. The compact flag is shared by setCards() and lineKind(), so it can change what a row
 * shows even when its card is the same.
 */
#include "presentation/screens/home/home_card_model.h"

namespace {

// Compares every field of the item and the state plus the focus mark. A field added to either
// struct must be added here too, or a change in that field alone would leave the old card stored
// and the view would not be told.
bool sameCard(const HomeCardModel::Card &a, const HomeCardModel::Card &b)
{
    const HomeItem &x = a.item;
    const HomeItem &y = b.item;
    const HomeCardState &s = a.state;
    const HomeCardState &t = b.state;
    return x.title == y.title && x.subtitle == y.subtitle && x.icon == y.icon && x.route == y.route
        && x.color == y.color && x.contentType == y.contentType && x.countText == y.countText
        && x.syncText == y.syncText && s.status == t.status && s.progress == t.progress && s.message == t.message
        && s.needsDownload == t.needsDownload && s.queued == t.queued && s.downloading == t.downloading
        && s.failed == t.failed && s.syncing == t.syncing && a.focused == b.focused;
}

} // namespace

HomeCardModel::HomeCardModel(QObject *parent) : QAbstractListModel(parent) {}

int HomeCardModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

const HomeCardModel::Card *HomeCardModel::card(int index) const
{
    // Null for an index out of range, which the callers turn into an empty result. The pointer
    // leads into m_cards, so it must not be kept across a setCards().
    return index >= 0 && index < m_cards.size() ? &m_cards.at(index) : nullptr;
}

QString HomeCardModel::lineKind(int index) const
{
    const Card *c = card(index);
    if (!c)
        return {};
    switch (c->state.line()) {
    case HomeCardState::Line::Progress: return QStringLiteral("progress");
    case HomeCardState::Line::Queued: return QStringLiteral("queued");
    case HomeCardState::Line::Failed: return QStringLiteral("failed");
    case HomeCardState::Line::NeedsDownload: return QStringLiteral("needsDownload");
    case HomeCardState::Line::Normal: break;
    }
    // Both texts must be present. Cards without a catalogue section carry neither, so they keep
    // their subtitle in a compact window as well.
    if (m_compact && c->item.countText && c->item.syncText)
        return QStringLiteral("compact");
    return QStringLiteral("subtitle");
}

QString HomeCardModel::lineText(int index) const
{
    const Card *c = card(index);
    if (!c)
        return {};
    switch (c->state.line()) {
    case HomeCardState::Line::Progress: return c->state.progressText();
    case HomeCardState::Line::Queued:
        return c->state.message.isEmpty() ? QStringLiteral("Queued...") : c->state.message;
    case HomeCardState::Line::Failed: return QStringLiteral("Tap to retry");
    case HomeCardState::Line::NeedsDownload: return QStringLiteral("Tap to download");
    case HomeCardState::Line::Normal: break;
    }
    // Also the answer for a "compact" row: this method ignores m_compact, and the two separate
    // lines are read through CountTextRole and SyncTextRole.
    return c->item.subtitle;
}

QVariant HomeCardModel::data(const QModelIndex &index, int role) const
{
    const Card *c = index.isValid() ? card(index.row()) : nullptr;
    if (!c)
        return {};
    switch (role) {
    case TitleRole: return c->item.title;
    case SubtitleRole: return c->item.subtitle;
    case IconRole: return c->item.icon;
    case RouteRole: return c->item.route;
    case ColorRole: return c->item.color;
    // An absent text reaches the view as an empty string, so the view cannot tell absent from
    // empty by this role.
    case CountTextRole: return c->item.countText.value_or(QString());
    case SyncTextRole: return c->item.syncText.value_or(QString());
    case HasSectionRole: return c->item.contentType != HomeContentType::None;
    case FocusedRole: return c->focused;
    case NeedsDownloadRole: return c->state.needsDownload;
    case QueuedRole: return c->state.queued;
    case DownloadingRole: return c->state.downloading;
    case FailedRole: return c->state.failed;
    case SyncingRole: return c->state.syncing;
    case ProgressRole: return c->state.progress;
    case LineKindRole: return lineKind(index.row());
    case LineTextRole: return lineText(index.row());
    case BadgeRole:
        switch (c->state.badge()) {
        case HomeCardState::Badge::Download: return QStringLiteral("download");
        case HomeCardState::Badge::Retry: return QStringLiteral("retry");
        case HomeCardState::Badge::Queued: return QStringLiteral("queued");
        case HomeCardState::Badge::None: break;
        }
        return QString();
    case SpinnerRole: return c->state.spinner();
    case DebugLabelRole: return QStringLiteral("HomeCard[") + c->item.title + u']';
    default: break;
    }
    return {};
}

QHash<int, QByteArray> HomeCardModel::roleNames() const
{
    return {
        {TitleRole, "title"},
        {SubtitleRole, "subtitle"},
        {IconRole, "icon"},
        {RouteRole, "route"},
        {ColorRole, "cardColor"},
        {CountTextRole, "countText"},
        {SyncTextRole, "syncText"},
        {HasSectionRole, "hasSection"},
        {FocusedRole, "cardFocused"},
        {NeedsDownloadRole, "needsDownload"},
        {QueuedRole, "queued"},
        {DownloadingRole, "downloading"},
        {FailedRole, "failed"},
        {SyncingRole, "syncing"},
        {ProgressRole, "progress"},
        {LineKindRole, "lineKind"},
        {LineTextRole, "lineText"},
        {BadgeRole, "badge"},
        {SpinnerRole, "spinner"},
        {DebugLabelRole, "debugLabel"},
    };
}

void HomeCardModel::setCards(QList<Card> cards, bool compactWindow)
{
    // Must be worked out before m_compact is overwritten on the next line. The flag is then stored
    // ahead of any signal, so a view that reads lineKind() in response gets the new layout.
    const bool compactChanged = compactWindow != m_compact;
    m_compact = compactWindow;
    // With a different count the rows no longer match one to one, so the whole model is reset.
    // With the same count the rows are matched by position.
    if (cards.size() != m_cards.size()) {
        beginResetModel();
        m_cards = std::move(cards);
        endResetModel();
        emit countChanged();
        return;
    }
    for (int i = 0; i < cards.size(); ++i) {
        const bool changed = !sameCard(cards.at(i), m_cards.at(i));
        if (changed)
            m_cards[i] = cards.at(i);
        // A switch of the compact flag is announced for every row, because lineKind() can change
        // while the card stays equal. No role list is passed, which tells the view to read all
        // roles of the row again.
        if (changed || compactChanged)
            emit dataChanged(index(i), index(i));
    }
}
