/*
 * Opens libcurl at run time and fills one table of function pointers, through which every CurlEasy
 * works. If the library, one of the functions or the global initialisation fails, api() stays null
 * and making a CurlEasy throws.
 */
#include "core/services/network_media/ftp/curl_api.h"

#include "core/io/lazy_library.h"

#include <mutex>
#include <stdexcept>

namespace {

LazyLibrary &curlLibrary()
{
    static LazyLibrary library({QStringLiteral("libcurl.so.4"), QStringLiteral("libcurl.so")});
    return library;
}

} // namespace

namespace Curl {

const CurlApi *api()
{
    static CurlApi table;
    static bool usable = false;
    static std::once_flag once;
    // Threads that arrive together wait until the table is filled. A failure is final: later calls
    // do not try again.
    std::call_once(once, [] {
        LazyLibrary &library = curlLibrary();
        if (!library.load())
            return;
        QStringList missing;
#define QM_CURL_RESOLVE(name) QM_LAZY_RESOLVE_INTO(library, table, missing, name)
        QM_CURL_FUNCTIONS(QM_CURL_RESOLVE)
#undef QM_CURL_RESOLVE
        if (!missing.isEmpty()) {
            // One missing function refuses the whole library, so a table that is handed out has no
            // null pointer.
            library.fail(QStringLiteral("missing functions: ") + missing.join(u", "));
            return;
        }
        usable = table.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!usable)
            library.fail(QStringLiteral("curl_global_init failed"));
    });
    return usable ? &table : nullptr;
}

QString loadError() { return curlLibrary().errorText(); }

} // namespace Curl

CurlEasy::CurlEasy()
    : m_api(Curl::api())
    , m_handle(m_api ? m_api->curl_easy_init() : nullptr)
{
    if (!m_handle)
        throw std::runtime_error(("libcurl cannot be used: " + Curl::loadError()).toStdString());
}

// Not run when the constructor throws, so m_api and m_handle are both set here.
CurlEasy::~CurlEasy() { m_api->curl_easy_cleanup(m_handle); }
