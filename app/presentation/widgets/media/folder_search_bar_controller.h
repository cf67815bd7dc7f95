#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

// The folder screens' search field: reports the query `debounceMs` after the last change, at
// once on submit, and "" at once on clear; a pending report dies with the bar. The text is
// reported as typed (screens fold case themselves). Timers come from `oneShot` (tests drive a
// manual clock).
class FolderSearchBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY textChanged)
    Q_PROPERTY(bool hasFocus READ hasFocus NOTIFY focusChanged)
    Q_PROPERTY(int debounceMs READ debounceMs WRITE setDebounceMs NOTIFY debounceMsChanged)

public:
    static constexpr int kDefaultDebounceMs = 300;
    using OneShot = std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)>;

    explicit FolderSearchBarController(QObject *parent = nullptr);
    FolderSearchBarController(OneShot oneShot, QObject *parent = nullptr);
    ~FolderSearchBarController() override;

    QString text() const { return m_text; }
    bool hasText() const { return !m_text.isEmpty(); }
    bool hasFocus() const { return m_hasFocus; }
    int debounceMs() const { return m_debounceMs; }
    void setDebounceMs(int ms);
    bool isPending() const { return m_pending != nullptr; }

    // Every change of the field's text.
    Q_INVOKABLE void textEdited(const QString &text);
    // Enter while editing.
    Q_INVOKABLE void submit();
    // The clear button: the view empties the field and keeps the focus on it.
    Q_INVOKABLE void clear();
    // The field gained or lost the keyboard focus (the search icon follows it).
    Q_INVOKABLE void setFocused(bool focused);
    // The view goes away: nothing is reported any more.
    Q_INVOKABLE void dispose();

signals:
    void textChanged();
    void focusChanged();
    void debounceMsChanged();
    // The query for the screen.
    void search(const QString &query);
    // The view empties its field and gives it the focus.
    void clearRequested();

private:
    OneShot m_oneShot;
    QString m_text;
    bool m_hasFocus = false;
    bool m_disposed = false;
    int m_debounceMs = kDefaultDebounceMs;
    std::shared_ptr<void> m_pending;
};
