// The player API's list decoder with the channel, movie and series records, read whole and in
// pieces: a reply is a list, something else, or malformed JSON (JsonFormatError), never a crash.
#include "fuzz_target.h"

#include "data/datasources/remote/common/json_list_decoder.h"
#include "data/datasources/remote/xtream/xtream_records.h"

#include <cstdlib>

namespace {

template <typename T>
class Records final : public JsonListDecoder::BatchConsumer {
public:
    void convert(qsizetype, const JsonListDecoder::ObjectBatch &batch) override
    {
        for (qsizetype i = 0; i < batch.size(); ++i)
            read += T::fromFields(batch.object(i)).readable ? 1 : 0;
    }
    void discard() override { read = 0; }
    qsizetype read = 0;
};

template <typename T>
void readAs(const QByteArray &body)
{
    try {
        Records<T> records;
        JsonListDecoder::BatchOptions options;
        options.helpers = 0;
        options.pieceBytes = 256; // the split reading on small inputs too
        options.objectsPerBatch = 3;
        const JsonListDecoder::RootShape shape = JsonListDecoder::forEachObjectBatch(body, T::jsonKeys(), records, options);
        if (shape != JsonListDecoder::RootShape::List && records.read != 0)
            std::abort();
    } catch (const JsonFormatError &) {
    }
}

} // namespace

QM_FUZZ_TARGET(xtream_list)
{
    QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    body.reserve(body.size() + JsonListDecoder::kPadding);
    readAs<XtreamLiveStream>(body);
    readAs<XtreamVodStream>(body);
    readAs<XtreamSeries>(body);
    return 0;
}
