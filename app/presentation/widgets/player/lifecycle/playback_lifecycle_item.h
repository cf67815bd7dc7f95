#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

class PlaybackLifecycleGuard;

// The wake lock and background pause of a player, for a video view laid out in QML:
//
//   PlaybackLifecycle { player: screen.player }
//
// It follows the application's background source, else the window it is shown in.
class PlaybackLifecycleItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlaybackLifecycle)
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)

public:
    explicit PlaybackLifecycleItem(QQuickItem *parent = nullptr);
    ~PlaybackLifecycleItem() override;

    QObject *player() const;
    void setPlayer(QObject *player);
    PlaybackLifecycleGuard *guard() const { return m_guard.get(); }

signals:
    void playerChanged();

private:
    std::unique_ptr<PlaybackLifecycleGuard> m_guard;
};
