/*
 * Ties a precise single-shot timer to a shared handle: destroying the last copy destroys the timer
 * and its pending call.
 */
#include "presentation/behaviours/event_loop_one_shot.h"

#include <QTimer>

std::shared_ptr<void> eventLoopOneShot(int ms, std::function<void()> fire)
{
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
    timer->start(ms);
    return timer;
}
