#include "data/datasources/remote/common/json_list_decoder.h"

#include <simdjson.h>

#include <QMutex>

#include <memory>

namespace ondemand = simdjson::ondemand;

namespace {

[[noreturn]] void fail(simdjson::error_code error)
{
    throw JsonFormatError(QString::fromLatin1(simdjson::error_message(error)));
}

[[noreturn]] void fail(const char *detail)
{
    throw JsonFormatError(QString::fromLatin1(detail));
}

template <typename T>
T take(simdjson::simdjson_result<T> &&result)
{
    T value;
    if (const auto error = std::move(result).get(value))
        fail(error);
    return value;
}

// The body with the zeroed slack simdjson reads past the end, borrowed when the array
// already has it, copied otherwise.
struct PaddedInput {
    explicit PaddedInput(const QByteArray &body)
    {
        const size_t size = size_t(body.size());
        const size_t capacity = size_t(body.capacity());
        if (capacity >= size + simdjson::SIMDJSON_PADDING) {
            view = simdjson::padded_string_view(body.constData(), size, capacity);
        } else {
            copy = std::make_unique<simdjson::padded_string>(body.constData(), size);
            view = simdjson::padded_string_view(*copy);
        }
    }
    std::unique_ptr<simdjson::padded_string> copy;
    simdjson::padded_string_view view;
};

// One parser kept between documents: its buffers (several times a large list's size, touched
// in proportion to it) are costly to fault in anew for every list of a synchronisation.
// Parsers for documents of more than kMaxCachedCapacity are not kept.
constexpr size_t kMaxCachedCapacity = size_t(256) << 20;

class ParserLease {
public:
    ParserLease()
    {
        QMutexLocker lock(&mutex());
        m_parser = std::move(cached());
        if (!m_parser)
            m_parser = std::make_unique<ondemand::parser>();
    }
    ~ParserLease()
    {
        QMutexLocker lock(&mutex());
        if (!cached() && m_parser->capacity() <= kMaxCachedCapacity)
            cached() = std::move(m_parser);
    }
    ondemand::parser &operator*() { return *m_parser; }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static std::unique_ptr<ondemand::parser> &cached()
    {
        static std::unique_ptr<ondemand::parser> p;
        return p;
    }
    std::unique_ptr<ondemand::parser> m_parser;
};

// A number token simdjson could not represent (more than 64 bits): valid when it follows
// the JSON number grammar.
bool isJsonNumberToken(std::string_view token)
{
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n'
                              || token.back() == '\r'))
        token.remove_suffix(1);
    size_t i = 0;
    const auto digit = [&](size_t at) { return at < token.size() && token[at] >= '0' && token[at] <= '9'; };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (!digit(i))
        return false;
    if (token[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == token.size();
}

JsonValue readNumber(ondemand::value &value)
{
    JsonValue out;
    ondemand::number number;
    if (value.get_number().get(number) == simdjson::SUCCESS) {
        switch (number.get_number_type()) {
        case ondemand::number_type::signed_integer:
            out.type = JsonValue::Type::Integer;
            out.integer = number.get_int64();
            return out;
        case ondemand::number_type::unsigned_integer:
            out.type = JsonValue::Type::Real;
            out.real = double(number.get_uint64());
            return out;
        case ondemand::number_type::floating_point_number:
            out.type = JsonValue::Type::Real;
            out.real = number.get_double();
            return out;
        }
    }
    const std::string_view token = value.raw_json_token();
    if (!isJsonNumberToken(token))
        fail("malformed number");
    out.type = JsonValue::Type::Real;
    out.real = QByteArray(token.data(), qsizetype(token.size())).trimmed().toDouble();
    return out;
}

void checkValue(ondemand::value value);

// Reads and checks one value completely.
JsonValue readValue(ondemand::value value)
{
    JsonValue out;
    switch (take(value.type())) {
    case ondemand::json_type::null:
        if (!take(value.is_null()))
            fail("malformed null");
        out.type = JsonValue::Type::Null;
        break;
    case ondemand::json_type::boolean:
        out.type = JsonValue::Type::Bool;
        out.boolean = take(value.get_bool());
        break;
    case ondemand::json_type::number:
        out = readNumber(value);
        break;
    case ondemand::json_type::string: {
        const std::string_view s = take(value.get_string());
        out.type = JsonValue::Type::String;
        out.text = QString::fromUtf8(s.data(), qsizetype(s.size()));
        break;
    }
    case ondemand::json_type::array: {
        out.type = JsonValue::Type::List;
        bool first = true;
        for (auto element : take(value.get_array())) {
            ondemand::value item = take(std::move(element));
            if (first) {
                first = false;
                const JsonValue head = readValue(item);
                if (const auto text = head.textForm()) {
                    out.text = *text;
                    out.firstItem = true;
                }
            } else {
                checkValue(item);
            }
        }
        break;
    }
    case ondemand::json_type::object:
        out.type = JsonValue::Type::Object;
        checkValue(value);
        break;
    }
    return out;
}

void checkValue(ondemand::value value)
{
    switch (take(value.type())) {
    case ondemand::json_type::null:
        if (!take(value.is_null()))
            fail("malformed null");
        break;
    case ondemand::json_type::boolean:
        take(value.get_bool());
        break;
    case ondemand::json_type::number:
        readNumber(value);
        break;
    case ondemand::json_type::string:
        take(value.get_string());
        break;
    case ondemand::json_type::array:
        for (auto element : take(value.get_array()))
            checkValue(take(std::move(element)));
        break;
    case ondemand::json_type::object:
        for (auto field : take(value.get_object())) {
            ondemand::field f = take(std::move(field));
            take(f.unescaped_key());
            checkValue(f.value());
        }
        break;
    }
}

JsonNode buildNode(ondemand::value value)
{
    JsonNode node;
    switch (take(value.type())) {
    case ondemand::json_type::array:
        node.type = JsonValue::Type::List;
        for (auto element : take(value.get_array()))
            node.items.push_back(buildNode(take(std::move(element))));
        return node;
    case ondemand::json_type::object:
        node.type = JsonValue::Type::Object;
        for (auto field : take(value.get_object())) {
            ondemand::field f = take(std::move(field));
            const std::string_view key = take(f.unescaped_key());
            QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
            node.members.emplace_back(std::move(name), buildNode(f.value()));
        }
        return node;
    default: {
        const JsonValue scalar = readValue(value);
        node.type = scalar.type;
        node.boolean = scalar.boolean;
        node.integer = scalar.integer;
        node.real = scalar.real;
        node.text = scalar.text;
        return node;
    }
    }
}

JsonNode domScalar(const simdjson::dom::element &element)
{
    JsonNode node;
    switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        node.type = JsonValue::Type::Null;
        break;
    case simdjson::dom::element_type::BOOL:
        node.type = JsonValue::Type::Bool;
        node.boolean = bool(element);
        break;
    case simdjson::dom::element_type::INT64:
        node.type = JsonValue::Type::Integer;
        node.integer = int64_t(element);
        break;
    case simdjson::dom::element_type::UINT64:
        node.type = JsonValue::Type::Real;
        node.real = double(uint64_t(element));
        break;
    case simdjson::dom::element_type::DOUBLE:
        node.type = JsonValue::Type::Real;
        node.real = double(element);
        break;
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = element.get_string().value();
        node.type = JsonValue::Type::String;
        node.text = QString::fromUtf8(s.data(), qsizetype(s.size()));
        break;
    }
    default:
        break;
    }
    return node;
}

} // namespace

