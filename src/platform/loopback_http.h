#pragma once

// HTTP clients for services on this computer's IPv4 loopback address (the sidecar, test
// sites): one fresh connection per request, never a proxy, and the path sent exactly as given,
// so whoever decided on the path decided on what is sent.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qb {

struct LoopbackRequest {
    std::uint16_t port = 0;
    std::string method = "GET";
    // Sent character for character: no dot segment is removed and nothing is re-encoded.
    std::string path = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    // POST and PUT always send a body, an empty one when none is given.
    std::optional<std::string> body;
    std::chrono::milliseconds connect_timeout{5'000};
    std::chrono::milliseconds timeout{30'000}; // the whole exchange
};

struct LoopbackReply {
    long status = 0; // the HTTP status; 0 when no reply came
    std::string body;
    // Why no reply came: the HTTP client's own description (connection refused, time-out,
    // reset, malformed reply), or an empty text when the client could not be set up at all.
    std::optional<std::string> error;
    bool timed_out = false; // the error is the exchange's time limit
};

// One request, waiting on the calling thread for its reply.
LoopbackReply loopback_request(const LoopbackRequest& request);

// Requests that wait for their replies without holding a thread: every exchange runs on the
// client's one thread of its own (an event loop over all of their connections), so a thousand
// slow replies cost a thousand sockets and their buffers, not a thousand threads.
class LoopbackClient {
  public:
    // Called exactly once per request, on the client's thread: keep it short, never wait in it
    // for another request of the same client.
    using Done = std::function<void(LoopbackReply)>;

    LoopbackClient();
    // Exchanges still under way end with the error `closing_error`; their `done` runs before the
    // destructor returns.
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Any thread. Starts the exchange on the client's thread.
    void send(LoopbackRequest request, Done done);
    // Any thread. Runs `task` on the client's thread once `delay` has passed (at once when the
    // client is closing, so nothing waiting on a task is left hanging).
    void after(std::chrono::milliseconds delay, std::function<void()> task);
    // Exchanges under way or about to start.
    std::size_t open() const;

    static constexpr const char* closing_error = "closing";

  private:
    struct Exchange;
    void run();
    void finish(void* handle, LoopbackReply reply);

    mutable std::mutex m_mutex;
    std::vector<std::pair<LoopbackRequest, Done>> m_incoming; // taken by the client's thread
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_timers;
    bool m_closing = false;
    std::size_t m_open = 0;
    void* m_multi = nullptr;                                  // the libcurl multi handle
    std::map<void*, std::unique_ptr<Exchange>> m_exchanges;   // client's thread only
    std::thread m_thread;
};

} // namespace qb
