// quillmere-bench <command> [arguments]: runs one measurement and prints its result as one
// JSON line on stdout. Without a command, or with --help, lists the commands.
#include "bench_command.h"

#include "core/utils/concurrency/memory_release.h"
#include "data/database/schema/sql_value.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Bench {
QList<Command> &commands()
{
    static QList<Command> list;
    return list;
}
} // namespace Bench

namespace {

void printHelp()
{
    auto list = Bench::commands();
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    std::fprintf(stderr, "usage: quillmere-bench <command> [arguments]\n\ncommands:\n");
    for (const Bench::Command &c : std::as_const(list)) {
        std::fprintf(stderr, "  %s %s\n      %s\n", qPrintable(c.name), qPrintable(c.usage),
                     qPrintable(c.summary));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // As the application does at its start (the local zone known once, before any thread).
    releaseLargeBlocksAtOnce();
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == u"--help" || args.first() == u"-h") {
        printHelp();
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const Bench::Command &c : std::as_const(Bench::commands())) {
        if (c.name != name)
            continue;
        try {
            return c.run(args);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "quillmere-bench %s: %s\n", qPrintable(name), e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "quillmere-bench: unknown command \"%s\"\n\n", qPrintable(name));
    printHelp();
    return 2;
}
