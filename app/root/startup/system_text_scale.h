#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's text size setting: the freedesktop settings portal's
// "org.gnome.desktop.interface" "text-scaling-factor" (GNOME's "Large Text" is 1.25), read at
// start without waiting and re-read from every SettingChanged. Without a portal, a session bus
// or a usable number, the factor stays 1.0. The root view clamps it to 0.8 to 1.2.
class SystemTextScale : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal factor READ factor NOTIFY factorChanged)

public:
    static constexpr const char *kNamespace = "org.gnome.desktop.interface";
    static constexpr const char *kKey = "text-scaling-factor";

    explicit SystemTextScale(const QDBusConnection &bus, QObject *parent = nullptr);

    // The factor a portal value stands for: a positive finite number (possibly wrapped in
    // variants); none otherwise.
    static std::optional<qreal> factorFor(const QVariant &value);

    void start();
    qreal factor() const { return m_factor; }

signals:
    void factorChanged(qreal factor);

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &value);

    QDBusConnection m_bus;
    qreal m_factor = 1.0;
    bool m_started = false;
};
