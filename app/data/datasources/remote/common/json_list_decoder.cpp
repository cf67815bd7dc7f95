#include "data/datasources/remote/common/json_list_decoder.h"

#include <simdjson.h>

#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace ondemand = simdjson::ondemand;

static_assert(JsonListDecoder::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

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

// Parsers kept between documents, with a buffer for pieces of a list: their buffers (several
// times a document's size, touched in proportion to it) are costly to fault in anew for every
// list of a synchronisation. Parsers for documents of more than kMaxCachedCapacity are not kept.
constexpr size_t kMaxCachedCapacity = size_t(256) << 20;
constexpr size_t kMaxCachedParsers = 8;

struct CachedParser {
    ondemand::parser parser;
    std::vector<char> buffer; // a piece of a list as its own document
};

class ParserLease {
public:
    ParserLease()
    {
        QMutexLocker lock(&mutex());
        if (!cache().empty()) {
            m_parser = std::move(cache().back());
            cache().pop_back();
        }
        lock.unlock();
        if (!m_parser)
            m_parser = std::make_unique<CachedParser>();
    }
    ~ParserLease()
    {
        QMutexLocker lock(&mutex());
        if (cache().size() < kMaxCachedParsers && m_parser->parser.capacity() <= kMaxCachedCapacity
            && m_parser->buffer.capacity() <= kMaxCachedCapacity)
            cache().push_back(std::move(m_parser));
    }
    ParserLease(const ParserLease &) = delete;
    ParserLease &operator=(const ParserLease &) = delete;

    ondemand::parser &operator*() { return m_parser->parser; }
    std::vector<char> &buffer() { return m_parser->buffer; }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<std::unique_ptr<CachedParser>> &cache()
    {
        static std::vector<std::unique_ptr<CachedParser>> parsers;
        return parsers;
    }
    std::unique_ptr<CachedParser> m_parser;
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

// The text of a string value. Without escapes it is read in place (the document's UTF-8 is
// checked as a whole before any value is read); with escapes it is unescaped, which checks
// them, into the parser's string buffer. Either view lives as long as the parse.
std::string_view stringOf(ondemand::value &value)
{
    // The token runs from the opening quote to the next structural character.
    std::string_view token = value.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r'
                              || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view content = token.substr(1, token.size() - 2);
        if (!std::memchr(content.data(), '\\', content.size())) {
            // Consumed, so that what follows it is checked as the next token (a value left
            // unread is skipped without looking at the separators around it).
            take(value.get_raw_json_string());
            return content;
        }
    }
    return take(value.get_string());
}

// A key as text: in place without escapes, unescaped (and so checked) otherwise.
std::string_view keyOf(ondemand::field &field)
{
    const char *begin = field.key().raw();
    const char *end = begin;
    while (*end != '"' && *end != '\\') // the document's strings are known to be closed
        ++end;
    if (*end == '"')
        return std::string_view(begin, size_t(end - begin));
    return take(field.unescaped_key());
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
        stringOf(value);
        break;
    case ondemand::json_type::array:
        for (auto element : take(value.get_array()))
            checkValue(take(std::move(element)));
        break;
    case ondemand::json_type::object:
        for (auto field : take(value.get_object())) {
            ondemand::field f = take(std::move(field));
            keyOf(f);
            checkValue(f.value());
        }
        break;
    }
}

// A captured value before any text is built: strings are views into the document or the
// parser's buffer. A list carries the scalar of its first item (itemType says which, Absent
// when the item has no text form).
struct RawValue {
    JsonValue::Type type = JsonValue::Type::Absent;
    JsonValue::Type itemType = JsonValue::Type::Absent;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    const char *utf8 = nullptr;
    qsizetype size = 0;
};

bool hasTextForm(JsonValue::Type type)
{
    return type == JsonValue::Type::String || type == JsonValue::Type::Integer
        || type == JsonValue::Type::Real || type == JsonValue::Type::Bool;
}

