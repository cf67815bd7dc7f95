/*
 * Collects Qt log messages for a test by swapping in its own message handler for the lifetime of
 * an object. The constructor empties the shared list, sets the filter, switches the categories on
 * and installs the handler; the destructor puts the earlier handler back. Qt takes a plain
 * function pointer, so the lines, filter and mutex are static rather than members.
 */
#pragma once

// Log lines written while it lives, of the categories it switches on; with `onlyFrom`, only the
// lines whose logging category name holds it. One capture at a time.
#include "core/logging/app_logger.h"

#include <QMutex>
#include <QStringList>

#include <vector>

namespace testsupport {

class LogCapture {
public:
    explicit LogCapture(std::vector<LogCategory> categories, QByteArray onlyFrom = {})
        : m_categories(std::move(categories))
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        filter() = std::move(onlyFrom);
        AppLogger::setOutputEnabled(true);
        for (LogCategory c : m_categories)
            AppLogger::setCategoryOverride(c, true);
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        for (LogCategory c : m_categories)
            AppLogger::setCategoryOverride(c, false);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList captured() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool contains(const QString &part) const
    {
        // Searches a copy, since captured() takes the non-recursive mutex itself and releases it
        // on return.
        for (const QString &line : captured()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        QMutexLocker lock(&mutex());
        // An empty filter keeps every line; otherwise a line without a category name is dropped.
        if (!filter().isEmpty() && !(context.category && QByteArray(context.category).contains(filter())))
            return;
        // Kept lines are not passed on to the previous handler.
        lines() << message;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QByteArray &filter()
    {
        static QByteArray f;
        return f;
    }
    std::vector<LogCategory> m_categories;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
