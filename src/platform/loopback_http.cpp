#include "loopback_http.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace qb {

namespace {

// libcurl hands over the body in pieces; returning any count other than the bytes offered would
// abort the transfer with a write error.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static makes the global set-up run once, even when several threads make their
// first request together.
void init_curl() {
    static CurlGlobal curl_global;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What one request needs alive while libcurl works on it.
struct Transfer {
    std::string url;
    std::string body;
    HeaderList headers{nullptr, curl_slist_free_all};
    char error[CURL_ERROR_SIZE] = {};
    LoopbackReply reply;
};

// Sets `h` up for `request`; `t` must outlive the exchange.
void configure(CURL* h, const LoopbackRequest& request, Transfer& t) {
    t.url = "http://127.0.0.1:" + std::to_string(request.port) + request.path;
    curl_slist* headers = nullptr;
    bool content_type = false;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // The length test keeps a longer name such as "Content-Type-Extra" from matching on its
        // first 12 characters; case is ignored, as header names require.
        content_type |= name.size() == 12 && curl_strnequal(name.c_str(), "Content-Type", 12);
    }
    // libcurl would add its own content type (a form) to every POST; none is sent unless given.
    if (!content_type) headers = curl_slist_append(headers, "Content-Type:");
    // A name with nothing after the colon removes that header. Otherwise libcurl may announce a
    // larger body with "Expect: 100-continue" and pause for an answer before sending it.
    headers = curl_slist_append(headers, "Expect:");
    // libcurl keeps only the pointer to the list, so the Transfer owns it until the exchange is
    // over.
    t.headers.reset(headers);

    curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
    // libcurl would otherwise remove "." and ".." segments and send a path other than the one
    // the caller checked.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // never a proxy, whatever the environment says
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Zero does not mean "at once" for libcurl: here it selects the built-in connect limit, and
    // for the whole exchange below it means no limit.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // No connection is shared between requests.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.reply.body);
    if (request.body) t.body = *request.body;
    if (request.body || request.method == "POST" || request.method == "PUT") {
        // The body is not copied, hence t.body rather than a temporary. The explicit size lets a
        // body containing zero bytes go out whole.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    }
    // Replaces only the method word. It comes after POSTFIELDS, which by itself would make the
    // request a POST, so PUT or a GET with a body keeps its own name.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// The reply of a finished exchange.
LoopbackReply result(CURL* h, Transfer& t, CURLcode code) {
    LoopbackReply reply = std::move(t.reply);
    if (code != CURLE_OK) {
        // A body cut off half way is dropped, so a reply with an error has status 0 and no partial
        // text.
        reply.body.clear();
        // The buffer stays empty when libcurl has no detail to add; the general text for the code
        // then stands in, so this error is not left blank.
        reply.error = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
        reply.timed_out = code == CURLE_OPERATION_TIMEDOUT;
        return reply;
    }
    // An HTTP error status is still a reply: a 404 arrives here with status 404, its body and no
    // error.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

} // namespace

LoopbackReply loopback_request(const LoopbackRequest& request) {
    init_curl();
    EasyHandle curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return LoopbackReply{0, {}, std::string(), false};
    Transfer t;
    configure(curl.get(), request, t);
    const CURLcode code = curl_easy_perform(curl.get());
    return result(curl.get(), t, code);
}

// ---- the client without waiting threads -------------------------------------------------

struct LoopbackClient::Exchange {
    EasyHandle handle{nullptr, curl_easy_cleanup};
    // libcurl holds pointers into this, so the Exchange lives on the heap and keeps its address
    // while its owner moves into m_exchanges.
    Transfer transfer;
    Done done;
};

LoopbackClient::LoopbackClient() {
    init_curl();
    m_multi = curl_multi_init();
    // Started last, because run reads m_multi as soon as it begins.
    m_thread = std::thread([this] { run(); });
}

// Must not run on the client's own thread, for instance from a `done`, since a thread cannot join
// itself. The multi handle is freed only after the join, when run has removed its exchanges.
LoopbackClient::~LoopbackClient() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    m_thread.join();
    if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void LoopbackClient::send(LoopbackRequest request, Done done) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_closing) {
            m_incoming.emplace_back(std::move(request), std::move(done));
            ++m_open;
            // A moved-from std::function has no guaranteed state; clearing it makes the test below
            // mean "was not queued".
            done = nullptr;
        }
    }
    if (done) {
        done(LoopbackReply{0, {}, std::string(closing_error), false});
        return;
    }
    // Without the wake-up the thread could sleep on in its poll for up to a second before seeing
    // the request.
    if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void LoopbackClient::after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_closing) {
            // A multimap keeps tasks with equal deadlines side by side, and its first entry is the
            // next one due.
            m_timers.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
            task = nullptr;
        }
    }
    if (task) {
        task();
        return;
    }
    if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

