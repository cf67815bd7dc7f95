/*
 * Holds the episodes, the index of the one that plays and a separate focused index, and turns keys
 * into focus moves or callbacks. The list item holds the keyboard focus as a whole, so moving
 * along the rows only changes the focused index. The view has to register the list and the close
 * button before focus can move between them. Choosing an episode only calls the owner; the playing
 * index changes when setEpisodes is called again.
 */
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"

#include "core/services/focus/focus_node.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <algorithm>

namespace {
constexpr auto kTag = "EpisodeListPanel";
}

int EpisodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_episodes.size());
}

QVariant EpisodeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_episodes.size())
        return {};
    const PlayerEpisode &e = m_episodes.at(index.row());
    switch (role) {
    case TitleRole:
        // Without a title or number the row position serves: row 4 becomes "Episode 5".
        return e.title.isEmpty() ? QStringLiteral("Episode %1").arg(e.episodeNumber.value_or(index.row() + 1)) : e.title;
    case LabelRole:
        // The season appears only when both numbers are known, as in "S2 E5"; otherwise the label
        // is "E5", counted from the row if need be.
        if (e.seasonNumber && e.episodeNumber)
            return QStringLiteral("S%1 E%2").arg(*e.seasonNumber).arg(*e.episodeNumber);
        return QStringLiteral("E%1").arg(e.episodeNumber.value_or(index.row() + 1));
    case CurrentRole:
        return index.row() == m_current;
    default:
        return {};
    }
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const
{
    return {{TitleRole, "title"}, {LabelRole, "label"}, {CurrentRole, "isCurrent"}};
}

void EpisodeListModel::reset(QList<PlayerEpisode> episodes, int currentIndex)
{
    beginResetModel();
    m_episodes = std::move(episodes);
    m_current = currentIndex;
    endResetModel();
}

EpisodeListPanelController::EpisodeListPanelController(QObject *parent)
    : QObject(parent)
    , m_model(new EpisodeListModel(this))
{
}

void EpisodeListPanelController::setEpisodes(QList<PlayerEpisode> episodes, int currentIndex, const QString &title)
{
    m_episodes = std::move(episodes);
    m_current = currentIndex;
    m_title = title;
    m_model->reset(m_episodes, currentIndex);
    // The focus is clamped into the list but the playing index is kept as given: with 5 episodes
    // and currentIndex -1, row 0 is focused and no row is marked as playing. An empty list gives
    // -1.
    setFocused(m_episodes.isEmpty() ? -1 : std::clamp(currentIndex, 0, int(m_episodes.size()) - 1));
    emit contentChanged();
}

QString EpisodeListPanelController::countText() const
{
    return QStringLiteral("Episodes (%1)").arg(m_episodes.size());
}

void EpisodeListPanelController::setAccentColor(const QColor &color)
{
    if (m_accent == color)
        return;
    m_accent = color;
    emit contentChanged();
}

void EpisodeListPanelController::setFocused(int index)
{
    if (m_focused == index)
        return;
    m_focused = index;
    emit focusedIndexChanged();
}

void EpisodeListPanelController::registerCloseButton(QQuickItem *item) { m_closeButton = item; }
void EpisodeListPanelController::registerList(QQuickItem *item) { m_list = item; }

void EpisodeListPanelController::takeInitialFocus()
{
    // The close button is the fallback when there are no episodes or the list does not accept the
    // focus.
    if (!m_episodes.isEmpty() && FocusNode::requestFocus(m_list))
        return;
    FocusNode::requestFocus(m_closeButton);
}

bool EpisodeListPanelController::handlePanelKey(int key, bool released, bool autoRepeat)
{
    if (released || autoRepeat)
        return false;
    if (KeyboardUtils::isBackKey(key)) {
        requestClose();
        return true;
    }
    return false;
}

bool EpisodeListPanelController::handleListKey(int key, bool released, bool autoRepeat)
{
    // Auto-repeat is let through here, so holding Up or Down keeps moving.
    if (released || m_episodes.isEmpty())
        return false;
    if (KeyboardUtils::isUpKey(key)) {
        if (m_focused <= 0)
            return FocusNode::requestFocus(m_closeButton);
        setFocused(m_focused - 1);
        return true;
    }
    if (KeyboardUtils::isDownKey(key)) {
        // Down on the last entry is still reported as handled, so the key goes no further and the
        // focus stays.
        if (m_focused < int(m_episodes.size()) - 1)
            setFocused(m_focused + 1);
        return true;
    }
    if (PlayerKeys::isActivateKey(key)) {
        // A held select key is swallowed without choosing the episode again.
        if (!autoRepeat)
            select(m_focused);
        return true;
    }
    return false;
}

bool EpisodeListPanelController::handleCloseButtonKey(int key, bool released, bool)
{
    if (released || !KeyboardUtils::isDownKey(key) || m_episodes.isEmpty())
        return false;
    return FocusNode::requestFocus(m_list);
}

void EpisodeListPanelController::select(int index)
{
    if (index < 0 || index >= m_episodes.size() || !m_onEpisodeSelected)
        return;
    // The callback may replace m_onEpisodeSelected while it runs; the local copy keeps the running
    // function alive.
    const auto fn = m_onEpisodeSelected;
    PlayerUi::guarded(kTag, "episode", [&] { fn(index); });
}

void EpisodeListPanelController::requestClose()
{
    if (!m_onClose)
        return;
    const auto fn = m_onClose;
    PlayerUi::guarded(kTag, "close", fn);
}
