#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <optional>

// Follows the desktop's dark or light preference: the freedesktop portal's setting
// "org.freedesktop.appearance" "color-scheme" (1 prefers dark; 0, no preference, and 2 count as
// light), read at start and re-applied on every SettingChanged. The X11 window gets it as
// _GTK_THEME_VARIANT ("dark" or "light"), which window managers use for the title bar. Without
// a portal or a session bus nothing is set.
class SystemTheme : public QObject {
    Q_OBJECT

public:
    enum class Variant { Dark, Light };

    static constexpr const char *kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kSettingsInterface = "org.freedesktop.portal.Settings";

    SystemTheme(QWindow *window, const QDBusConnection &bus, QObject *parent = nullptr);

    // The variant a "color-scheme" value stands for; none for anything that is not 0, 1 or 2.
    static std::optional<Variant> variantFor(const QVariant &colorScheme);
    static QByteArray propertyValue(Variant variant);

    void start();
    std::optional<Variant> current() const { return m_current; }

signals:
    void variantChanged();

private slots:
    // SettingChanged(namespace, key, value)
    void onSettingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &colorScheme);

    QPointer<QWindow> m_window;
    QDBusConnection m_bus;
    std::optional<Variant> m_current;
};
