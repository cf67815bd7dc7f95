#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The lock overlay of a locked player (PlayerLockOverlay.qml draws it). The unlock hint shows
// at first and hides after `hintDuration`; a tap or OK while it is hidden shows it again for
// another `hintDuration`. A tap or OK while it shows, and L at any time, unlock: the badge
// grows for 200 ms, then `unlockRequested` fires, once however many unlock inputs arrive
// until the overlay is shown again. Repeats of a held OK or L key are consumed without effect
// (they would reach the lock shortcut). Other keys, Escape included, are not handled.
class PlayerLockController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int hintDuration READ hintDuration WRITE setHintDuration NOTIFY hintDurationChanged)
    Q_PROPERTY(bool showHint READ showHint NOTIFY showHintChanged)
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY unlockingChanged)
    Q_PROPERTY(int unlockAnimationMs READ unlockAnimationMs CONSTANT)
    Q_PROPERTY(qreal badgeScale READ badgeScale NOTIFY unlockingChanged)
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString tapText READ tapText CONSTANT)
    Q_PROPERTY(QString keyText READ keyText CONSTANT)

public:
    static constexpr int kDefaultHintMs = 3000;
    static constexpr int kUnlockAnimationMs = 200;
    static constexpr qreal kUnlockScale = 1.15;

    explicit PlayerLockController(QObject *parent = nullptr);

    int hintDuration() const { return m_hintDuration; }
    void setHintDuration(int ms);
    bool showHint() const { return m_showHint; }
    bool unlocking() const { return m_unlocking; }
    int unlockAnimationMs() const { return kUnlockAnimationMs; }
    // The badge's target scale; the view animates towards it over 200 ms (ease out).
    qreal badgeScale() const { return m_unlocking ? kUnlockScale : 1.0; }
    QString titleText() const { return QStringLiteral("Player Locked"); }
    QString tapText() const { return QStringLiteral("Tap or press OK to unlock"); }
    QString keyText() const { return QStringLiteral("Press L on keyboard"); }

    // The overlay is shown: the hint shows and its first delay starts.
    Q_INVOKABLE void start();
    Q_INVOKABLE void tap();
    // Key-down events only; true when handled.
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);

signals:
    void hintDurationChanged();
    void showHintChanged();
    void unlockingChanged();
    void unlockRequested();

private:
    void showHintTemp();
    void handleUnlock();
    void setShowHint(bool on);

    int m_hintDuration = kDefaultHintMs;
    bool m_showHint = true;
    bool m_unlocking = false;
    QTimer m_hintTimer;
    QTimer m_unlockTimer;
};
