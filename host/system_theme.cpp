/*
 * Carries the desktop's colour scheme from the session bus to the window's title bar. start
 * subscribes to changes and asks for the present value; the reply and later signals both end in
 * apply, which converts the value, writes the window property and remembers the variant. Until a
 * usable value arrives, current stays empty and the window is left alone.
 */
#include "system_theme.h"

#include "x11_window.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <exception>

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

QVariant unwrap(QVariant value)
{
    // The value may arrive as a variant inside another variant, so layers are peeled off until a
    // plain value is left. The limit of four keeps a deeply nested message from prolonging the
    // loop.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemTheme::SystemTheme(QWindow *window, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_window(window), m_bus(bus)
{
}

std::optional<SystemTheme::Variant> SystemTheme::variantFor(const QVariant &colorScheme)
{
    const QVariant value = unwrap(colorScheme);
    // The type is checked first because toLongLong also converts other types: the string "1" would
    // otherwise count as dark.
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    switch (value.toLongLong()) {
    case 1:
        return Variant::Dark;
    case 0:
    case 2:
        return Variant::Light;
    default:
        return std::nullopt;
    }
}

QByteArray SystemTheme::propertyValue(Variant variant)
{
    return variant == Variant::Dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
}

void SystemTheme::start()
{
    if (!m_bus.isConnected())
        return;
    // Subscribing before the read leaves no gap in which a change could go unnoticed.
    m_bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                  QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));

    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kSettingsInterface),
                                                       QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    // Asynchronous: the first frame never waits for the portal.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // The watcher is freed after this handler returns, whether the call succeeded, failed or
        // timed out after 5000 ms.
        call->deleteLater();
        try {
            const QDBusMessage reply = call->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                apply(reply.arguments().constFirst());
        } catch (const std::exception &e) {
            qWarning("Quillmere: reading the desktop colour scheme failed: %s", e.what());
        } catch (...) {
            qWarning("Quillmere: reading the desktop colour scheme failed");
        }
    });
}

void SystemTheme::onSettingChanged(const QDBusMessage &message)
{
    try {
        const QVariantList args = message.arguments();
        // The portal sends this signal for its other settings too, so both namespace and key must
        // match before the value is used.
        if (args.size() == 3 && args.at(0).toString() == kAppearance && args.at(1).toString() == kColorScheme)
            apply(args.at(2));
    } catch (...) {
        qWarning("Quillmere: applying the desktop colour scheme failed");
    }
}

void SystemTheme::apply(const QVariant &colorScheme)
{
    const auto variant = variantFor(colorScheme);
    if (!variant)
        return;
    // The property is written even when the variant is unchanged, while variantChanged is emitted
    // only on a difference. A destroyed window makes m_window null, which setStringProperty
    // ignores.
    X11Window::setStringProperty(m_window, "_GTK_THEME_VARIANT", propertyValue(*variant));
    if (m_current != variant) {
        m_current = variant;
        emit variantChanged();
    }
}
