// The guide reader, fed the input in two pieces (the first byte picks the cut): it either
// reads the guide or throws EpgError, and no kept text is longer than the field limit.
#include "fuzz_target.h"

#include "data/datasources/remote/xmltv/xmltv_reader.h"

#include <cstdlib>

QM_FUZZ_TARGET(xmltv)
{
    const size_t cut = size > 0 ? size_t(data[0]) * size / 256 : 0;
    try {
        XmltvReader reader([](EpgChunk &&chunk) {
            for (const EpgProgramData &p : std::as_const(chunk.programs)) {
                if (p.description && p.description->size() > XmltvReader::kMaxFieldBytes)
                    std::abort();
                if (p.title.size() > XmltvReader::kMaxFieldBytes)
                    std::abort();
            }
            return true;
        });
        const char *bytes = reinterpret_cast<const char *>(data);
        if (reader.feed(bytes, qsizetype(cut)) && reader.feed(bytes + cut, qsizetype(size - cut)))
            reader.finish();
    } catch (const EpgError &) {
    }
    return 0;
}