// Reads and checks one value completely, as readValue does, without building text.
void readRaw(ondemand::value value, RawValue &out)
{
    out = RawValue{};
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
    case ondemand::json_type::number: {
        const JsonValue number = readNumber(value);
        out.type = number.type;
        out.integer = number.integer;
        out.real = number.real;
        break;
    }
    case ondemand::json_type::string: {
        const std::string_view s = stringOf(value);
        out.type = JsonValue::Type::String;
        out.utf8 = s.data();
        out.size = qsizetype(s.size());
        break;
    }
    case ondemand::json_type::array: {
        bool first = true;
        for (auto element : take(value.get_array())) {
            ondemand::value item = take(std::move(element));
            if (first) {
                first = false;
                readRaw(item, out);
                out.itemType = hasTextForm(out.type) ? out.type : JsonValue::Type::Absent;
            } else {
                checkValue(item);
            }
        }
        out.type = JsonValue::Type::List;
        break;
    }
    case ondemand::json_type::object:
        out.type = JsonValue::Type::Object;
        checkValue(value);
        break;
    }
}

JsonValue materialise(const RawValue &raw)
{
    JsonValue v;
    const bool list = raw.type == JsonValue::Type::List;
    v.type = list ? raw.itemType : raw.type;
    switch (v.type) {
    case JsonValue::Type::String:
        v.text = QString::fromUtf8(raw.utf8, raw.size);
        break;
    case JsonValue::Type::Integer:
        v.integer = raw.integer;
        break;
    case JsonValue::Type::Real:
        v.real = raw.real;
        break;
    case JsonValue::Type::Bool:
        v.boolean = raw.boolean;
        break;
    default:
        break;
    }
    if (list) {
        JsonValue out;
        out.type = JsonValue::Type::List;
        if (raw.itemType != JsonValue::Type::Absent) {
            out.text = *v.textForm();
            out.firstItem = true;
        }
        return out;
    }
    return v;
}

int keyIndex(std::span<const QLatin1StringView> keys, std::string_view key)
{
    if (key.empty()) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].isEmpty())
                return int(i);
        }
        return -1;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        const QLatin1StringView k = keys[i];
        if (size_t(k.size()) == key.size() && k.data()[0] == key[0]
            && std::memcmp(k.data() + 1, key.data() + 1, key.size() - 1) == 0)
            return int(i);
    }
    return -1;
}

// The fields of one captured object, built into JsonValues as the reader asks for them.
class RawFields final : public JsonFields {
public:
    explicit RawFields(std::span<const QLatin1StringView> keys) : m_keys(keys) {}
    void setRow(const RawValue *row) { m_row = row; }

    JsonValue value(QLatin1StringView key) const override
    {
        // Readers usually pass the very keys they listed.
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i].data() == key.data() && m_keys[i].size() == key.size())
                return materialise(m_row[i]);
        }
        for (size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == key)
                return materialise(m_row[i]);
        }
        return {};
    }

private:
    std::span<const QLatin1StringView> m_keys;
    const RawValue *m_row = nullptr;
};

// Walks a list whose root is known to be an array, capturing `keys` of each object into the
// rows `rows` hands out: rows.begin() returns a row of keys.size() values, rows.end() takes
// it back complete.
template <typename Rows>
void walkList(ondemand::array array, std::span<const QLatin1StringView> keys, Rows &rows)
{
    for (auto element : array) {
        ondemand::value value = take(std::move(element));
        if (take(value.type()) != ondemand::json_type::object) {
            checkValue(value);
            continue;
        }
        RawValue *row = rows.begin();
        for (size_t i = 0; i < keys.size(); ++i)
            row[i] = RawValue{};
        for (auto field : take(value.get_object())) {
            ondemand::field f = take(std::move(field));
            const int index = keyIndex(keys, keyOf(f));
            if (index >= 0)
                readRaw(f.value(), row[index]); // a repeated key: the last one wins
            else
                checkValue(f.value());
        }
        rows.end();
    }
}

// Runs of captured objects.
class RawBatch final : public JsonListDecoder::ObjectBatch {
public:
    explicit RawBatch(std::span<const QLatin1StringView> keys) : m_width(keys.size()), m_fields(keys) {}

    qsizetype size() const override { return m_count; }
    const JsonFields &object(qsizetype i) const override
    {
        m_fields.setRow(m_values.data() + size_t(i) * m_width);
        return m_fields;
    }

    void reset(qsizetype index)
    {
        m_index = index;
        m_count = 0;
    }
    RawValue *addRow()
    {
        const size_t end = size_t(m_count + 1) * m_width;
        if (m_values.size() < end)
            m_values.resize(end);
        return m_values.data() + size_t(m_count++) * m_width;
    }
    qsizetype index() const { return m_index; }

private:
    size_t m_width;
    qsizetype m_index = 0;
    qsizetype m_count = 0;
    std::vector<RawValue> m_values;
    mutable RawFields m_fields;
};

