#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The error layer of a player screen (PlayerErrorOverlay.qml draws it): black at 87 %, the
// error symbol, the title, the message and three buttons (retry, diagnose, go back) whose
// labels and accent the screen gives. Left and Right move the focus among the buttons, select
// runs the focused one; the first button takes the focus when the layer appears.
class PlayerErrorOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a player screen")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QStringList buttonLabels READ buttonLabels NOTIFY changed)
    Q_PROPERTY(QStringList buttonIcons READ buttonIcons CONSTANT)
    Q_PROPERTY(QStringList buttonNames READ buttonNames CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)

public:
    // The buttons, in traversal order.
    enum Button { Retry = 0, Diagnose = 1, GoBack = 2 };
    static constexpr int kButtonCount = 3;

    PlayerErrorOverlayController(QStringList labels, QColor accent, QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    // Shows or hides the layer; showing it gives the first button the focus after the frame.
    void setShown(bool shown);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString message() const { return m_message; }
    void setMessage(const QString &message);
    QStringList buttonLabels() const { return m_labels; }
    QStringList buttonIcons() const;
    // Focus-node names of the buttons: "retry", "diagnose", "goBack".
    QStringList buttonNames() const;
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &color);

    // What a button does.
    void setOnActivate(std::function<void(int button)> fn) { m_onActivate = std::move(fn); }

    // Keys a focused button passes on: Left/Right among the buttons, select runs it.
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);
    // The same for a given focused button (-1: none of them).
    bool handleKeyFor(int key, bool released, bool autoRepeat, int focusedButton);
    Q_INVOKABLE void activate(int button);
    Q_INVOKABLE void registerButton(int button, QQuickItem *item);
    Q_INVOKABLE void unregisterButton(int button, QQuickItem *item);
    // The button holding the focus, or -1.
    Q_INVOKABLE int focusedButton() const;
    // Focuses a button after the next frame (the first when it is not laid out yet).
    void focusButtonAfterFrame(int button);

signals:
    void changed();

private:
    bool focus(int button);

    bool m_shown = false;
    QString m_title = QStringLiteral("Playback Error");
    QString m_message;
    QStringList m_labels;
    QColor m_accent;
    QPointer<QQuickItem> m_buttons[kButtonCount];
    std::function<void(int)> m_onActivate;
};
