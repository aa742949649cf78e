/*
 * Performs one blocking GET through libcurl and turns the outcome into a body or a failure.
 * libcurl delivers the body in pieces to a callback, which counts them against the limit and then
 * either stores them or passes them on. Each call has its own handle and sink; only libcurl's
 * global initialisation is shared.
 */
#include "https_fetch.h"

#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace qb {

namespace {

struct Sink {
    std::string body;
    std::size_t received = 0;
    std::size_t max_bytes = 0;
    bool too_large = false;
    // Points into the caller's request, which outlives the transfer because https_get blocks until
    // it ends.
    const std::function<bool(std::string_view)>* on_piece = nullptr;
};

// Returning anything but n makes libcurl stop with a write error. The limit is inclusive: with
// 16,384 allowed and 16,000 received, a piece of 384 bytes fits and one of 385 aborts.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    const std::size_t n = size * count;
    if (sink->received + n > sink->max_bytes) {
        sink->too_large = true;
        return 0; // aborts the transfer
    }
    sink->received += n;
    if (*sink->on_piece) return (*sink->on_piece)(std::string_view(data, n)) ? n : 0;
    sink->body.append(data, n);
    return n;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

Result<std::string> https_get(const HttpsFetch& request) {
    // A local static is initialised once even when threads race here, and it must come before the
    // first curl_easy_init.
    static CurlGlobal curl_global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Failure{"network", "无法连接更新服务器"};
    CURL* h = curl.get();
    char error_buffer[CURL_ERROR_SIZE] = {};
    Sink sink;
    sink.max_bytes = request.max_bytes;
    sink.on_piece = &request.on_piece;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The OpenSSL convention for naming the trusted certificates instead of the system's store
    // (a test's own authority, a company's inspection proxy).
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file)
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    // Keeps libcurl from using signals for its timeouts, which act on the whole process and do not
    // suit threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "quillbeam-workbench");
    const CURLcode result = curl_easy_perform(h);
    // Checked before the result, since the callback's abort would otherwise be reported as a
    // network failure. A false from on_piece does take that path.
    if (sink.too_large) return Failure{"too-large", "更新服务器发来的内容太大"};
    if (result != CURLE_OK)
        return Failure{"network", "无法连接更新服务器", error_buffer[0] ? error_buffer : curl_easy_strerror(result)};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return Failure{"http-status", "更新服务器回答 " + std::to_string(status)};
    return std::move(sink.body);
}

} // namespace qb
