/*
 * Holds the search panel's part of the grid screen state: whether it is open, the typed text and
 * which stop has the highlight. Edits go to the grid provider, whose state then supplies the view
 * name and the result rows; both are computed on request, and searchChanged tells listeners to
 * read them again. Keys move one integer through buttons, field and rows. Choosing a row closes
 * the panel first, switches the category if the filter would hide the channel, and only then jumps
 * to the programme.
 */
#include "presentation/screens/epg/epg_grid_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/guarded_call.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_provider.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_log.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

// The guide grid's search panel.

using namespace EpgGridScreenLog;

// ---- search panel ---------------------------------------------------------------------------

void EpgGridScreenState::openSearch()
{
    if (m_searchOpen)
        return;
    m_searchOpen = true;
    m_searchFocus = SearchField;
    emit searchChanged();
    emit focusSearchField();
}

// The open flag and the text are reset before the signals go out, so an edit reported by the field
// while it is being emptied is dropped in searchTextEdited. Focus returns to the grid last, once
// the panel counts as closed.
void EpgGridScreenState::closeSearch()
{
    if (!m_searchOpen)
        return;
    m_searchOpen = false;
    m_searchText.clear();
    m_searchFocus = SearchField;
    if (m_deps.grid)
        m_deps.grid->clearSearch();
    emit searchFieldCleared();
    emit searchChanged();
    emit focusGrid();
}

// Unlike closeSearch, this leaves the panel open and sends focus back to the field. The text is
// emptied before searchFieldCleared, so an empty edit echoed by the field equals m_searchText and
// starts no new search.
void EpgGridScreenState::clearSearch()
{
    m_searchText.clear();
    m_searchFocus = SearchField;
    if (m_deps.grid)
        m_deps.grid->clearSearch();
    emit searchFieldCleared();
    emit searchChanged();
    emit focusSearchField();
}

void EpgGridScreenState::searchTextEdited(const QString &text)
{
    guarded("search", [&] {
        // The same text again must not start a second search.
        if (!m_searchOpen || text == m_searchText)
            return;
        m_searchText = text;
        if (m_deps.grid)
            startTask(m_deps.grid->search(text), "search");
        emit searchChanged();
    });
}

QString EpgGridScreenState::searchView() const
{
    if (!m_deps.grid)
        return QStringLiteral("hint");
    const EpgGridState &s = m_deps.grid->state();
    // Loading comes before the length test, so results of the previous text are not shown as those
    // of the new one. After that, one typed character gives "hint", while two characters with no
    // match give "empty".
    if (s.isSearching)
        return QStringLiteral("loading");
    if (m_searchText.size() >= 2)
        return s.searchResults.isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
    return QStringLiteral("hint");
}

QVariantList EpgGridScreenState::searchResults() const
{
    QVariantList out;
    if (!m_deps.grid)
        return out;
    for (const EpgProgram &p : m_deps.grid->state().searchResults) {
        // A result may have no channel in the grid. It is still listed, with an empty name and
        // hasChannel false, so row numbers stay equal to the indexes that chooseResult receives.
        const std::optional<Channel> channel = m_deps.grid->channelOfResult(p);
        out.append(QVariantMap{{QStringLiteral("title"), EpgText::displayTitle(p.title)},
                               {QStringLiteral("channel"), channel ? channel->name : QString()},
                               {QStringLiteral("hasChannel"), channel.has_value()},
                               {QStringLiteral("when"), compactDate(p.startTime.toLocalTime().date())
                                                            + QStringLiteral(" • ") + span(p)}});
    }
    return out;
}

void EpgGridScreenState::setSearchFocus(int focus)
{
    if (focus == m_searchFocus)
        return;
    m_searchFocus = focus;
    emit searchChanged();
}

void EpgGridScreenState::chooseResult(int index)
{
    startTask(selectSearchResult(index), "search result");
}

QCoro::Task<void> EpgGridScreenState::selectSearchResult(int index)
{
    if (!m_deps.grid)
        co_return;
    QPointer<EpgGridScreenState> self(this);
    // The list and the chosen programme are copied because closeSearch below clears the provider's
    // search before they are used.
    const QList<EpgProgram> results = m_deps.grid->state().searchResults;
    if (index < 0 || index >= results.size())
        co_return;
    const EpgProgram program = results.at(index);
    const std::optional<Channel> channel = m_deps.grid->channelOfResult(program);
    closeSearch();
    // A result without a channel changes nothing: never an unrelated channel.
    if (!channel)
        co_return;
    const EpgGridState &s = m_deps.grid->state();
    // With no category filter, or one that already matches, the jump follows at once. Otherwise
    // the channel's category is loaded first, and the screen may be destroyed or disposed during
    // that wait, so both are checked before members are used again.
    if (s.filter.categoryId && channel->categoryId != *s.filter.categoryId) {
        QCoro::Task<void> load = m_deps.grid->setCategory(channel->categoryId);
        co_await load;
        if (!self || m_disposed)
            co_return;
    }
    if (m_deps.grid->jumpToProgram(program, *channel))
        keepFocusedRowVisible(true);
}

bool EpgGridScreenState::searchKeyPressed(int key, bool autoRepeat)
{
    if (!m_searchOpen)
        return false;
    guarded("search key", [&] {
        const int results = m_deps.grid ? int(m_deps.grid->state().searchResults.size()) : 0;
        const bool listShown = searchView() == QStringLiteral("results");
        // Index of the last reachable row: 2 for three shown results, -1 when no list is shown,
        // which makes the arrows skip the rows.
        const int last = listShown ? results - 1 : -1;
        if (KeyboardUtils::isBackKey(key)) {
            // A held back key is consumed without closing the panel.
            if (!autoRepeat)
                closeSearch();
            return;
        }
        int focus = m_searchFocus;
        // Values from 0 up are result rows. With three results, Down goes from the field to 0, 1,
        // 2 and then ClearButton, and Up returns to 2. With none, Down goes from the field
        // straight to ClearButton.
        switch (key) {
        case Qt::Key_Down:
            if (focus == CloseButton)
                focus = SearchField;
            else if (focus == SearchField)
                focus = last >= 0 ? 0 : ClearButton;
            else if (focus >= 0)
                focus = focus < last ? focus + 1 : ClearButton;
            break;
        case Qt::Key_Up:
            if (focus == SearchField)
                focus = CloseButton;
            else if (focus == 0)
                focus = SearchField;
            else if (focus > 0)
                focus = focus - 1;
            else if (focus == ClearButton || focus == CancelButton)
                focus = last >= 0 ? last : SearchField;
            break;
        case Qt::Key_Left:
            if (focus == CancelButton)
                focus = ClearButton;
            break;
        case Qt::Key_Right:
            if (focus == ClearButton)
                focus = CancelButton;
            break;
        default:
            if (isActivate(key) && !autoRepeat) {
                if (focus >= 0)
                    chooseResult(focus);
                else if (focus == ClearButton)
                    clearSearch();
                else if (focus == CancelButton || focus == CloseButton)
                    closeSearch();
            }
            return;
        }
        // The list may have shrunk since the highlight was set. With focus 7 and only three
        // results left, Up gives 6, which is past 2, so the highlight falls back to the field.
        if (focus > last && focus >= 0)
            focus = SearchField;
        // Must be worked out before setSearchFocus overwrites the old value; the field is asked to
        // take focus only on entering it.
        const bool toField = focus == SearchField && m_searchFocus != SearchField;
        setSearchFocus(focus);
        if (toField)
            emit focusSearchField();
    });
    // While the panel is open each key counts as handled, even one that changes nothing.
    return true;
}
