#pragma once

#include <QCoroTask>
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The category search dialog: when a search runs, which reply counts and what the results
// area shows. The caller decides what is searched (the search function, or a handler of
// searchRequested that answers with deliverResults / deliverFailure) and what choosing does.
// Rows are QVariants; the caller's delegate draws them.
// The rows of a search for a view: one role, so a delegate reads its row as `modelData`. A
// view pulls only the rows it shows (a QVariantList property would be converted whole).
class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "result"}}; }
    void setRows(const QVariantList &rows);

private:
    QVariantList m_rows;
};

class CategorySearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY textsChanged)
    Q_PROPERTY(QString hintText READ hintText WRITE setHintText NOTIFY textsChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    // The same rows as a model, for the results view.
    Q_PROPERTY(SearchResultModel *resultModel READ resultModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY viewChanged)
    // -1: the search field; else the focused result row.
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedRowChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    // What the results area shows.
    enum View { Loading, Results, NoResults, Hint };
    Q_ENUM(View)

    static inline const QString kNoResults = QStringLiteral("No results found");
    static inline const QString kTypeMore = QStringLiteral("Type at least 2 characters to search");

    using SearchFunction = std::function<QCoro::Task<QVariantList>(QString)>;

    explicit CategorySearchController(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &t);
    QString hintText() const { return m_hint; }
    void setHintText(const QString &t);
    QString text() const { return m_text; }
    QVariantList results() const { return m_results; }
    SearchResultModel *resultModel() { return &m_resultModel; }
    bool loading() const { return m_loading; }
    int view() const;
    QString messageText() const;
    int focusedRow() const { return m_focusedRow; }
    bool isOpen() const { return m_open; }
    QString lastQuery() const { return m_lastQuery; }

    // Without a function, searches go out through searchRequested.
    void setSearchFunction(SearchFunction f) { m_search = std::move(f); }

    // Opens empty (field focused); closing drops replies still on the way.
    Q_INVOKABLE void openDialog();
    Q_INVOKABLE void close();
    // A change of the field's text; a submit of it; the clear button.
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void clear();
    // The answer to searchRequested(query, requestId).
    Q_INVOKABLE void deliverResults(int requestId, const QVariantList &items);
    Q_INVOKABLE void deliverFailure(int requestId);
    // Chooses a row: closes, then reports it.
    Q_INVOKABLE void choose(int row);
    // Up/Down between the field and the rows, select on a row chooses it, back closes.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);

signals:
    void textsChanged();
    void textChanged();
    void resultsChanged();
    void loadingChanged();
    void viewChanged();
    void focusedRowChanged();
    void openChanged();
    void searchRequested(const QString &query, int requestId);
    void itemSelected(const QVariant &item);
    void closed();

private:
    void performSearch();
    void runSearch(QString query, int requestId);
    void setLoading(bool on);
    void setFocusedRow(int row);
    void setResults(const QVariantList &items);

    QString m_title;
    QString m_hint;
    QString m_text;
    QString m_lastQuery;
    QVariantList m_results;
    SearchResultModel m_resultModel;
    bool m_loading = false;
    bool m_open = false;
    int m_focusedRow = -1;
    int m_requestId = 0;
    SearchFunction m_search;
};
