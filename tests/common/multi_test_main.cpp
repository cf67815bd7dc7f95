/*
 * Runs the registered test classes one after another in a single process and turns their summed
 * failures into one exit code.
 */
#include "multi_test.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QtTest>
#include <clocale>
#include <memory>

namespace MultiTest {
std::vector<std::pair<const char *, Factory>> &registry()
{
    // Built on first call, so registrars in other files can use it during static initialisation in
    // any order.
    static std::vector<std::pair<const char *, Factory>> items;
    return items;
}
} // namespace MultiTest

// Runs every registered class; "-class Name" runs one, other arguments go to QTest.
int main(int argc, char **argv)
{
#ifdef QM_TEST_GUI
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    // Must follow the application object, whose constructor applies the environment's locale on
    // Unix.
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
    // Not the raw sum: a Unix exit status keeps eight bits, so 256 would read as 0.
    return failures == 0 ? 0 : 1;
}
