#pragma once

#include "domain/entities/user.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Texts and rules the movie and the series detail pages share: the metadata chips, the resume
// range, the choice between a provider's extended value and the row's, and the play address.
namespace DetailTexts {

// 8 for 8.0, 7.5 for 7.5 (one decimal otherwise).
QString ratingText(double rating);
// The first four characters of a release date; empty when it has fewer.
QString releaseYear(const std::optional<QString> &releaseDate);
// "1h 30m", "45m", "0m"; empty below one second.
QString durationText(std::optional<qint64> seconds);
// Whole minutes: "45m", "0m"; empty when absent or not above 0.
QString minutesText(std::optional<qint64> seconds);
// "Added Today", "Added Yesterday", "Added 3d ago", "Added 1w ago", "Added 1mo ago" or
// "Added d/m/yyyy"; a time in the future reads "Added Today".
QString addedText(const QDateTime &addedAt, const QDateTime &now);
// Whether the "Added" chip shows: a time added after the year 2000.
bool showsAdded(const std::optional<QDateTime> &addedAt);
// The first non-blank comma-separated part, trimmed.
QString firstGenre(const std::optional<QString> &genre);
// A progress strictly between 0.05 and 0.95.
bool isResuming(double progress);

// The provider's text when it holds something (not blank), else the row's.
std::optional<QString> preferText(const std::optional<QString> &extended, const std::optional<QString> &row);
// The provider's number when above 0, else the row's.
std::optional<qint64> preferPositive(std::optional<qint64> extended, std::optional<qint64> row);
std::optional<double> preferPositive(std::optional<double> extended, std::optional<double> row);

// A stored address, or none when it is absent or empty.
std::optional<QString> storedAddress(const std::optional<QString> &streamUrl);
// The provider-API credentials of a profile: server, user name and password, all present and
// not empty; none for a playlist profile or a missing value.
struct ProviderCredentials {
    QString serverUrl;
    QString username;
    QString password;
};
std::optional<ProviderCredentials> providerCredentials(const std::optional<User> &profile);
bool isProviderProfile(const std::optional<User> &profile);

// The notice when no address can be formed for a title.
inline const QString kNoStreamAddress = QStringLiteral("This title has no stream address");
constexpr int kNoticeMs = 4000;

} // namespace DetailTexts

#include <QCoroTask>

namespace DetailTexts {
// Runs a task to its end; a failure is logged (redacted) under the tag, never thrown into the
// event loop.
void runLogged(QCoro::Task<void> task, const QString &tag, const QString &what);
// Logs a failure of `what` (redacted).
void logFailure(const QString &tag, const QString &what, std::exception_ptr error);
} // namespace DetailTexts