// Helper threads of forEachObjectBatch, apart from the pool workers that read documents so
// that a busy worker pool never holds conversions back.
QThreadPool *helperPool()
{
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return instance;
}

// Hands filled runs to whoever is free: helper threads and, when they are all busy or absent,
// the reading thread itself, which therefore never waits on a helper that has not started.
// Shared with the helpers, which may start after the read is over and then do nothing.
class BatchPipeline {
public:
    BatchPipeline(std::span<const QLatin1StringView> keys, JsonListDecoder::BatchConsumer &consumer, int helpers,
                  qsizetype perBatch)
        : m_keys(keys), m_consumer(&consumer), m_perBatch(qMax<qsizetype>(1, perBatch)),
          m_maxBatches(size_t(helpers) * 2 + 1)
    {
    }

    // The row for the next object.
    RawValue *begin()
    {
        if (!m_filling) {
            m_filling = acquire();
            m_filling->reset(m_nextIndex++);
        }
        return m_filling->addRow();
    }
    void end()
    {
        if (m_filling->size() >= m_perBatch)
            submit();
    }

    // Helper thread body.
    void help()
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            while (m_ready.empty() && !m_closed)
                m_work.wait(&m_mutex);
            if (m_ready.empty())
                return;
            RawBatch *batch = m_ready.front();
            m_ready.pop_front();
            convertUnlocked(lock, batch);
        }
    }

    // After the last object: converts what is left, waits for the helpers' runs and rethrows
    // the failure of the earliest run that failed.
    void finish()
    {
        if (m_filling && m_filling->size() > 0)
            submit();
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        m_work.wakeAll();
        while (!m_ready.empty()) {
            RawBatch *batch = m_ready.front();
            m_ready.pop_front();
            convertUnlocked(lock, batch);
        }
        while (m_busy > 0)
            m_done.wait(&m_mutex);
        if (m_error)
            std::rethrow_exception(m_error);
    }

    // After a failure of the read: drops what is queued and waits for runs being converted.
    void abandon() noexcept
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        m_ready.clear();
        m_work.wakeAll();
        while (m_busy > 0)
            m_done.wait(&m_mutex);
    }

private:
    void submit()
    {
        QMutexLocker lock(&m_mutex);
        m_ready.push_back(m_filling);
        m_filling = nullptr;
        m_work.wakeOne();
    }

    RawBatch *acquire()
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            if (!m_spare.empty()) {
                RawBatch *batch = m_spare.back();
                m_spare.pop_back();
                return batch;
            }
            if (m_all.size() < m_maxBatches) {
                m_all.push_back(std::make_unique<RawBatch>(m_keys));
                return m_all.back().get();
            }
            if (!m_ready.empty()) {
                RawBatch *batch = m_ready.front();
                m_ready.pop_front();
                convertUnlocked(lock, batch);
                continue;
            }
            m_done.wait(&m_mutex);
        }
    }

    // Converts one run with the lock released; the run then becomes spare. After a failure,
    // later runs are only read (the document is still checked to its end), earlier ones are
    // still converted so that the earliest failure is the one reported.
    void convertUnlocked(QMutexLocker<QMutex> &lock, RawBatch *batch)
    {
        ++m_busy;
        const bool skip = m_error && batch->index() > m_errorIndex;
        lock.unlock();
        std::exception_ptr error;
        if (!skip) {
            try {
                m_consumer->convert(batch->index(), *batch);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.relock();
        if (error && (!m_error || batch->index() < m_errorIndex)) {
            m_error = error;
            m_errorIndex = batch->index();
        }
        m_spare.push_back(batch);
        --m_busy;
        m_done.wakeAll();
    }

    std::span<const QLatin1StringView> m_keys;
    JsonListDecoder::BatchConsumer *m_consumer;
    qsizetype m_perBatch;
    size_t m_maxBatches;

    // Reading thread only.
    RawBatch *m_filling = nullptr;
    qsizetype m_nextIndex = 0;

    QMutex m_mutex;
    QWaitCondition m_work; // a run is ready, or the read is over
    QWaitCondition m_done; // a run was converted
    std::deque<RawBatch *> m_ready;
    std::vector<RawBatch *> m_spare;
    std::vector<std::unique_ptr<RawBatch>> m_all;
    int m_busy = 0;
    bool m_closed = false;
    std::exception_ptr m_error;
    qsizetype m_errorIndex = 0;
};

// Where a list may be cut into pieces read on their own: "}" "," "{" with blanks between.
// Candidates are found without reading the strings; reading the pieces tells whether they
// were true boundaries.
struct Piece {
    qsizetype begin; // first byte of the piece's text, after the list's "[" or a ","
    qsizetype end;   // its "," or the list's "]"
};

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The pieces of `text` (a whole body) of about `pieceBytes` each; empty when the body is not
// "[...]" or too small to be worth cutting.
std::vector<Piece> cutList(std::string_view text, qsizetype pieceBytes)
{
    std::vector<Piece> pieces;
    if (pieceBytes <= 0)
        return pieces;
    size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && isBlank(text[last - 1]))
        --last;
    if (last - first < 2 || text[first] != '[' || text[last - 1] != ']')
        return pieces;
    const size_t begin = first + 1;
    const size_t end = last - 1;
    if (end - begin < size_t(pieceBytes) * 2)
        return pieces;
    size_t start = begin;
    size_t target = begin + size_t(pieceBytes);
    while (target < end) {
        size_t cut = std::string_view::npos;
        for (size_t at = target; at < end;) {
            const void *brace = std::memchr(text.data() + at, '}', end - at);
            if (!brace)
                break;
            size_t i = size_t(static_cast<const char *>(brace) - text.data()) + 1;
            while (i < end && isBlank(text[i]))
                ++i;
            if (i < end && text[i] == ',') {
                const size_t comma = i;
                ++i;
                while (i < end && isBlank(text[i]))
                    ++i;
                if (i < end && text[i] == '{') {
                    cut = comma;
                    break;
                }
            }
            at = i;
        }
        if (cut == std::string_view::npos)
            break;
        pieces.push_back({qsizetype(start), qsizetype(cut)});
        start = cut + 1;
        target = qMax(start + size_t(pieceBytes), cut + 2);
    }
    if (pieces.empty())
        return pieces;
    pieces.push_back({qsizetype(start), qsizetype(end)});
    return pieces;
}