std::size_t LoopbackClient::open() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

// Takes the exchange out of the map, out of libcurl and out of the open count before calling
// `done`, so the callback sees a client that no longer includes it. The handle is freed when the
// local owner goes out of scope, after its removal from the multi handle.
void LoopbackClient::finish(void* handle, LoopbackReply reply) {
    auto it = m_exchanges.find(handle);
    if (it == m_exchanges.end()) return;
    std::unique_ptr<Exchange> exchange = std::move(it->second);
    m_exchanges.erase(it);
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), handle);
    {
        std::lock_guard lock(m_mutex);
        --m_open;
    }
    exchange->done(std::move(reply));
}

void LoopbackClient::run() {
    auto* multi = static_cast<CURLM*>(m_multi);
    for (;;) {
        std::vector<std::pair<LoopbackRequest, Done>> incoming;
        std::vector<std::function<void()>> due;
        bool closing = false;
        std::optional<std::chrono::steady_clock::time_point> next_timer;
        {
            std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
            closing = m_closing;
            const auto now = std::chrono::steady_clock::now();
            // When closing, timers count as due whatever their deadline, so their tasks run now.
            while (!m_timers.empty() && (closing || m_timers.begin()->first <= now)) {
                due.push_back(std::move(m_timers.begin()->second));
                m_timers.erase(m_timers.begin());
            }
            if (!m_timers.empty()) next_timer = m_timers.begin()->first;
        }
        for (auto& [request, done] : incoming) {
            auto exchange = std::make_unique<Exchange>();
            exchange->handle.reset(multi ? curl_easy_init() : nullptr);
            exchange->done = std::move(done);
            CURL* h = exchange->handle.get();
            if (!h || closing) {
                {
                    std::lock_guard lock(m_mutex);
                    --m_open;
                }
                exchange->done(LoopbackReply{0, {}, closing ? std::string(closing_error) : std::string(), false});
                continue;
            }
            configure(h, request, exchange->transfer);
            m_exchanges.emplace(h, std::move(exchange));
            // The exchange is already in m_exchanges, where the completion loop looks it up by
            // this handle.
            curl_multi_add_handle(multi, h);
        }
        for (auto& task : due)
            task();
        if (closing) {
            while (!m_exchanges.empty())
                finish(m_exchanges.begin()->first, LoopbackReply{0, {}, std::string(closing_error), false});
            // A task or a `done` above may have sent again; those end the same way.
            std::lock_guard lock(m_mutex);
            if (m_incoming.empty() && m_timers.empty()) return;
            continue;
        }

        int running = 0;
        if (multi) curl_multi_perform(multi, &running);
        while (CURLMsg* message = multi ? curl_multi_info_read(multi, &running) : nullptr) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* h = message->easy_handle;
            // Copied now because the message is no longer valid once finish removes the handle.
            const CURLcode code = message->data.result;
            auto it = m_exchanges.find(h);
            if (it == m_exchanges.end()) continue;
            finish(h, result(h, it->second->transfer, code));
        }

        // Sleeps for the shortest of one second, libcurl's own deadline (-1 means it has none) and
        // the next timer: with 200 ms from libcurl and a timer in 50 ms, it waits 50.
        long wait_ms = 1000;
        long curl_ms = -1;
        curl_multi_timeout(multi, &curl_ms);
        if (curl_ms >= 0) wait_ms = std::min(wait_ms, curl_ms);
        if (next_timer) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                *next_timer - std::chrono::steady_clock::now());
            wait_ms = std::clamp<long>(static_cast<long>(until.count()), 0, wait_ms);
        }
        {
            std::lock_guard lock(m_mutex);
            // Catches requests queued by a callback during this pass. A timer added since
            // next_timer was read is not seen here, but its wake-up makes the poll return early.
            if (!m_incoming.empty() || m_closing) wait_ms = 0;
        }
        if (wait_ms <= 0) continue;
        if (multi)
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
        else // no libcurl: requests fail at once above, timers still run
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 50L)));
    }
}

} // namespace qb
