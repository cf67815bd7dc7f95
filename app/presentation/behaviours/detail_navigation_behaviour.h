#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QKeyEvent;

// The horizontal bands of a detail page, top to bottom.
namespace DetailNavigationZones {
Q_NAMESPACE
QML_NAMED_ELEMENT(DetailNavigationZone)
enum class Value { Header, Actions, Info, Content };
Q_ENUM_NS(Value)
} // namespace DetailNavigationZones

using DetailNavigationZone = DetailNavigationZones::Value;

// Remote-control navigation of a detail page without a focus item per control: up and down
// move between the page's zones (and between the rows of the content zone), left and right
// between the items of the current zone, Enter (numpad Enter too) and Select activate the
// current item on their press (Space does not), Play and Play/Pause ask for playback. Key-down
// and repeat act; key-ups and other keys (back included) travel on. The zones and counts are read anew at
// every step, so a zone added later becomes reachable at once.
class DetailNavigationBehaviour : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // DetailNavigationZone values, top to bottom.
    Q_PROPERTY(QVariantList zones READ zones WRITE setZones NOTIFY configChanged)
    Q_PROPERTY(DetailNavigationZones::Value initialZone READ initialZone WRITE setInitialZone NOTIFY configChanged)
    Q_PROPERTY(int actionItemCount READ actionItemCount WRITE setActionItemCount NOTIFY configChanged)
    Q_PROPERTY(int contentColumnCount READ contentColumnCount WRITE setContentColumnCount NOTIFY configChanged)
    Q_PROPERTY(int contentItemCount READ contentItemCount WRITE setContentItemCount NOTIFY configChanged)
    // Takes the focus after the first frame; the page's key handler sits on it.
    Q_PROPERTY(QQuickItem *focusItem READ focusItem WRITE setFocusItem NOTIFY focusItemChanged)
    Q_PROPERTY(DetailNavigationZones::Value currentZone READ currentZone NOTIFY navigationChanged)
    Q_PROPERTY(int zoneItemIndex READ zoneItemIndex WRITE setZoneItemIndex NOTIFY navigationChanged)
    Q_PROPERTY(int contentItemIndex READ contentItemIndex NOTIFY navigationChanged)

public:
    explicit DetailNavigationBehaviour(QObject *parent = nullptr);

    QVariantList zones() const;
    void setZones(const QVariantList &zones);
    QList<DetailNavigationZone> zoneList() const { return m_zones; }
    void setZoneList(const QList<DetailNavigationZone> &zones);
    DetailNavigationZone initialZone() const { return m_initialZone; }
    void setInitialZone(DetailNavigationZone zone);
    int actionItemCount() const { return m_actionItemCount; }
    void setActionItemCount(int n);
    int contentColumnCount() const { return m_contentColumnCount; }
    void setContentColumnCount(int n);
    int contentItemCount() const { return m_contentItemCount; }
    void setContentItemCount(int n);
    QQuickItem *focusItem() const { return m_focusItem; }
    void setFocusItem(QQuickItem *item);

    DetailNavigationZone currentZone() const { return m_currentZone; }
    int zoneItemIndex() const { return m_zoneItemIndex; }
    void setZoneItemIndex(int index);
    int contentItemIndex() const { return m_contentItemIndex; }

    // Applies the initial zone (made valid) and focuses focusItem after the next frame.
    Q_INVOKABLE void initNavigation();

    KeyEventResult handleKeyEvent(int key, std::optional<KeyEventKind> kind);
    KeyEventResult handleKeyEvent(const QKeyEvent &event);
    // For QML key handlers: true when handled.
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void configChanged();
    void focusItemChanged();
    void navigationChanged();
    void itemActivated(DetailNavigationZones::Value zone, int index);
    void playRequested();

private:
    int itemCount(DetailNavigationZone zone) const;
    void makeZoneValid();
    void moveToNextZone();
    void moveToPreviousZone();
    void setZone(DetailNavigationZone zone);

    QList<DetailNavigationZone> m_zones{DetailNavigationZone::Header, DetailNavigationZone::Actions};
    DetailNavigationZone m_initialZone = DetailNavigationZone::Actions;
    int m_actionItemCount = 1;
    int m_contentColumnCount = 1;
    int m_contentItemCount = 0;
    QPointer<QQuickItem> m_focusItem;

    DetailNavigationZone m_currentZone = DetailNavigationZone::Actions;
    int m_zoneItemIndex = 0;
    int m_contentItemIndex = 0;
    bool m_initialised = false;
};
