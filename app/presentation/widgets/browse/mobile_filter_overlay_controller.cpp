/*
 * Holds the edits of an open filter sheet and turns keys, taps and picker results into new filter
 * states. Edits after opening replace the working copy through one setter that signals only a real
 * change, and the view rebuilds its rows from that signal. Rating, year and sort choices take a
 * round trip: a signal asks for the picker, and its result comes back through a separate call.
 * Focus is a section and a footer button, kept apart from the filters.
 */
#include "presentation/widgets/browse/mobile_filter_overlay_controller.h"

#include "core/logging/app_logger.h"

#include <cmath>

namespace {
const QString kTag = QStringLiteral("MobileFilterOverlay");

void log(const QString &message)
{
    AppLogger::debug(QStringLiteral("[FILTER_OVERLAY] ") + message, LogCategory::Focus, kTag);
}

// Names for the log only. The numbers follow the row order of sections(), with the footer after
// them.
QString sectionName(ContentFilterType type, int section)
{
    const bool live = type == ContentFilterType::Live;
    switch (section) {
    case 0: return QStringLiteral("Favourites");
    case 1: return live ? QStringLiteral("HD Only") : QStringLiteral("Rating");
    case 2: return live ? QStringLiteral("Has EPG") : QStringLiteral("Year");
    case 3: return QStringLiteral("Sort By");
    case 4: return QStringLiteral("Apply Button");
    default: break;
    }
    return QStringLiteral("Unknown(%1)").arg(section);
}

std::optional<double> toReal(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A QML null or undefined and text that is no number all become an absent bound, while the
    // text "7.5" gives 7.5.
    return v.isValid() && !v.isNull() && ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<int> toInt(const QVariant &v)
{
    const auto d = toReal(v);
    // Rounds to the nearest whole number instead of cutting off, so 2019.6 becomes 2020.
    return d ? std::optional<int>(int(std::lround(*d))) : std::nullopt;
}
} // namespace

MobileFilterOverlayController::MobileFilterOverlayController(QObject *parent) : QObject(parent) {}

QVariantList MobileFilterOverlayController::sortOptions(ContentFilterTypes::Value type)
{
    auto o = [](const char *key, const char *label) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("label"), QString::fromUtf8(label)}};
    };
    if (type == ContentFilterType::Live)
        return {o("channel_num", "Channel Number"), o("name", "Name (A-Z)"), o("name_desc", "Name (Z-A)")};
    return {o("added_date", "Recently Added"), o("added_date_asc", "Oldest Added"), o("name", "Name (A-Z)"),
            o("name_desc", "Name (Z-A)"),      o("rating", "Rating (High-Low)"),   o("year", "Year (Newest)"),
            o("year_asc", "Year (Oldest)")};
}

QString MobileFilterOverlayController::sortLabel(ContentFilterType type, const std::optional<QString> &sortBy)
{
    // The label of the order the catalogue query gives: without a key channels come in their
    // number order and titles newest first; an unknown key sorts channels by number and titles
    // by name.
    const bool live = type == ContentFilterType::Live;
    const QString key = sortBy && !sortBy->isEmpty() ? *sortBy
                        : live                       ? QStringLiteral("channel_num")
                                                     : QStringLiteral("added_date");
    // The lookup covers this kind's options only: "channel_num" on a film list matches nothing and
    // falls through to "Name (A-Z)".
    for (const QVariant &v : sortOptions(type)) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("key")).toString() == key)
            return m.value(QStringLiteral("label")).toString();
    }
    return live ? QStringLiteral("Channel Number") : QStringLiteral("Name (A-Z)");
}

QString MobileFilterOverlayController::ratingText(const MobileFilterState &s)
{
    if (!s.minRating && !s.maxRating)
        return QStringLiteral("Any rating");
    // A missing side shows the end of the scale: a minimum of 7 alone reads "7.0 - 10", a maximum
    // of 8.5 alone "0 - 8.5".
    const QString lo = s.minRating ? QString::number(*s.minRating, 'f', 1) : QStringLiteral("0");
    const QString hi = s.maxRating ? QString::number(*s.maxRating, 'f', 1) : QStringLiteral("10");
    return lo + QStringLiteral(" - ") + hi;
}

