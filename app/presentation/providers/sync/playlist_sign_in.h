#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class SyncNotifier;

// A playlist account as the sign-in form adds it: the profile is created and its first full
// synchronisation runs; when that fails or is cancelled, the profile goes again (rows written
// so far, credentials, users row) and the profile active before it is active again, so a
// failed or cancelled import leaves the accounts as they were. A synchronisation still running
// when the import starts (one cancelled a moment ago, say) is cancelled and awaited first.
// The import runs to its end also when the form that started it goes away.
namespace PlaylistSignIn {

enum class Result {
    Imported,     // the account exists and its catalogue was synchronised
    NotSignedIn,  // the sign-in failed; its error is the shared sign-in error
    ImportFailed, // the first synchronisation failed; `error` says why; no account was kept
    Cancelled,    // no account was kept
};

struct Outcome {
    Result result = Result::NotSignedIn;
    QString error;
};

// Shared by the form and its running import.
struct Control {
    // Set by the form's Cancel (which also cancels the sign-in and the synchronisation).
    bool cancelled = false;
    // The first synchronisation starts (the form shows its overlay).
    std::function<void()> onSyncStarted;
};

inline const QString kNotImported = QStringLiteral("The playlist could not be imported. Please try again.");

QCoro::Task<Outcome> run(QPointer<ActiveUserNotifier> users, QPointer<SyncNotifier> sync, QString name,
                         std::optional<QString> m3uUrl, std::optional<QString> epgUrl,
                         std::optional<QString> m3uFilePath, std::shared_ptr<Control> control);

} // namespace PlaylistSignIn
