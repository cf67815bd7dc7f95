// Runs the registered catalogue test classes; first serves the child modes of the interrupted
// creation test, of the durability tests and of the user's writes during a sync.
#include "data/database/schema/sql_value.h"
#include "multi_test.h"

#include <QCoreApplication>
#include <QtTest>

#include <clocale>
#include <memory>

#ifdef QM_DB_WITH_CRASH_CHILD
int runCrashChildIfAsked();
int runDurabilityChildIfAsked();
int runUserWritesChildIfAsked(int argc, char **argv);
#endif

namespace MultiTest {
std::vector<std::pair<const char *, Factory>> &registry()
{
    static std::vector<std::pair<const char *, Factory>> items;
    return items;
}
} // namespace MultiTest

int main(int argc, char **argv)
{
#ifdef QM_DB_WITH_CRASH_CHILD
    if (const int child = runCrashChildIfAsked(); child >= 0)
        return child;
    if (const int child = runDurabilityChildIfAsked(); child >= 0)
        return child;
    if (const int child = runUserWritesChildIfAsked(argc, argv); child >= 0)
        return child;
#endif
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QStringList args = app.arguments();
    QString only;
    const auto at = args.indexOf(QStringLiteral("-class"));
    if (at > 0 && at + 1 < args.size()) {
        only = args.at(at + 1);
        args.remove(at, 2);
    }
    int failures = 0;
    for (const auto &[name, factory] : MultiTest::registry()) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
