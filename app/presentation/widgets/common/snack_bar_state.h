#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

// The message of a screen's snack bar (SnackBar.qml draws it): a text, its kind ("info",
// "success" or "error"), an optional progress circle and width, shown for a given time. A new
// message replaces the one shown and restarts the time. Screens own one each and hand it their
// clock's one-shot timers, so tests move time by hand.
class SnackBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a screen's controller")
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(qreal width READ width NOTIFY changed)

public:
    // Starts a one-shot that calls `fire` after `ms`; dropping the handle cancels it.
    using OneShot = std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)>;

    static inline const QString kInfo = QStringLiteral("info");
    static inline const QString kSuccess = QStringLiteral("success");
    static inline const QString kError = QStringLiteral("error");

    // Null `oneShot`: the event loop's timers.
    explicit SnackBarState(OneShot oneShot = {}, QObject *parent = nullptr);
    ~SnackBarState() override;

    bool isVisible() const { return m_visible; }
    QString text() const { return m_text; }
    QString kind() const { return m_kind; }
    bool isBusy() const { return m_busy; }
    // 0: as wide as the text needs.
    qreal width() const { return m_width; }

    void show(const QString &text, const QString &kind, int durationMs, bool busy = false, qreal width = 0);
    void hide();

signals:
    void changed();

private:
    OneShot m_oneShot;
    std::shared_ptr<void> m_timer;
    bool m_visible = false;
    QString m_text;
    QString m_kind = kInfo;
    bool m_busy = false;
    qreal m_width = 0;
};
