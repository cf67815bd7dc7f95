/*
 * Turns edits of a search field into query reports. Each edit replaces the pending one-shot, so a
 * burst of typing yields one report, while submit() and clear() drop the pending one and report at
 * once. After dispose() these three calls do nothing.
 */
#include "presentation/widgets/media/folder_search_bar_controller.h"

#include "core/logging/app_logger.h"
#include "presentation/behaviours/event_loop_one_shot.h"

#include <QTimer>

FolderSearchBarController::FolderSearchBarController(QObject *parent)
    : FolderSearchBarController(OneShot(eventLoopOneShot), parent)
{
}

FolderSearchBarController::FolderSearchBarController(OneShot oneShot, QObject *parent)
    : QObject(parent)
    , m_oneShot(oneShot ? std::move(oneShot) : OneShot(eventLoopOneShot))
{
}

FolderSearchBarController::~FolderSearchBarController()
{
    dispose();
}

void FolderSearchBarController::setDebounceMs(int ms)
{
    if (ms == m_debounceMs)
        return;
    m_debounceMs = std::max(0, ms);
    emit debounceMsChanged();
}

void FolderSearchBarController::textEdited(const QString &text)
{
    if (m_disposed)
        return;
    m_pending.reset();
    const bool changed = text != m_text;
    m_text = text;
    // The text is captured by value, so the report carries the query that this timer was started
    // for.
    m_pending = m_oneShot(m_debounceMs, [this, text] {
        if (m_disposed)
            return;
        try {
            emit search(text);
        } catch (...) {
            AppLogger::error(QStringLiteral("[SEARCH] A search report failed"), LogCategory::Ui,
                             QStringLiteral("FolderSearchBar"));
        }
    });
    if (changed)
        emit textChanged();
}

void FolderSearchBarController::submit()
{
    if (m_disposed)
        return;
    m_pending.reset();
    emit search(m_text);
}

void FolderSearchBarController::clear()
{
    if (m_disposed)
        return;
    m_pending.reset();
    // Read before the text is emptied; afterwards the answer would be lost. The empty query is
    // reported even if the field was already empty.
    const bool changed = !m_text.isEmpty();
    m_text.clear();
    emit clearRequested();
    emit search(QString());
    if (changed)
        emit textChanged();
}

void FolderSearchBarController::setFocused(bool focused)
{
    if (focused == m_hasFocus)
        return;
    m_hasFocus = focused;
    emit focusChanged();
}

void FolderSearchBarController::dispose()
{
    m_disposed = true;
    m_pending.reset();
}
