/*
 * Turns a title's raw values into the short texts of its metadata chips and chooses between a
 * provider's value and the stored row's. The helpers keep no state, and absent values are ordinary
 * input: they lead to an empty result, to false or to the other candidate. Rating, year, genre
 * list and resume rules are delegated to CatalogueMarks. The closing part runs detached tasks and
 * turns their exceptions into redacted log entries.
 */
#include "presentation/screens/vod/detail_texts.h"

#include "presentation/widgets/browse/catalogue_marks.h"

#include <QStringList>
#include <cmath>

namespace DetailTexts {

QString ratingText(double rating)
{
    return CatalogueMarks::ratingText(rating);
}

QString releaseYear(const std::optional<QString> &releaseDate)
{
    if (!releaseDate || releaseDate->size() < 4)
        return {};
    return CatalogueMarks::releaseYear(*releaseDate);
}

QString durationText(std::optional<qint64> seconds)
{
    if (!seconds || *seconds < 1)
        return {};
    // Both divisions drop the remainder: 7199 seconds gives 1 hour and 3599 / 60 = 59 minutes, so
    // "1h 59m".
    const qint64 hours = *seconds / 3600;
    const qint64 minutes = (*seconds % 3600) / 60;
    if (hours >= 1)
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    return QStringLiteral("%1m").arg(minutes);
}

QString minutesText(std::optional<qint64> seconds)
{
    if (!seconds || *seconds <= 0)
        return {};
    return QStringLiteral("%1m").arg(*seconds / 60);
}

QString addedText(const QDateTime &addedAt, const QDateTime &now)
{
    // Counts elapsed 24-hour spans, not calendar days, so something added 23 hours ago still gives
    // 0, even across midnight.
    const qint64 days = addedAt.msecsTo(now) / 86'400'000;
    if (days <= 0)
        return QStringLiteral("Added Today");
    if (days == 1)
        return QStringLiteral("Added Yesterday");
    if (days < 7)
        return QStringLiteral("Added %1d ago").arg(days);
    // Days 7 to 29 land here; 29 / 7 gives "4w".
    if (days < 30)
        return QStringLiteral("Added %1w ago").arg(days / 7);
    // Months are blocks of 30 days, so 364 days reads "12mo" before the plain date takes over.
    if (days < 365)
        return QStringLiteral("Added %1mo ago").arg(days / 30);
    const QDate date = addedAt.toLocalTime().date();
    return QStringLiteral("Added %1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

bool showsAdded(const std::optional<QDateTime> &addedAt)
{
    return addedAt && addedAt->isValid() && addedAt->toLocalTime().date().year() > 2000;
}

QString firstGenre(const std::optional<QString> &genre)
{
    return genre ? CatalogueMarks::parseList(*genre).value(0) : QString();
}

bool isResuming(double progress)
{
    return CatalogueMarks::progressBadge(progress, true);
}

std::optional<QString> preferText(const std::optional<QString> &extended, const std::optional<QString> &row)
{
    // Trimming serves only the test; the text is returned with its own spacing.
    if (extended && !extended->trimmed().isEmpty())
        return extended;
    return row;
}

std::optional<qint64> preferPositive(std::optional<qint64> extended, std::optional<qint64> row)
{
    // A provider value of 0 counts as missing. The row's value is passed on unchecked, so the
    // result can still be 0 or absent.
    return extended && *extended > 0 ? extended : row;
}

std::optional<double> preferPositive(std::optional<double> extended, std::optional<double> row)
{
    return extended && *extended > 0 ? extended : row;
}

std::optional<QString> storedAddress(const std::optional<QString> &streamUrl)
{
    if (!streamUrl || streamUrl->isEmpty())
        return std::nullopt;
    return streamUrl;
}

bool isProviderProfile(const std::optional<User> &profile)
{
    return profile && profile->accountType == AccountType::XtreamCodes;
}

std::optional<ProviderCredentials> providerCredentials(const std::optional<User> &profile)
{
    if (!isProviderProfile(profile))
        return std::nullopt;
    // All three values must be non-blank, which lets the return below dereference them.
    auto filled = [](const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); };
    if (!filled(profile->serverUrl) || !filled(profile->username) || !filled(profile->password))
        return std::nullopt;
    return ProviderCredentials{*profile->serverUrl, *profile->username, *profile->password};
}

} // namespace DetailTexts

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"

namespace DetailTexts {

void logFailure(const QString &tag, const QString &what, std::exception_ptr error)
{
    AppLogger::log(LogLevel::Warning,
                   Redaction::redact(QStringLiteral("[%1] %2 failed: %3").arg(tag, what, exceptionText(error))),
                   LogCategory::Ui, tag);
}

namespace {
// The parameters are taken by value so that the coroutine frame owns the task and both texts after
// runLogged has returned.
QCoro::Task<void> runTo(QCoro::Task<void> task, QString tag, QString what)
{
    try {
        co_await task;
    } catch (...) {
        logFailure(tag, what, std::current_exception());
    }
}
} // namespace

void runLogged(QCoro::Task<void> task, const QString &tag, const QString &what)
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps running
    // without its Task object.
    runTo(std::move(task), tag, what);
}

} // namespace DetailTexts
