#pragma once

// Drives the running application by keys typed on the X server (XTEST, as a remote's receiver
// sends them) and checks every key: the window's focus item exists, is visible and enabled and
// lies inside the top page (inside the open dialog when one is open), a focus mark is drawn in
// view there (layout_audit.h), and the key was answered within a bound. The application is reached only through its Qt objects: the root item's
// router, the router view's pages and the window's focus item.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace walk {

// Where the application is: the router's stack of locations and the open modal layer of the
// top page (a dialog, sheet or panel), by its type and objectName.
struct Place {
    QStringList stack;
    QString dialog;

    QString top() const { return stack.isEmpty() ? QString() : stack.last(); }
    bool operator==(const Place &) const = default;
    QString text() const;
};

// The focus as a user sees it: the focus item's path and the highlight that the top page's
// controller draws (zones, indexes and focus flags of its state object).
struct FocusMark {
    QString path;
    QString highlight;
    bool operator==(const FocusMark &) const = default;
    QString text() const { return path + QStringLiteral(" {") + highlight + u'}'; }
};

class Driver : public QObject {
    Q_OBJECT

public:
    // Answer bound of one key (press delivered to the end of its handling) and of its arrival.
    static constexpr int kAnswerMs = 2500;
    static constexpr int kArrivalMs = 8000;
    // How long the focus may take to settle after a key (screens refocus after a frame).
    static constexpr int kSettleMs = 2500;
    // How long a page may take to load what it shows.
    static constexpr int kReadyMs = 15000;
    // The application's guards after a restore (see readyFor).
    static constexpr qint64 kSelectGuardMs = 500;
    static constexpr qint64 kHubSelectGuardMs = 800;
    static constexpr qint64 kBackGuardMs = 800;
    // Whole milliseconds of two clocks (the X server's stamps, the application's): a key sent
    // right at a guard's end may count a millisecond short of it.
    static constexpr qint64 kGuardMarginMs = 25;
    // The hub takes taps closer together than 300 ms as one (with a margin for the X server's
    // coarse clock).
    static constexpr qint64 kHubTapGapMs = 320;
    // The series page takes one arrow per 50 ms (a throttle): a remote's presses come slower.
    static constexpr qint64 kSeriesArrowGapMs = 70;

    explicit Driver(QQuickView *view, QObject *parent = nullptr);
    ~Driver() override;

    QQuickView *view() const { return m_view; }
    QObject *router() const;
    QQuickItem *routerView() const;
    QQuickItem *topPage() const;
    // The topmost open modal layer of the top page; null when none is open.
    QQuickItem *dialog() const;
    Place place() const;
    FocusMark focusMark() const;
    QString focusPath() const;
    // A named item of the top page (its open dialog included), or null.
    QQuickItem *onPage(const QString &objectName) const;
    // A property of the top page's controller (its state object), invalid when there is none.
    QVariant state(const char *property) const;
    QObject *stateObject() const;

    // The window takes the X input focus (keys typed through XTEST go to it).
    bool takeKeyboard();

    // One key: press and release through XTEST, then the checks. False (with the test failed
    // and the diagnosis printed) when a check fails; `knownFault`: the focus check is expected
    // to fail for that reason (QEXPECT_FAIL), so it turns into an XPASS once mended.
    bool key(const QString &keysym, const char *knownFault = nullptr);
    // Keys one after the other.
    bool keys(const QStringList &keysyms);
    // A key held for `ms` on the server's keyboard: the server repeats it.
    bool hold(const QString &keysym, int ms);
    // Text typed key by key.
    bool type(const QString &text);

    // The router view shows its pages at rest: no transition runs and every page that left has
    // gone (with its focus scope).
    bool pagesSettled() const;
    // The application's focus engine (its QML singleton), or null.
    QObject *focusEngine() const;
    // Milliseconds since the focus engine gave the focus back to the screen below one that
    // closed, while that restore is still in force; -1 when there is none.
    qint64 sinceRestore() const;
    // Waits until `keysym` can act. Right after a screen closes, the application swallows a
    // select (500 ms; 800 ms on the hub) and the first back key (800 ms), so that the key that
    // closed it does not act again below: a user's next key comes later than that. The hub
    // also takes a second tap within 300 ms as the first one, and the series page an arrow within
    // 50 ms of the last.
    bool readyFor(const QString &keysym);
    // Waits until the top page has finished loading (the router view at rest and no
    // `isLoading`/`loading` of its controller set, no `view` "loading", nor `isNavigating`: a
    // browser takes no keys for a moment after it comes back from a player) and has placed its
    // focus after drawing;
    // false with a report after `ms`.
    bool ready(int ms = kReadyMs);

    // The focus checks alone (after settling); `why` gets the reason.
    bool focusSound(QString *why) const;
    // Waits until the router view has no transition running and the window drew a frame.
    void settle();
    // Waits up to `ms` for `done`, turning the event loop.
    static bool waitFor(const std::function<bool()> &done, int ms);

    // Starts a named part of the walk: the keys of the failure report start here.
    void begin(const QString &part);
    QString part() const { return m_part; }
    QStringList keyLog() const { return m_keys; }
    // Prints route, keys and focus path and saves a screenshot; returns the screenshot's path.
    QString report(const QString &what);
    // Fails the test with a report unless `ok`.
    bool check(bool ok, const QString &what, const char *knownFault = nullptr, const char *file = __builtin_FILE(),
               int line = __builtin_LINE());

    // Timing figures of the keys so far.
    int keyCount() const { return m_keyCount; }
    qint64 slowestAnswerMs() const { return m_slowest; }
    // Time spent typing keys (until the window had them and answered) and settling after them.
    qint64 typingMs() const { return m_typingMs; }
    qint64 settlingMs() const { return m_settlingMs; }
    // Time spent waiting for a restore's guard (readyFor) and for pages to load (ready).
    qint64 guardMs() const { return m_guardMs; }
    qint64 loadingMs() const { return m_loadingMs; }
    QString slowestKey() const { return m_slowestKey; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool send(const QStringList &arguments, const QString &what, int presses);

    QPointer<QQuickView> m_view;
    mutable QPointer<QObject> m_engine;
    QString m_part;
    QStringList m_keys;
    QElapsedTimer m_clock;
    // Key events seen by the window since the last send.
    int m_presses = 0;
    int m_releases = 0;
    qint64 m_pressAt = -1;
    qint64 m_answeredAt = -1;
    qint64 m_longest = 0;
    int m_keyCount = 0;
    qint64 m_slowest = 0;
    qint64 m_typingMs = 0;
    qint64 m_settlingMs = 0;
    qint64 m_guardMs = 0;
    // When the last select key went to the hub, and the last arrow to the series page (-1: none
    // yet).
    qint64 m_hubSelectAt = -1;
    qint64 m_seriesArrowAt = -1;
    qint64 m_loadingMs = 0;
    QString m_slowestKey;
    int m_shots = 0;
};

} // namespace walk
