#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <span>
#include <utility>
#include <vector>

// One JSON value reduced to what record readers look at. Lists keep only the text form of
// their first element; objects keep nothing.
struct JsonValue {
    enum class Type : quint8 { Absent, Null, Bool, Integer, Real, String, List, Object };

    Type type = Type::Absent;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    // String: the text. List: the text form of the first element (firstItem tells whether
    // there is one with a text form).
    QString text;
    bool firstItem = false;

    // Missing or JSON null.
    bool isAbsent() const { return type == Type::Absent || type == Type::Null; }
    bool isString() const { return type == Type::String; }
    bool isList() const { return type == Type::List; }
    bool isObject() const { return type == Type::Object; }

    // A text unchanged, an integer in decimal, a real number with its decimal point
    // ("12.0"), a boolean as true or false; none for absent values, lists and objects.
    std::optional<QString> textForm() const;

    static JsonValue fromQJson(const QJsonValue &value);
    static QString realText(double value);
};

// The fields of one JSON object, looked up by key.
class JsonFields {
public:
    virtual ~JsonFields() = default;
    // Absent when the key is missing.
    virtual JsonValue value(QLatin1StringView key) const = 0;
};

// Fields of a decoded Qt JSON object.
class QJsonObjectFields final : public JsonFields {
public:
    explicit QJsonObjectFields(const QJsonObject &object) : m_object(object) {}
    JsonValue value(QLatin1StringView key) const override;

private:
    const QJsonObject &m_object;
};

// Fields captured while streaming through an object: only the keys a reader asked for.
class FlatJsonFields final : public JsonFields {
public:
    explicit FlatJsonFields(std::span<const QLatin1StringView> keys) : m_keys(keys), m_values(keys.size()) {}

    JsonValue value(QLatin1StringView key) const override;

    // Index of `key` in the key list, or -1.
    int indexOf(std::string_view key) const;
    void set(int index, JsonValue value) { m_values[size_t(index)] = std::move(value); }
    void clear();

private:
    std::span<const QLatin1StringView> m_keys;
    std::vector<JsonValue> m_values;
};
