#pragma once

#include <QString>
#include <QtGlobal>

// The first start-up step: a filter in front of Qt's message handler that drops the two known
// spurious key-state complaints and passes every other message, once, to the handler that was
// installed before it (none: the message is dropped).
namespace ErrorFilter {

// True for a message the filter drops: its text holds "KeyUpEvent is dispatched" or
// "_pressedKeys.containsKey" anywhere.
bool isSpurious(const QString &message);

// Installs the filter over the current handler (once; later calls do nothing). Returns the
// handler it passes on to.
QtMessageHandler install();

// The filter itself, for tests: passes `message` to `previous` unless it is spurious.
void filter(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace ErrorFilter