// Rows of one piece: all its objects make one run.
class PieceRows {
public:
    explicit PieceRows(RawBatch &batch) : m_batch(batch) {}
    RawValue *begin() { return m_batch.addRow(); }
    void end() {}

private:
    RawBatch &m_batch;
};

// Reads the pieces of a list on the calling thread and on helpers, each piece as the document
// "[" piece "]", and converts each piece's objects as one run. Shared with the helpers, which
// may start after the read is over and then do nothing.
class PieceReader {
public:
    PieceReader(const QByteArray &body, std::vector<Piece> pieces, std::span<const QLatin1StringView> keys,
                JsonListDecoder::BatchConsumer &consumer)
        : m_body(body), m_pieces(std::move(pieces)), m_keys(keys), m_consumer(&consumer)
    {
    }

    // Helper thread body.
    void help()
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_closed)
                return;
            ++m_active;
        }
        readPieces();
        QMutexLocker lock(&m_mutex);
        --m_active;
        m_idle.wakeAll();
    }

    // On the calling thread: reads pieces until none is left, then waits for the helpers'.
    // False when a piece did not read as a list; rethrows the earliest conversion failure.
    bool run()
    {
        readPieces();
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        while (m_active > 0)
            m_idle.wait(&m_mutex);
        if (m_failed)
            return false;
        if (m_error)
            std::rethrow_exception(m_error);
        return true;
    }

