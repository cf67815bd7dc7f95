/*
 * Turns JSON, held either in Qt's classes or in JsonNode trees, into the flat JsonValue that
 * record readers consume, and answers lookups by key. Both conversions reduce a list to the text
 * form of its first element, and a key that is not found yields an Absent value rather than an
 * error. FlatJsonFields keeps its values in slots parallel to its key list: indexOf finds a slot,
 * set fills it, value reads it back, and clear empties the slots so that the instance can serve
 * another object.
 */
#include "data/datasources/remote/common/json_value.h"

#include <QJsonArray>
#include <QLocale>
#include <QVariant>

#include <cmath>
#include <cstring>

std::optional<QString> JsonValue::textForm() const
{
    switch (type) {
    case Type::String:
        return text;
    case Type::Integer:
        return QString::number(integer);
    case Type::Real:
        return realText(real);
    case Type::Bool:
        return boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

QString JsonValue::realText(double value)
{
    // Non-finite values are handled first: their formatted names hold neither a point nor an e, so
    // the code below would append ".0" to them.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // The shortest form that reads back as the same double drops a zero fraction, so 12.0 comes
    // out as "12" and gets ".0" appended. 0.5 already has its point, and 1e+30 has an exponent;
    // both stay as they are.
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

JsonValue JsonValue::fromQJson(const QJsonValue &value)
{
    JsonValue v;
    switch (value.type()) {
    case QJsonValue::Undefined:
        v.type = Type::Absent;
        break;
    case QJsonValue::Null:
        v.type = Type::Null;
        break;
    case QJsonValue::Bool:
        v.type = Type::Bool;
        v.boolean = value.toBool();
        break;
    case QJsonValue::Double: {
        // Qt keeps integers that fit in 64 bits as integers.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int) {
            v.type = Type::Integer;
            v.integer = variant.toLongLong();
        } else {
            v.type = Type::Real;
            v.real = value.toDouble();
        }
        break;
    }
    case QJsonValue::String:
        v.type = Type::String;
        v.text = value.toString();
        break;
    case QJsonValue::Array: {
        v.type = Type::List;
        const QJsonArray array = value.toArray();
        if (!array.isEmpty()) {
            // A first element that is null, a list or an object has no text form, so firstItem
            // stays false. An empty string does have one, which is why firstItem is needed beside
            // text.
            if (const auto first = fromQJson(array.first()).textForm()) {
                v.text = *first;
                v.firstItem = true;
            }
        }
        break;
    }
    case QJsonValue::Object:
        v.type = Type::Object;
        break;
    }
    return v;
}

JsonValue QJsonObjectFields::value(QLatin1StringView key) const
{
    const auto it = m_object.constFind(key);
    // A missing key gives type Absent while an explicit null gives Null; isAbsent() covers both.
    if (it == m_object.constEnd())
        return {};
    return JsonValue::fromQJson(it.value());
}

JsonValue FlatJsonFields::value(QLatin1StringView key) const
{
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key)
            return m_values[i];
    }
    return {};
}

int FlatJsonFields::indexOf(std::string_view key) const
{
    for (size_t i = 0; i < m_keys.size(); ++i) {
        // The sizes must agree before memcmp runs, because it reads key.size() bytes from both
        // sides and neither is taken to be null-terminated.
        if (size_t(m_keys[i].size()) == key.size()
            && std::memcmp(m_keys[i].data(), key.data(), key.size()) == 0)
            return int(i);
    }
    return -1;
}

void FlatJsonFields::clear()
{
    // The slots are reset in place, not removed: value() and set() rely on m_values having one
    // entry per key.
    for (auto &v : m_values)
        v = JsonValue{};
}

// ---------------------------------------------------------------------------------------------
// JsonNode

JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(const JsonNode &other) = default;
JsonNode::JsonNode(JsonNode &&other) noexcept = default;
JsonNode &JsonNode::operator=(const JsonNode &other) = default;
JsonNode &JsonNode::operator=(JsonNode &&other) noexcept = default;

const JsonNode &JsonNode::absent()
{
    // One shared node with static lifetime, so member() can return a reference for a missing key.
    static const JsonNode node;
    return node;
}

const JsonNode &JsonNode::member(QLatin1StringView key) const
{
    // Searching from the back makes the last of repeated keys win: {"a":1,"a":2} gives 2.
    for (auto it = members.crbegin(); it != members.crend(); ++it) {
        if (it->first == key)
            return it->second;
    }
    return absent();
}

bool JsonNode::contains(QLatin1StringView key) const
{
    for (const auto &m : members) {
        if (m.first == key)
            return true;
    }
    return false;
}

JsonValue JsonNode::value() const
{
    JsonValue v;
    v.type = type;
    v.boolean = boolean;
    v.integer = integer;
    v.real = real;
    if (type == JsonValue::Type::String) {
        v.text = text;
    } else if (type == JsonValue::Type::List && !items.empty()) {
        // Recursion follows first elements only, so the rest of a long list is not visited.
        if (const auto first = items.front().value().textForm()) {
            v.text = *first;
            v.firstItem = true;
        }
    }
    return v;
}

QJsonValue JsonNode::toQJsonValue() const
{
    switch (type) {
    case JsonValue::Type::Absent:
        return QJsonValue(QJsonValue::Undefined);
    case JsonValue::Type::Null:
        return QJsonValue(QJsonValue::Null);
    case JsonValue::Type::Bool:
        return boolean;
    case JsonValue::Type::Integer:
        return integer;
    case JsonValue::Type::Real:
        return real;
    case JsonValue::Type::String:
        return text;
    case JsonValue::Type::List: {
        QJsonArray array;
        for (const auto &item : items)
            array.append(item.toQJsonValue());
        return array;
    }
    case JsonValue::Type::Object: {
        QJsonObject object;
        // Inserting an existing key replaces its value, so repeated keys resolve to the last one
        // here as in member().
        for (const auto &[key, node] : members)
            object.insert(key, node.toQJsonValue());
        return object;
    }
    }
    return {};
}
