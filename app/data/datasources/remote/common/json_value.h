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

// A whole decoded JSON value, keeping what Qt JSON loses: the members' document order and
// whether a number was written as an integer or as a real ("12" versus "12.0").
struct JsonNode {
    JsonValue::Type type = JsonValue::Type::Absent;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    QString text;
    std::vector<JsonNode> items;                          // List
    std::vector<std::pair<QString, JsonNode>> members;   // Object, in document order

    // Defined where the type is complete (clang would otherwise need the member vectors'
    // element type complete here).
    JsonNode();
    ~JsonNode();
    JsonNode(const JsonNode &other);
    JsonNode(JsonNode &&other) noexcept;
    JsonNode &operator=(const JsonNode &other);
    JsonNode &operator=(JsonNode &&other) noexcept;

    bool isAbsent() const { return type == JsonValue::Type::Absent || type == JsonValue::Type::Null; }
    bool isObject() const { return type == JsonValue::Type::Object; }
    bool isList() const { return type == JsonValue::Type::List; }

    // The member's node (the last one for a repeated key), or an absent node.
    const JsonNode &member(QLatin1StringView key) const;
    bool contains(QLatin1StringView key) const;
    // The node reduced to a JsonValue (a list to the text form of its first item).
    JsonValue value() const;
    QJsonValue toQJsonValue() const;

    // Decodes one JSON document; throws JsonFormatError (json_list_decoder.h) when it is not
    // well-formed.
    static JsonNode parse(const QByteArray &body);
    static const JsonNode &absent();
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

// Fields of a decoded object node.
class JsonNodeFields final : public JsonFields {
public:
    explicit JsonNodeFields(const JsonNode &object) : m_object(object) {}
    JsonValue value(QLatin1StringView key) const override { return m_object.member(key).value(); }

private:
    const JsonNode &m_object;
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