private:
    // Any failure here (malformed JSON, a wrong cut, no memory) sends the caller to a whole
    // read, which gives the outcome; nothing escapes, so the caller always waits for helpers.
    void readPieces() noexcept
    {
        try {
            ParserLease parser;
            RawBatch batch(m_keys);
            for (;;) {
                const qsizetype index = m_next.fetch_add(1);
                if (index >= qsizetype(m_pieces.size()) || m_failed.load())
                    return;
                const Piece piece = m_pieces[size_t(index)];
                std::vector<char> &buffer = parser.buffer();
                const size_t size = size_t(piece.end - piece.begin) + 2;
                if (buffer.size() < size + simdjson::SIMDJSON_PADDING)
                    buffer.resize(size + simdjson::SIMDJSON_PADDING);
                buffer[0] = '[';
                std::memcpy(buffer.data() + 1, m_body.constData() + piece.begin, size - 2);
                buffer[size - 1] = ']';
                batch.reset(index);
                ondemand::document doc =
                    take((*parser).iterate(simdjson::padded_string_view(buffer.data(), size, buffer.size())));
                PieceRows rows(batch);
                walkList(take(doc.get_array()), m_keys, rows);
                const char *rest = nullptr;
                if (doc.current_location().get(rest) == simdjson::SUCCESS)
                    fail("trailing content after the list");
                if (!m_estimated.exchange(true)) {
                    // Pieces are of about the same size; an object takes at least "{}" and a
                    // comma.
                    const double bytes = double(m_pieces.back().end - m_pieces.front().begin);
                    const double perByte = double(batch.size()) / double(piece.end - piece.begin);
                    m_consumer->expect(qsizetype(std::min(perByte * bytes * 1.05 + 16, bytes / 3 + 1)));
                }
                convert(batch);
            }
        } catch (...) {
            m_failed = true;
        }
    }

    void convert(RawBatch &batch)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_error && batch.index() > m_errorIndex)
                return; // after a failure only earlier runs are still converted
        }
        try {
            m_consumer->convert(batch.index(), batch);
        } catch (...) {
            QMutexLocker lock(&m_mutex);
            if (!m_error || batch.index() < m_errorIndex) {
                m_error = std::current_exception();
                m_errorIndex = batch.index();
            }
        }
    }

    const QByteArray &m_body;
    const std::vector<Piece> m_pieces;
    std::span<const QLatin1StringView> m_keys;
    JsonListDecoder::BatchConsumer *m_consumer;
    std::atomic<qsizetype> m_next{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_estimated{false};

    QMutex m_mutex;
    QWaitCondition m_idle;
    int m_active = 0;
    bool m_closed = false;
    std::exception_ptr m_error;
    qsizetype m_errorIndex = 0;
};

// Rows for forEachObject: one at a time, handed to the visitor as soon as it is complete.
class VisitRows {
public:
    VisitRows(std::span<const QLatin1StringView> keys, const std::function<void(const FlatJsonFields &)> &visit)
        : m_row(keys.size()), m_fields(keys), m_visit(visit)
    {
    }
    RawValue *begin() { return m_row.data(); }
    void end()
    {
        m_fields.clear();
        for (size_t i = 0; i < m_row.size(); ++i) {
            if (m_row[i].type != JsonValue::Type::Absent)
                m_fields.set(int(i), materialise(m_row[i]));
        }
        m_visit(m_fields);
    }

private:
    std::vector<RawValue> m_row;
    FlatJsonFields m_fields;
    const std::function<void(const FlatJsonFields &)> &m_visit;
};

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
    VisitRows rows(keys, visit);
    walkList(array, keys, rows);
    const char *rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS)
        fail("trailing content after the list");
    return RootShape::List;
}

RootShape forEachObjectBatch(const QByteArray &body, std::span<const QLatin1StringView> keys,
                             BatchConsumer &consumer, const BatchOptions &options)
{
    const int helpers = options.helpers >= 0 ? options.helpers : defaultHelpers(body.size());
    std::vector<Piece> pieces = cutList(std::string_view(body.constData(), size_t(body.size())), options.pieceBytes);
    if (!pieces.empty()) {
        auto reader = std::make_shared<PieceReader>(body, std::move(pieces), keys, consumer);
        for (int i = 0; i < helpers; ++i)
            helperPool()->start([reader] { reader->help(); });
        if (reader->run())
            return RootShape::List;
        consumer.discard();
    }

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
    auto pipeline = std::make_shared<BatchPipeline>(keys, consumer, helpers, options.objectsPerBatch);
    for (int i = 0; i < helpers; ++i)
        helperPool()->start([pipeline] { pipeline->help(); });
    try {
        walkList(array, keys, *pipeline);
        const char *rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS)
            fail("trailing content after the list");
        pipeline->finish(); // rethrows a conversion failure once every run is done
    } catch (...) {
        pipeline->abandon();
        throw;
    }
    return RootShape::List;
}

int defaultHelpers(qsizetype bytes)
{
    // Below this, starting threads costs more than it saves.
    constexpr qsizetype kMinBytes = 512 * 1024;
    // Beyond a few threads the records' local date-times (the C library and Qt serialise
    // every time-zone lookup) take more than further threads save.
    constexpr int kMaxHelpers = 2;
    if (bytes < kMinBytes)
        return 0;
    // Without TZ the C library reads /etc/localtime again, under that lock, for every local
    // date-time: threads then only wait for each other.
    if (!qEnvironmentVariableIsSet("TZ"))
        return 0;
    return qBound(0, QThread::idealThreadCount() - 1, kMaxHelpers);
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
