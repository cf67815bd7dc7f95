/*
 * Keeps a scale factor in step with one desktop setting read over D-Bus. start() subscribes to
 * changes and sends one asynchronous read; the reply and each matching signal both end in apply(),
 * which checks the value, drops repeats and emits factorChanged. An unusable value leaves the last
 * factor in place.
 */
#include "root/startup/system_text_scale.h"

#include "core/logging/app_logger.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <cmath>

namespace {

constexpr auto kTag = u"SystemTextScale";
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A 1.25 inside two variants comes out after two turns. The loop stops after four, and anything
// still wrapped then is refused by factorFor() as not being a number.
QVariant unwrap(QVariant value)
{
    // Read answers a variant holding a variant; SettingChanged carries one.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemTextScale::SystemTextScale(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

std::optional<qreal> SystemTextScale::factorFor(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    switch (plain.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        break;
    default:
        return std::nullopt;
    }
    const double factor = plain.toDouble();
    if (!std::isfinite(factor) || factor <= 0)
        return std::nullopt;
    return factor;
}

void SystemTextScale::start()
{
    // Without a connected bus m_started stays false, so a later call can still succeed.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    // Subscribed before the read is sent, so a change made while the read is under way is not
    // missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        try {
            const QDBusMessage reply = call->reply();
            // An error reply, such as the one after the 5000 ms limit, is skipped and the factor
            // stays as it was.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                apply(reply.arguments().constFirst());
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("[DISPLAY] Reading the text size failed: ") + QString::fromUtf8(e.what()),
                               LogCategory::Ui, kTag);
        } catch (...) {
            AppLogger::warning(QStringLiteral("[DISPLAY] Reading the text size failed"), LogCategory::Ui, kTag);
        }
    });
}

void SystemTextScale::onSettingChanged(const QDBusMessage &message)
{
    try {
        const QVariantList args = message.arguments();
        // The signal also reports other settings; its arguments are the namespace, the key and the
        // new value.
        if (args.size() == 3 && args.at(0).toString() == QLatin1String(kNamespace)
            && args.at(1).toString() == QLatin1String(kKey))
            apply(args.at(2));
    } catch (...) {
        AppLogger::warning(QStringLiteral("[DISPLAY] Applying the text size failed"), LogCategory::Ui, kTag);
    }
}

void SystemTextScale::apply(const QVariant &value)
{
    const auto factor = factorFor(value);
    // A first reply of 1.0 equals the initial factor, so nothing is emitted.
    if (!factor || *factor == m_factor)
        return;
    m_factor = *factor;
    emit factorChanged(m_factor);
}
