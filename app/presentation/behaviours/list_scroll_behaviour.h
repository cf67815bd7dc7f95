#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class MonotonicClock;

// The outcome of one list or grid step: the index to select, whether the step wrapped, and
// the edge the scroll should favour ("up", "down"; "none" from horizontal steps).
struct NavigationResult {
    int newIndex = 0;
    bool wrapped = false;
    QString scrollDirection;

    QVariantMap toMap() const;
    bool operator==(const NavigationResult &other) const = default;
};

// Item extents of a catalogue browser, in logical pixels.
struct ListNavigationConfig {
    qreal categoryItemHeight = 72.0;
    qreal contentItemHeight = 98.0;
    qreal gridItemHeight = 280.0;
    int gridColumnCount = 4;
};

// The remote-control behaviour of the catalogue browsers (a category sidebar beside a channel
// list or a poster grid): the next index of up and down moves, and keeping the selected
// category and content item in view. Single steps scroll just enough to keep a 50-pixel
// margin; moves less than 200 ms apart (a held key) jump instead of animating; 350 ms after
// the last move a centring pass puts a row that ended up near an edge (or out of view) in the
// middle. Times come from a monotonic clock.
//
// The screen gives it its two scroll views, says whether the sidebar holds the focus, and
// lets the delegates report themselves (registerContentItem / registerGridItem) so that the
// behaviour can measure the items that are built.
class ListScrollBehaviour : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *categoryView READ categoryView WRITE setCategoryView NOTIFY viewsChanged)
    Q_PROPERTY(QQuickItem *contentView READ contentView WRITE setContentView NOTIFY viewsChanged)
    // Takes the focus after the first frame: the item that receives the screen's keys.
    Q_PROPERTY(QQuickItem *keyboardFocusItem READ keyboardFocusItem WRITE setKeyboardFocusItem NOTIFY viewsChanged)
    Q_PROPERTY(bool sidebarFocused READ sidebarFocused WRITE setSidebarFocused NOTIFY sidebarFocusedChanged)
    Q_PROPERTY(qreal categoryItemHeight READ categoryItemHeight WRITE setCategoryItemHeight NOTIFY configChanged)
    Q_PROPERTY(qreal contentItemHeight READ contentItemHeight WRITE setContentItemHeight NOTIFY configChanged)
    Q_PROPERTY(qreal gridItemHeight READ gridItemHeight WRITE setGridItemHeight NOTIFY configChanged)
    Q_PROPERTY(int gridColumnCount READ gridColumnCount WRITE setGridColumnCount NOTIFY configChanged)
    // -1 when none.
    Q_PROPERTY(int pendingCategoryIndex READ pendingCategoryIndexOrNone NOTIFY stateChanged)
    Q_PROPERTY(int lastContentIndex READ lastContentIndexOrNone NOTIFY stateChanged)