QString MobileFilterOverlayController::yearText(const MobileFilterState &s)
{
    if (!s.minYear && !s.maxYear)
        return QStringLiteral("Any year");
    // Years have no fixed ends, so a minimum of 2010 alone reads "2010 - Any".
    const QString lo = s.minYear ? QString::number(*s.minYear) : QStringLiteral("Any");
    const QString hi = s.maxYear ? QString::number(*s.maxYear) : QStringLiteral("Any");
    return lo + QStringLiteral(" - ") + hi;
}

void MobileFilterOverlayController::setContentType(ContentFilterType type)
{
    if (m_type == type)
        return;
    // Only the kind changes and the filter values stay. The signal is still needed, because the
    // rows and their labels depend on the kind.
    m_type = type;
    emit stateChanged();
}

QVariantList MobileFilterOverlayController::sections() const
{
    auto row = [](const QString &title, const QString &subtitle, const QString &icon, bool isSwitch, bool on) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("isSwitch"), isSwitch},
                           {QStringLiteral("on"), on}};
    };
    // A row's index is the section number that activateSection() and setSwitch() take, so
    // reordering rows means changing those too. Both branches add two rows, which keeps "Sort By"
    // at 3 and the footer at 4.
    QVariantList list;
    list << row(QStringLiteral("Favourites Only"), QStringLiteral("Show only favourited items"),
                QStringLiteral("heart"), true, m_state.showFavouritesOnly);
    if (m_type == ContentFilterType::Live) {
        list << row(QStringLiteral("HD Only"), QStringLiteral("Show only HD channels"), QStringLiteral("hd"), true,
                    m_state.hdOnly);
        list << row(QStringLiteral("Has EPG"), QStringLiteral("Show only channels with TV guide"),
                    QStringLiteral("guide"), true, m_state.hasEpg);
    } else {
        list << row(QStringLiteral("Rating"), ratingText(m_state), QStringLiteral("star"), false, false);
        list << row(QStringLiteral("Year"), yearText(m_state), QStringLiteral("calendar"), false, false);
    }
    list << row(QStringLiteral("Sort By"), sortLabel(m_type, m_state.sortBy), QStringLiteral("sort"), false, false);
    return list;
}

void MobileFilterOverlayController::openWith(const MobileFilterState &state, ContentFilterTypes::Value type)
{
    // Kind and filters are written directly, so a single stateChanged covers both, and it goes out
    // before openChanged so that the rows are current when the sheet appears.
    m_type = type;
    m_state = state;
    m_backDown = false;
    m_open = true;
    setFocus(0, 1);
    emit stateChanged();
    emit openChanged();
}

void MobileFilterOverlayController::close()
{
    if (!m_open)
        return;
    // Cleared before the signals, so a slot that calls close() again returns at the guard and
    // closed() is sent once.
    m_open = false;
    m_backDown = false;
    emit openChanged();
    emit closed();
}

// Escape acts on the press and Back on the release; the other keys act on a first press only, so
// holding an arrow moves one step.
bool MobileFilterOverlayController::handleKey(int key, bool autoRepeat, bool released)
{
    if (!m_open)
        return false;
    if (key == Qt::Key_Escape) {
        if (released || autoRepeat)
            return false;
        log(QStringLiteral("Escape: closing without applying"));
        close();
        return true;
    }
    if (key == Qt::Key_Back) {
        // The key-down is taken; the key-up of that press closes.
        if (!released) {
            // A repeat does not arm the flag. If Back was already held when the sheet opened, its
            // repeats and its release are taken without closing the sheet.
            if (!autoRepeat)
                m_backDown = true;
            return true;
        }
        if (autoRepeat)
            return true;
        if (m_backDown)
            close();
        return true;
    }
    if (released || autoRepeat)
        return false;
    switch (key) {
    case Qt::Key_Down:
        // The button is passed on unchanged, so returning to the footer finds the one marked
        // before.
        if (m_section < kFooter)
            setFocus(m_section + 1, m_button);
        log(QStringLiteral("Down -> ") + sectionName(m_type, m_section));
        emit scrollToSection(m_section);
        return true;
    case Qt::Key_Up:
        if (m_section > 0)
            setFocus(m_section - 1, m_button);
        log(QStringLiteral("Up -> ") + sectionName(m_type, m_section));
        emit scrollToSection(m_section);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        activateSection(m_section);
        return true;
    case Qt::Key_Left:
        // Left and Right count as handled in every section, even where nothing moves.
        if (m_section == kFooter && m_button == 1)
            setFocus(m_section, 0);
        return true;
    case Qt::Key_Right:
        if (m_section == kFooter && m_button == 0)
            setFocus(m_section, 1);
        return true;
    default: break;
    }
    return false;
}

