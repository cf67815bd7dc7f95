/*
 * Qt calls a plain function, which fetches the earlier handler from a process-wide atomic and
 * forwards each message that is not spurious.
 */
#include "root/startup/error_filter.h"

#include <atomic>

namespace {

std::atomic<QtMessageHandler> g_previous{nullptr};
std::atomic<bool> g_installed{false};

void installedFilter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ErrorFilter::filter(g_previous.load(), type, context, message);
}

} // namespace

namespace ErrorFilter {

bool isSpurious(const QString &message)
{
    return message.contains(QLatin1String("KeyUpEvent is dispatched"))
        || message.contains(QLatin1String("_pressedKeys.containsKey"));
}

void filter(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isSpurious(message) || !previous)
        return;
    previous(type, context, message);
}

QtMessageHandler install()
{
    // The exchange lets one caller through. A second installation would get the filter back as its
    // own previous handler, and the next ordinary message would recurse without end.
    if (g_installed.exchange(true))
        return g_previous.load();
    // Qt hands back its default handler when none was installed before.
    const QtMessageHandler previous = qInstallMessageHandler(&installedFilter);
    g_previous.store(previous);
    return previous;
}

} // namespace ErrorFilter