public:
    static constexpr int kEdgeMargin = 50;
    static constexpr int kCentreMargin = 40;
    static constexpr int kFastMoveMs = 200;
    static constexpr int kStepScrollMs = 180;
    static constexpr int kScrollStopMs = 350;
    static constexpr int kCentringMs = 200;
    static constexpr int kGridColumns = 5;
    static constexpr int kMaxAttachRetries = 60;

    explicit ListScrollBehaviour(QObject *parent = nullptr);
    ~ListScrollBehaviour() override;

    // The steps. navigateUp wraps to the end when `wrap`; navigateDown always wraps;
    // gridVertical moves by a row of five cells and wraps to the same column.
    static NavigationResult stepUp(int current, int length, bool wrap = true);
    static NavigationResult stepDown(int current, int length);
    static NavigationResult stepGridVertical(int current, bool down, int count);
    Q_INVOKABLE QVariantMap navigateUp(int current, int length, bool wrap = true) const;
    Q_INVOKABLE QVariantMap navigateDown(int current, int length) const;
    Q_INVOKABLE QVariantMap navigateGridVertical(int current, bool down, int count) const;

    Q_INVOKABLE void scrollCategoryToIndex(int index, const QString &direction,
                                           bool isKeyRepeat = false);
    // A key repeat always jumps, like two moves within kFastMoveMs: a held key whose repeats
    // come late (a busy machine, a slow repeat rate) is still held.
    Q_INVOKABLE void scrollContentToIndex(int index, const QString &direction, bool isKeyRepeat = false);
    Q_INVOKABLE void scrollGridToIndex(int index, const QString &direction);
    Q_INVOKABLE void clearPendingSidebarScroll();

    // Delegates report their built views; a destroyed delegate counts as not built.
    Q_INVOKABLE void registerContentItem(int index, QQuickItem *item);
    Q_INVOKABLE void registerGridItem(int index, QQuickItem *item);
    // A delegate put aside for reuse: it no longer stands for `index`.
    Q_INVOKABLE void unregisterContentItem(int index, QQuickItem *item);
    Q_INVOKABLE void unregisterGridItem(int index, QQuickItem *item);
    Q_INVOKABLE void clearContentItemKeys();
    Q_INVOKABLE void clearGridItemKeys();

    QQuickItem *categoryView() const { return m_categoryView; }
    void setCategoryView(QQuickItem *view);
    QQuickItem *contentView() const { return m_contentView; }
    void setContentView(QQuickItem *view);
    QQuickItem *keyboardFocusItem() const { return m_keyboardFocusItem; }
    void setKeyboardFocusItem(QQuickItem *item);
    bool sidebarFocused() const { return m_sidebarFocused; }
    void setSidebarFocused(bool on);
    const ListNavigationConfig &config() const { return m_config; }
    void setConfig(const ListNavigationConfig &config);
    qreal categoryItemHeight() const { return m_config.categoryItemHeight; }
    void setCategoryItemHeight(qreal h);
    qreal contentItemHeight() const { return m_config.contentItemHeight; }
    void setContentItemHeight(qreal h);
    qreal gridItemHeight() const { return m_config.gridItemHeight; }
    void setGridItemHeight(qreal h);
    int gridColumnCount() const { return m_config.gridColumnCount; }
    void setGridColumnCount(int n);

    std::optional<int> pendingCategoryIndex() const { return m_pendingCategoryIndex; }
    std::optional<int> lastContentIndex() const { return m_lastContentIndex; }
    int pendingCategoryIndexOrNone() const { return m_pendingCategoryIndex.value_or(-1); }
    int lastContentIndexOrNone() const { return m_lastContentIndex.value_or(-1); }
    bool scrollStopPending() const { return m_stopTimer.isActive(); }

    // Tests: a manual clock (null: the system clock).
    void setClock(MonotonicClock *clock);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void viewsChanged();
    void sidebarFocusedChanged();
    void configChanged();
    void stateChanged();
    // After each scroll-stop check ran (diagnostics and tests).
    void scrollStopChecked();

private:
    enum class ContentKind { List, Grid };

    qint64 nowNs() const;
    bool isFast(const std::optional<qint64> &previous, qint64 now) const;
    static bool isBuilt(const QPointer<QQuickItem> &item);
    QQuickItem *builtItem(const QHash<int, QPointer<QQuickItem>> &items, int index) const;
    void moveTo(QQuickItem *view, qreal target, qreal current, bool fast, qreal threshold,
                int durationMs);
    void scrollByIndex(QPointer<QQuickItem> view, int index, QString direction, bool fast,
                       qreal extent, int attempt);
    void centringPass(QQuickItem *view, int index, qreal extent);
    void scheduleScrollStopCheck();
    void onScrollStop();

    QPointer<QQuickItem> m_categoryView;
    QPointer<QQuickItem> m_contentView;
    QPointer<QQuickItem> m_keyboardFocusItem;
    bool m_sidebarFocused = false;
    ListNavigationConfig m_config;

    std::optional<qint64> m_lastCategoryScrollNs;
    std::optional<qint64> m_lastContentScrollNs;
    std::optional<int> m_pendingCategoryIndex;
    std::optional<int> m_lastContentIndex;
    ContentKind m_lastContentKind = ContentKind::List;
    QTimer m_stopTimer;
    QHash<int, QPointer<QQuickItem>> m_contentItems;
    QHash<int, QPointer<QQuickItem>> m_gridItems;
    MonotonicClock *m_clock = nullptr;
};
