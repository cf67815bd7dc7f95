/*
 * Runs single-shot delays on Qt's event-loop timers through one shared source, tied to the life of
 * a context object.
 */
#include "presentation/screens/splash/delay_source.h"

#include <QTimer>

namespace {

class TimerDelaySource final : public DelaySource {
public:
    void after(int ms, QObject *context, std::function<void()> callback) override
    {
        QTimer::singleShot(ms, context, std::move(callback));
    }
};

} // namespace

DelaySource &DelaySource::system()
{
    static TimerDelaySource source;
    return source;
}
