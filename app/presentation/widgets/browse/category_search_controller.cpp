/*
 * Runs the search dialog: text that is long enough starts a search, either through the supplied
 * coroutine function or through a signal that someone else answers. Each search takes a new
 * request number, and a reply is accepted only while the dialog is open and its number is still
 * the current one. Opening and closing also advance the number, which cuts off searches already
 * under way. What the results area shows is not stored but worked out from the loading flag, the
 * text length and the results, so a change to one of these has to be followed by viewChanged.
 */
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"

#include <QPointer>
#include <exception>

namespace {
// The kTypeMore message names this number too, so the two have to change together.
constexpr int kMinLength = 2;
}

CategorySearchController::CategorySearchController(QObject *parent) : QObject(parent)
{
    // The model is a member, so it is destroyed before the QObject base deletes its children and
    // has left the child list by then; the parent never deletes it.
    m_resultModel.setParent(this);
}

void CategorySearchController::setTitle(const QString &t)
{
    if (m_title == t)
        return;
    m_title = t;
    emit textsChanged();
}

void CategorySearchController::setHintText(const QString &t)
{
    if (m_hint == t)
        return;
    m_hint = t;
    emit textsChanged();
}

int CategorySearchController::view() const
{
    // Loading comes first, so a search under way hides the earlier results. Otherwise "a" gives
    // Hint, and "ab" gives Results or NoResults.
    if (m_loading)
        return Loading;
    if (m_text.size() >= kMinLength)
        return m_results.isEmpty() ? NoResults : Results;
    return Hint;
}

QString CategorySearchController::messageText() const
{
    switch (view()) {
    case NoResults: return kNoResults;
    case Hint: return kTypeMore;
    default: break;
    }
    return QString();
}

void CategorySearchController::openDialog()
{
    m_text.clear();
    m_lastQuery.clear();
    ++m_requestId; // replies of an earlier opening are dropped
    m_loading = false;
    m_results.clear();
    m_focusedRow = -1;
    m_open = true;
    emit textChanged();
    emit resultsChanged();
    emit loadingChanged();
    emit focusedRowChanged();
    emit viewChanged();
    emit openChanged();
}

void CategorySearchController::close()
{
    if (!m_open)
        return;
    m_open = false;
    ++m_requestId;
    emit openChanged();
    emit closed();
}

void CategorySearchController::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    emit viewChanged();
    performSearch();
}

void CategorySearchController::submit()
{
    performSearch();
}

void CategorySearchController::clear()
{
    m_text.clear();
    m_lastQuery.clear();
    setResults({});
    setFocusedRow(-1);
    emit textChanged();
    emit viewChanged();
}

void CategorySearchController::performSearch()
{
    if (m_text.size() < kMinLength) {
        // Forgetting the query lets "ab", shortened to "a" and typed again as "ab", search once
        // more.
        m_lastQuery.clear();
        setResults({});
        setFocusedRow(-1);
        return;
    }
    if (m_text == m_lastQuery)
        return;
    // The query, the number and the loading flag are set before the search starts, because a reply
    // may arrive during the call itself and must find them in place.
    m_lastQuery = m_text;
    const int id = ++m_requestId;
    setLoading(true);
    if (m_search)
        runSearch(m_text, id);
    else
        emit searchRequested(m_text, id);
}

void CategorySearchController::runSearch(QString query, int requestId)
{
    QPointer<CategorySearchController> self(this);
    // The lambda captures nothing: it is gone when runSearch returns, while its parameters live on
    // in the coroutine across the wait. The QPointer turns null if the controller is destroyed
    // meanwhile.
    auto run = [](QPointer<CategorySearchController> self, SearchFunction search, QString query,
                  int requestId) -> QCoro::Task<void> {
        try {
            QCoro::Task<QVariantList> task = search(query);
            const QVariantList items = co_await task;
            if (self)
                self->deliverResults(requestId, items);
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("[SEARCH] Search failed: ") + QString::fromUtf8(e.what()),
                               LogCategory::Ui, u"CategorySearchDialog");
            if (self)
                self->deliverFailure(requestId);
        } catch (...) {
            if (self)
                self->deliverFailure(requestId);
        }
    };
    // The returned task is dropped on purpose: QCoro starts the coroutine at once, and it runs on
    // without its Task object.
    run(self, m_search, std::move(query), requestId);
}

void CategorySearchController::deliverResults(int requestId, const QVariantList &items)
{
    // Only the reply of the latest search of an open dialog counts.
    if (!m_open || requestId != m_requestId)
        return;
    // Results go in before loading ends, so the view changes straight from Loading to its final
    // state without a passing NoResults.
    setResults(items);
    setFocusedRow(-1);
    setLoading(false);
}

void CategorySearchController::deliverFailure(int requestId)
{
    if (!m_open || requestId != m_requestId)
        return;
    // The earlier results stay; the query is forgotten so the same text can be tried again.
    m_lastQuery.clear();
    setLoading(false);
}

void CategorySearchController::choose(int row)
{
    if (!m_open || row < 0 || row >= m_results.size() || view() != Results)
        return;
    // Copied before closing, since a handler of the closing signals may reopen the dialog and
    // empty the results.
    const QVariant item = m_results.at(row);
    close();
    emit itemSelected(item);
}

bool CategorySearchController::handleKey(int key, bool autoRepeat, bool released)
{
    if (!m_open)
        return false;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        if (!released && !autoRepeat)
            close();
        return true;
    case Qt::Key_Down:
        if (released)
            return true;
        if (view() == Results && m_focusedRow < m_results.size() - 1)
            setFocusedRow(m_focusedRow + 1);
        return true;
    case Qt::Key_Up:
        if (released)
            return true;
        if (m_focusedRow >= 0)
            setFocusedRow(m_focusedRow - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // With the text field focused, select is left unhandled so that the field can act on it.
        if (m_focusedRow < 0)
            return false; // the field's own
        if (!released && !autoRepeat)
            choose(m_focusedRow);
        return true;
    default: break;
    }
    return false;
}

void CategorySearchController::setLoading(bool on)
{
    if (m_loading == on)
        return;
    m_loading = on;
    emit loadingChanged();
    emit viewChanged();
}

void CategorySearchController::setFocusedRow(int row)
{
    if (m_focusedRow == row)
        return;
    m_focusedRow = row;
    emit focusedRowChanged();
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::UserRole)
        return {};
    return m_rows.at(index.row());
}

void SearchResultModel::setRows(const QVariantList &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void CategorySearchController::setResults(const QVariantList &items)
{
    m_results = items;
    m_resultModel.setRows(items);
    emit resultsChanged();
    emit viewChanged();
}
