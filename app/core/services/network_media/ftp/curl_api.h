#pragma once

#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include <QString>

// libcurl, opened on first use (see LazyLibrary): the functions the FTP and WebDAV clients call.
#define QM_CURL_FUNCTIONS(X) \
    X(curl_global_init) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_perform) \
    X(curl_easy_getinfo) \
    X(curl_easy_cleanup) \
    X(curl_easy_strerror) \
    X(curl_slist_append) \
    X(curl_slist_free_all)

struct CurlApi {
#define QM_CURL_POINTER(name) decltype(&::name) name = nullptr;
    QM_CURL_FUNCTIONS(QM_CURL_POINTER)
#undef QM_CURL_POINTER
};

namespace Curl {
// The table, initialised once; null when libcurl cannot be used (see loadError()).
const CurlApi *api();
QString loadError();
} // namespace Curl

// One easy handle; freed with its owner. Use from one thread at a time.
class CurlEasy {
public:
    // Throws std::runtime_error when libcurl cannot be used.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy &) = delete;
    CurlEasy &operator=(const CurlEasy &) = delete;

    template <typename T>
    void set(CURLoption option, T value) { m_api->curl_easy_setopt(m_handle, option, value); }
    CURLcode perform() { return m_api->curl_easy_perform(m_handle); }
    template <typename T>
    CURLcode info(CURLINFO what, T *out) { return m_api->curl_easy_getinfo(m_handle, what, out); }
    QString errorText(CURLcode code) const { return QString::fromUtf8(m_api->curl_easy_strerror(code)); }

private:
    const CurlApi *m_api;
    CURL *m_handle;
};
