/*
 * Keeps one current subtitle style in memory and mirrors it to the preferences store as compact
 * JSON. load() passes the stored text through the JSON parser and fromJson(), save() goes the
 * other way through toJson(), and both change the current value through setCurrent(), which
 * announces real changes only. The store has to be set before load() can find anything. Without
 * one the service still works, but the style is not kept.
 */
#include "core/services/player/subtitle_settings_service.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <exception>

namespace {

constexpr QStringView kTag = u"SubtitleSettingsService";

// A JSON number without a fraction that fits `max`.
std::optional<qint64> integer(const QJsonValue &v, qint64 min, qint64 max)
{
    // JSON numbers arrive as doubles. Fractions and values outside the range are refused before
    // the cast, because casting a double that does not fit the integer type is undefined.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (std::trunc(d) != d || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

} // namespace

namespace SubtitleSettingsJson {

QJsonObject toJson(const SubtitleSettings &s)
{
    QJsonObject json;
    json.insert(QStringLiteral("fontSize"), s.fontSize);
    // rgba() is an unsigned 32-bit value, and widening it keeps it positive: opaque white is
    // stored as 4294967295. As an int it would be negative, and fromJson() would refuse it.
    json.insert(QStringLiteral("textColor"), qint64(s.textColor.rgba()));
    json.insert(QStringLiteral("backgroundColor"), qint64(s.backgroundColor.rgba()));
    json.insert(QStringLiteral("backgroundOpacity"), s.backgroundOpacity);
    // Stored by place in the enumeration, so reordering the enumerators would change the meaning
    // of settings already saved.
    json.insert(QStringLiteral("fontStyle"), int(s.fontStyle));
    // 400 is stored as 400 / 100 - 1 = 3. The division drops the rest, so 450 is stored as 3 as
    // well and comes back as 400.
    json.insert(QStringLiteral("fontWeight"), std::clamp(s.fontWeight / 100 - 1, 0, 8));
    json.insert(QStringLiteral("showShadow"), s.showShadow);
    json.insert(QStringLiteral("shadowBlur"), s.shadowBlur);
    json.insert(QStringLiteral("shadowOffset"), s.shadowOffset);
    json.insert(QStringLiteral("position"), int(s.position));
    json.insert(QStringLiteral("paddingBottom"), s.paddingBottom);
    json.insert(QStringLiteral("maxWidth"), s.maxWidth);
    return json;
}

std::optional<SubtitleSettings> fromJson(const QJsonObject &json)
{
    // Begins with the defaults, and each member found overwrites its field, so absent members need
    // no handling of their own.
    SubtitleSettings s;
    const auto present = [&](const char *key, QJsonValue &out) {
        out = json.value(QLatin1String(key));
        return !out.isUndefined() && !out.isNull();
    };
    QJsonValue v;
    for (auto [key, field] : {std::pair{"fontSize", &s.fontSize}, std::pair{"backgroundOpacity", &s.backgroundOpacity},
                              std::pair{"shadowBlur", &s.shadowBlur}, std::pair{"shadowOffset", &s.shadowOffset},
                              std::pair{"paddingBottom", &s.paddingBottom}, std::pair{"maxWidth", &s.maxWidth}}) {
        if (present(key, v)) {
            if (!v.isDouble())
                return std::nullopt;
            *field = v.toDouble();
        }
    }
    for (auto [key, field] : {std::pair{"textColor", &s.textColor}, std::pair{"backgroundColor", &s.backgroundColor}}) {
        if (present(key, v)) {
            const std::optional<qint64> argb = integer(v, 0, 0xFFFFFFFFLL);
            if (!argb)
                return std::nullopt;
            *field = QColor::fromRgba(QRgb(*argb));
        }
    }
    if (present("fontStyle", v)) {
        // The upper bound is the last enumerator, Monospace; a style added behind it needs a
        // higher bound, or its saved value fails the whole reading.
        const std::optional<qint64> i = integer(v, 0, 3);
        if (!i)
            return std::nullopt;
        s.fontStyle = SubtitleFontStyle(*i);
    }
    if (present("position", v)) {
        const std::optional<qint64> i = integer(v, 0, 1);
        if (!i)
            return std::nullopt;
        s.position = SubtitlePosition(*i);
    }
    if (present("fontWeight", v)) {
        const std::optional<qint64> i = integer(v, 0, 8);
        if (!i)
            return std::nullopt;
        s.fontWeight = int(*i + 1) * 100;
    }
    if (present("showShadow", v)) {
        if (!v.isBool())
            return std::nullopt;
        s.showShadow = v.toBool();
    }
    return s;
}

} // namespace SubtitleSettingsJson

SubtitleSettingsService &SubtitleSettingsService::instance()
{
    static SubtitleSettingsService service;
    return service;
}

void SubtitleSettingsService::setStore(PreferencesStore *store)
{
    // The guarded pointer becomes null when the store is destroyed, and load() and save() then
    // skip it. Setting a store does not read it; load() does.
    m_store = store;
}

void SubtitleSettingsService::setCurrent(const SubtitleSettings &settings)
{
    // Saving or loading an equal style emits no signal.
    if (settings == m_current)
        return;
    // Assigned before the signal, so listeners that call current() see the new style.
    m_current = settings;
    emit currentChanged();
}

void SubtitleSettingsService::load()
{
    try {
        // Having no store counts the same as having nothing stored: the current style stays.
        const std::optional<QString> stored = m_store ? m_store->getString(kKey) : std::nullopt;
        if (!stored)
            return;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        const std::optional<SubtitleSettings> read = error.error == QJsonParseError::NoError && document.isObject()
                                                         ? SubtitleSettingsJson::fromJson(document.object())
                                                         : std::nullopt;
        // Text that is not JSON, JSON that is not an object and members that fromJson() refuses
        // all end in the defaults.
        setCurrent(read.value_or(SubtitleSettings{}));
    } catch (const std::exception &) {
        // A value of another kind under the key.
        setCurrent(SubtitleSettings{});
    }
}

void SubtitleSettingsService::save(const SubtitleSettings &settings)
{
    // Applied before the write, so the new style is in force even when storing it throws.
    setCurrent(settings);
    try {
        if (m_store)
            m_store->setString(kKey, QString::fromUtf8(QJsonDocument(SubtitleSettingsJson::toJson(settings)).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Failed to store the subtitle settings: ") + QString::fromUtf8(e.what()),
                           LogCategory::Player, kTag);
    }
}
