/*
 * Derives what the view draws from the notifier's state, the view's size and the scale. A new
 * width, height or scale recomputes m_sizes and emits layoutChanged, while the getters work out
 * their values on each call and store nothing. Positions on the timeline count half-hour slots
 * from windowStart, with a width set by the zoom level and m_scale. Without a grid notifier the
 * getters return a neutral value such as an empty list, 0, -1 or a default label.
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

// The guide grid's sizes, time labels and the state the view shows.

using namespace EpgGridScreenLog;

// ---- layout ---------------------------------------------------------------------------------

void EpgGridScreenState::setViewWidth(qreal width)
{
    // The comparison is relative, so a stored 0 matches only another 0 and the step from 0 to a
    // real width gets through.
    if (qFuzzyCompare(width, m_viewWidth))
        return;
    m_viewWidth = width;
    updateSizes();
}

void EpgGridScreenState::setViewHeight(qreal height)
{
    if (qFuzzyCompare(height, m_viewHeight))
        return;
    m_viewHeight = height;
    updateSizes();
}

void EpgGridScreenState::setScale(qreal scale)
{
    // A scale of 0 or less would give sizes that cannot be drawn or divided by, so the old one
    // stays.
    if (scale <= 0 || qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    // The rows get the scale before the signals go out, so a view that reads again on
    // layoutChanged finds rows and sizes in step.
    m_rows->setScale(scale);
    updateSizes();
    // slotWidth, contentWidth and nowX depend on the scale too, and layoutChanged speaks for
    // m_sizes only.
    emit timelineChanged();
}

void EpgGridScreenState::updateSizes()
{
    m_sizes = EpgGridGeometry::sizesFor(m_viewWidth, m_viewHeight, m_scale);
    emit layoutChanged();
}

void EpgGridScreenState::setGridFocused(bool focused)
{
    if (focused == m_gridFocused)
        return;
    m_gridFocused = focused;
    emit gridFocusedChanged();
}

qreal EpgGridScreenState::contentWidth() const
{
    return m_deps.grid ? EpgGridGeometry::contentWidth(m_deps.grid->state().zoomLevel, m_scale) : 0;
}

qreal EpgGridScreenState::slotWidth() const
{
    // The zoom level gives an unscaled width: 100 per half hour at scale 1.5 makes slots of 150.
    return m_deps.grid ? EpgZoom::pixelsPer30Min(m_deps.grid->state().zoomLevel) * m_scale : 0;
}

QVariantList EpgGridScreenState::slotCells() const
{
    QVariantList cells;
    if (!m_deps.grid)
        return cells;
    const EpgGridState &s = m_deps.grid->state();
    // One cell per slot, so the end is excluded. timeLabels runs one further to label the closing
    // edge: 8 slots give 8 cells and 9 labels.
    for (int i = 0; i < EpgZoom::slotCount(s.zoomLevel); ++i) {
        // Converted to local time before the minute test, because zones with a half-hour offset
        // have their full hours on other slots: 18:00 UTC is 23:30 at +5:30, and the slot after it
        // is the full hour.
        const QDateTime begins = s.windowStart.addSecs(qint64(i) * 1800).toLocalTime();
        cells.append(QVariantMap{{QStringLiteral("hour"), begins.time().minute() == 0}});
    }
    return cells;
}

QVariantList EpgGridScreenState::timeLabels() const
{
    QVariantList labels;
    if (!m_deps.grid)
        return labels;
    const EpgGridState &s = m_deps.grid->state();
    const double width = slotWidth();
    for (int i = 0; i <= EpgZoom::slotCount(s.zoomLevel); ++i) {
        // Elapsed half hours from the window start, shown as local wall time.
        const QDateTime at = s.windowStart.addSecs(qint64(i) * 1800).toLocalTime();
        // x lies 50 left of the slot's line: with slots of 200 the labels start at -50, 150 and
        // 350.
        labels.append(QVariantMap{{QStringLiteral("x"), i * width - 50},
                                  {QStringLiteral("text"), at.toString(QStringLiteral("HH:mm"))},
                                  {QStringLiteral("hour"), at.time().minute() == 0}});
    }
    return labels;
}

qreal EpgGridScreenState::nowX() const
{
    if (!m_deps.grid)
        return -1;
    const EpgGridState &s = m_deps.grid->state();
    // Both edges are excluded, and -1 tells the view that the current time has no place in this
    // window, as when another day is shown.
    if (!(m_now > s.windowStart && m_now < s.windowEnd))
        return -1;
    return EpgGridGeometry::timeOffset(s.windowStart, m_now, EpgZoom::pixelsPer30Min(s.zoomLevel), m_scale);
}

// ---- state for the view ---------------------------------------------------------------------

bool EpgGridScreenState::isLoading() const
{
    return m_deps.grid && m_deps.grid->state().isLoading;
}

bool EpgGridScreenState::hasChannels() const
{
    return m_deps.grid && !m_deps.grid->state().filteredChannels().isEmpty();
}

int EpgGridScreenState::focusedRow() const
{
    // The clamped row is used because a filter can shorten the list under the focus.
    return m_deps.grid ? m_deps.grid->state().clampedFocusedRow() : 0;
}

QString EpgGridScreenState::fullDate(const QDate &day)
{
    // A fixed locale keeps the names independent of the system language; 5 March 2024 reads "Tue 5
    // Mar".
    return english().toString(day, QStringLiteral("ddd d MMM"));
}

QString EpgGridScreenState::compactDate(const QDate &day)
{
    // The same day reads "Tue, Mar 5" here.
    return english().toString(day, QStringLiteral("ddd, MMM d"));
}

QString EpgGridScreenState::dateLabel() const
{
    return m_deps.grid ? fullDate(m_deps.grid->state().selectedDay) : QString();
}

QString EpgGridScreenState::compactDateLabel() const
{
    return m_deps.grid ? compactDate(m_deps.grid->state().selectedDay) : QString();
}

QString EpgGridScreenState::zoomLabel() const
{
    return EpgZoom::label(m_deps.grid ? m_deps.grid->state().zoomLevel : EpgZoomLevel::FourHour);
}

bool EpgGridScreenState::favoritesOnly() const
{
    return m_deps.grid && m_deps.grid->state().filter.showFavoritesOnly;
}

QString EpgGridScreenState::categoryText() const
{
    if (!m_deps.grid)
        return kAllCategories;
    const EpgGridState &s = m_deps.grid->state();
    if (!s.filter.categoryId)
        return kAllCategories;
    for (const LiveCategory &c : s.categories) {
        if (c.categoryId == *s.filter.categoryId)
            return c.name;
    }
    // A filter id that matches no category shows the first category's name. This agrees with the
    // menu, where selectedCategoryIndex gives -1 and openCategoryMenu highlights entry 0.
    return s.categories.isEmpty() ? kAllCategories : s.categories.first().name;
}

QStringList EpgGridScreenState::categoryNames() const
{
    QStringList names;
    if (!m_deps.grid)
        return names;
    // The order is that of the state's list, so a position in these names is a valid index for
    // chooseCategory while the list is unchanged.
    for (const LiveCategory &c : m_deps.grid->state().categories)
        names.append(c.name);
    return names;
}

int EpgGridScreenState::selectedCategoryIndex() const
{
    if (!m_deps.grid)
        return -1;
    const EpgGridState &s = m_deps.grid->state();
    // No filter and an unknown id both give -1; a caller that needs a row must handle it.
    if (!s.filter.categoryId)
        return -1;
    for (int i = 0; i < s.categories.size(); ++i) {
        if (s.categories.at(i).categoryId == *s.filter.categoryId)
            return i;
    }
    return -1;
}