void MobileFilterOverlayController::activateSection(int section)
{
    const bool live = m_type == ContentFilterType::Live;
    switch (section) {
    // The negated value may be false, but it arrives as a filled optional, so copyWith() still
    // applies it.
    case 0: setState(m_state.copyWith({.showFavouritesOnly = !m_state.showFavouritesOnly})); break;
    case 1:
        if (live)
            setState(m_state.copyWith({.hdOnly = !m_state.hdOnly}));
        else
            emit ratingPickerRequested();
        break;
    case 2:
        if (live)
            setState(m_state.copyWith({.hasEpg = !m_state.hasEpg}));
        else
            emit yearPickerRequested();
        break;
    case 3: emit sortPickerRequested(); break;
    // The footer acts on the marked button. After opening, four Downs and Enter apply, since
    // openWith() marks button 1.
    case kFooter:
        if (m_button == 0)
            clearAll();
        else
            apply();
        break;
    default: break;
    }
}

// Sets a value instead of toggling, so repeating a call changes nothing. Sections 1 and 2 are
// pickers for films and series and are ignored there.
void MobileFilterOverlayController::setSwitch(int section, bool on)
{
    const bool live = m_type == ContentFilterType::Live;
    if (section == 0)
        setState(m_state.copyWith({.showFavouritesOnly = on}));
    else if (section == 1 && live)
        setState(m_state.copyWith({.hdOnly = on}));
    else if (section == 2 && live)
        setState(m_state.copyWith({.hasEpg = on}));
}

void MobileFilterOverlayController::clearAll()
{
    // Drops the sort key as well and leaves the sheet open; the caller learns of it only through
    // apply().
    setState(MobileFilterState());
}

void MobileFilterOverlayController::apply()
{
    if (!m_open)
        return;
    // The signal passes a reference. With a local copy, a slot that edits or reopens the sheet
    // cannot alter what later slots receive.
    const MobileFilterState s = m_state;
    emit applied(s);
    close();
}

void MobileFilterOverlayController::chooseSort(const QString &key)
{
    setState(m_state.copyWith({.sortBy = key}));
    AppLogger::debug(QStringLiteral("[SORT_PICKER] Closing sort sheet"), LogCategory::Focus, kTag);
}

void MobileFilterOverlayController::setYearRange(const QVariant &minYear, const QVariant &maxYear)
{
    const auto lo = toInt(minYear);
    const auto hi = toInt(maxYear);
    // To copyWith() an absent bound means "keep", so a single removed side needs the resets below.
    // With 2000 to 2010 stored, (2005, null) first gives 2005 to 2010, then the reset leaves 2005
    // with no maximum.
    MobileFilterState next = m_state.copyWith({.minYear = lo, .maxYear = hi, .clearYear = !lo && !hi});
    if (!lo)
        next.minYear.reset();
    if (!hi)
        next.maxYear.reset();
    setState(next);
}

void MobileFilterOverlayController::setRatingRange(const QVariant &minRating, const QVariant &maxRating)
{
    const auto lo = toReal(minRating);
    const auto hi = toReal(maxRating);
    // Works as in setYearRange(), but bounds keep their fraction: (null, 8.5) over 6 to 9 ends
    // with no minimum and 8.5.
    MobileFilterState next = m_state.copyWith({.minRating = lo, .maxRating = hi, .clearRating = !lo && !hi});
    if (!lo)
        next.minRating.reset();
    if (!hi)
        next.maxRating.reset();
    setState(next);
}

void MobileFilterOverlayController::setState(const MobileFilterState &s)
{
    // Compares all fields, so choosing the current value again signals nothing.
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void MobileFilterOverlayController::setFocus(int section, int button)
{
    // Both values change under one signal. A first openWith() sends none, because the initial
    // focus is already section 0, button 1.
    if (m_section == section && m_button == button)
        return;
    m_section = section;
    m_button = button;
    emit focusChanged();
}
