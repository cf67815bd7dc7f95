#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Subcommands of quillmere-bench. A source file registers its own with QM_BENCH_COMMAND, so
// new measurements are added by adding a file to the executable.
namespace Bench {

struct Command {
    QString name;
    QString usage;   // the arguments after the name, for the help text
    QString summary; // one line
    std::function<int(const QStringList &args)> run; // args after the name; returns the exit code
};

QList<Command> &commands();

struct Registrar {
    explicit Registrar(Command command) { commands().append(std::move(command)); }
};

} // namespace Bench

#define QM_BENCH_COMMAND(id, ...) static const Bench::Registrar qm_bench_command_##id(Bench::Command{__VA_ARGS__});
