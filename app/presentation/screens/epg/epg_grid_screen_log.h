/*
 * Gives the guide screen's sources one log prefix, one reading of the confirm keys and one
 * local-time format.
 */
#pragma once

#include "core/logging/app_logger.h"
#include "core/logging/guarded_call.h"
#include "presentation/screens/epg/epg_grid_screen_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The guide grid's log tag, its guarded calls, and the keys and time texts its parts share.
namespace EpgGridScreenLog {

inline const QString kTag = QStringLiteral("EpgGridScreen");

template <typename F>
void guarded(const char *what, F &&fn)
{
    // `what` is read as Latin-1, so labels should stay ASCII; "now line" becomes "[EPG_GRID] now
    // line".
    guardedCall(LogCategory::Ui, kTag, QStringLiteral("[EPG_GRID] ") + QLatin1String(what), std::forward<F>(fn));
}

inline const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

inline bool isSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

inline bool isActivate(int key)
{
    return isSelect(key) || key == Qt::Key_Space;
}

inline QString hhmm(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Carries no date, so a programme that crosses midnight reads "23:30 - 00:15".
inline QString span(const EpgProgram &p)
{
    return hhmm(p.startTime) + QStringLiteral(" - ") + hhmm(p.endTime);
}

// Takes the channel by value so the coroutine holds its own copy; a channel without an address
// gives an empty string.
inline QCoro::Task<QString> storedUrl(Channel channel)
{
    co_return channel.streamUrl.value_or(QString());
}

} // namespace EpgGridScreenLog
