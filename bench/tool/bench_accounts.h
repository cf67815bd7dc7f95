#pragma once

// A fresh catalogue file in a folder and the active-account notifier over it, wired as the
// application wires it (protected storage in memory: the benchmarks measure the catalogue's
// work). The file and its companions are removed first.
#include "../../tests/common/memory_secret_store.h"

#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"

#include <QFile>

namespace Bench {

inline db::ConnectionOptions freshCatalogue(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    db::ConnectionOptions options;
    options.filePath = path;
    return options;
}

struct AccountServices {
    AccountServices(const QString &databasePath, const QString &preferencesPath)
        : database(AppDatabase::openConnection(freshCatalogue(databasePath)))
        , preferences(preferencesPath)
        , credentials(std::make_shared<testsupport::MemorySecretStore>())
        , localMedia(&preferences)
        , users(dependencies())
    {
    }

    AppDatabase database;
    PreferencesStore preferences;
    SecureCredentialService credentials;
    AuthStateNotifier authState;
    AuthErrorNotifier authError;
    UserLoadedNotifier userLoaded;
    LocalMediaModeNotifier localMedia;
    ActiveUserNotifier users;

private:
    ActiveUserNotifier::Dependencies dependencies()
    {
        ActiveUserNotifier::Dependencies deps;
        deps.database = &database;
        deps.credentials = &credentials;
        deps.authState = &authState;
        deps.authError = &authError;
        deps.userLoaded = &userLoaded;
        deps.localMediaMode = &localMedia;
        deps.preferences = &preferences;
        return deps;
    }
};

} // namespace Bench