JsonNode JsonNode::parse(const QByteArray &body)
{
    return JsonListDecoder::parseDocument(body);
}

namespace JsonListDecoder {

JsonNode parseDocument(const QByteArray &body)
{
    PaddedInput input(body);
    ParserLease parser;
    ondemand::document doc = take((*parser).iterate(input.view));
    const auto type = take(doc.type());
    if (type == ondemand::json_type::array || type == ondemand::json_type::object) {
        ondemand::value root = take(doc.get_value());
        JsonNode node = buildNode(root);
        const char *rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS)
            fail("trailing content after the document");
        return node;
    }
    // A scalar document: small, read by the validating DOM parser.
    simdjson::dom::parser dom;
    simdjson::dom::element root;
    if (const auto code = dom.parse(input.view.data(), input.view.length(), false).get(root))
        fail(code);
    return domScalar(root);
}


RootShape forEachObject(const QByteArray &body, std::span<const QLatin1StringView> keys,
                        const std::function<void(const FlatJsonFields &)> &visit,
                        const std::function<void(qsizetype)> &sizeHint)
{
    PaddedInput input(body);
    ParserLease parser;
    ondemand::document doc = take((*parser).iterate(input.view));
    if (take(doc.type()) != ondemand::json_type::array) {
        QString error;
        if (!isWellFormed(body, &error))
            throw JsonFormatError(error);
        return RootShape::Other;
    }
    ondemand::array array = take(doc.get_array());
    if (sizeHint) {
        // The structural index is built already: counting is a cheap walk over it, and it
        // leaves the array at its start.
        sizeHint(qsizetype(take(array.count_elements())));
    }
    FlatJsonFields fields(keys);
    for (auto element : array) {
        ondemand::value value = take(std::move(element));
        if (take(value.type()) != ondemand::json_type::object) {
            checkValue(value);
            continue;
        }
        fields.clear();
        for (auto field : take(value.get_object())) {
            ondemand::field f = take(std::move(field));
            const std::string_view key = take(f.unescaped_key());
            const int index = fields.indexOf(key);
            if (index >= 0)
                fields.set(index, readValue(f.value())); // a repeated key: the last one wins
            else
                checkValue(f.value());
        }
        visit(fields);
    }
    const char *rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        fail("trailing content after the list");
    return RootShape::List;
}

qsizetype countElements(const QByteArray &body)
{
    PaddedInput input(body);
    ParserLease parser;
    ondemand::document doc;
    if ((*parser).iterate(input.view).get(doc) != simdjson::SUCCESS)
        return -1;
    ondemand::array array;
    if (doc.get_array().get(array) != simdjson::SUCCESS)
        return -1;
    size_t count = 0;
    if (array.count_elements().get(count) != simdjson::SUCCESS)
        return -1;
    return qsizetype(count);
}

bool isWellFormed(const QByteArray &body, QString *error)
{
    PaddedInput input(body);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const auto code = parser.parse(input.view.data(), input.view.length(), false).get(root);
    if (code != simdjson::SUCCESS) {
        if (error)
            *error = QString::fromLatin1(simdjson::error_message(code));
        return false;
    }
    return true;
}

QString activeKernel()
{
    return QString::fromStdString(simdjson::get_active_implementation()->name());
}

QString builtinKernel()
{
    return QString::fromStdString(simdjson::builtin_implementation()->name());
}

} // namespace JsonListDecoder
