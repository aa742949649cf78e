// The loopback client against a real HTTP server (node) that answers with what it received:
// the request line as it came over the wire, the headers and the body.

#include "child_process.h"
#include "loopback_http.h"

#include "scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qb;
using Json = nlohmann::json;

namespace {

// Each test starts a Node process that listens on a port the system picks and answers with a JSON
// record of the method, URL, headers and body it received. EchoServer reads that port from the
// child's output, the test puts it into a LoopbackRequest, and the parsed reply shows what really
// went over the wire. Two URLs behave differently: /missing gives the same record with status 404,
// and /hang gets no answer, so only the client's own timeout can end it. The refused connection at
// the end needs no server and takes its port from closed_port.
constexpr const char* echo_server = R"(
const http = require('node:http');
const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    if (req.url === '/hang') return;
    const status = req.url === '/missing' ? 404 : 200;
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ method: req.method, url: req.url, headers: req.headers, body }));
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
)";

class EchoServer {
  public:
    EchoServer() {
        auto spawned = ChildProcess::spawn(SpawnSpec{"node", {"-e", echo_server}, {}, {}});
        if (!spawned) throw std::runtime_error(spawned.failure().text + " " + spawned.failure().detail);
        m_child = std::move(*spawned);
        m_out = m_child.take_stdout();
        std::string text;
        char buffer[64];
        // A pipe may hand over the line in parts, such as "431" and then "27\n", so reading goes
        // on until the newline; stopping early would give port 431. The script prints from its
        // listen callback, so once the line is complete the server already accepts connections.
        while (text.find('\n') == std::string::npos) {
            const long n = read_pipe(m_out, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the echo server did not start");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        // stoi stops at the newline: "43127\n" gives 43127.
        port = static_cast<std::uint16_t>(std::stoi(text));
    }
    ~EchoServer() {
        m_child.terminate();
        close_pipe(m_out);
    }
    std::uint16_t port = 0;

  private:
    ChildProcess m_child;
    std::intptr_t m_out = -1;
};

TEST(LoopbackHttpTest, SendsThePathExactlyAsGiven) {
    EchoServer server;
    // Forms that URL clean-up would rewrite: "/tasks/../site/disconnect" would turn into
    // "/site/disconnect", and "%2e%2e" is ".." in encoded form. Node's req.url is the raw request
    // target, so any rewriting by the client shows up in the comparison.
    const char* paths[] = {
        "/tasks/../site/disconnect",
        "/tasks/./x",
        "/tasks/%2e%2e/config",
        "/tasks/%2E./config",
        "/tasks/..%5cconfig",
        "/a/b/..?q=../x",
        "/tasks/..",
        "/tasks/%2e",
    };
    for (const char* path : paths) {
        LoopbackRequest request;
        request.port = server.port;
        request.path = path;
        const LoopbackReply reply = loopback_request(request);
        ASSERT_FALSE(reply.error) << path << ": " << *reply.error;
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(Json::parse(reply.body)["url"], path) << "what the server received";
    }
}

TEST(LoopbackHttpTest, MethodsHeadersBodiesAndStatus) {
    EchoServer server;
    // The environment's proxy is never used: a proxy at a closed port would fail every request.
    test::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    test::ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");

    LoopbackRequest post;
    post.port = server.port;
    post.method = "POST";
    post.path = "/tasks";
    post.headers = {{"Authorization", "Bearer t0ken"}, {"Content-Type", "application/json"}};
    post.body = R"({"kind":"sync"})";
    LoopbackReply reply = loopback_request(post);
    ASSERT_FALSE(reply.error) << *reply.error;
    Json echoed = Json::parse(reply.body);
    EXPECT_EQ(echoed["method"], "POST");
    EXPECT_EQ(echoed["body"], R"({"kind":"sync"})");
    // Node lower-cases the names of incoming headers, so "Authorization" is looked up as
    // "authorization"; the value keeps its case.
    EXPECT_EQ(echoed["headers"]["authorization"], "Bearer t0ken");
    EXPECT_EQ(echoed["headers"]["content-type"], "application/json");
    // An Expect header would ask the server for a go-ahead before the body is sent.
    EXPECT_FALSE(echoed["headers"].contains("expect"));

    // The same request goes out again with no body at all, which differs from an empty string, and
    // with no headers, so a content type in the echo could only come from the client itself.
    post.body.reset();
    post.headers.clear();
    echoed = Json::parse(loopback_request(post).body);
    EXPECT_EQ(echoed["headers"]["content-length"], "0") << "a POST without a body sends an empty one";
    EXPECT_FALSE(echoed["headers"].contains("content-type"));

    LoopbackRequest del;
    del.port = server.port;
    del.method = "DELETE";
    del.path = "/missing";
    reply = loopback_request(del);
    // A 404 is still an answer: error stays empty, and status and body are filled in as for a 200.
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(Json::parse(reply.body)["method"], "DELETE");
}

// A loopback port nobody listens on: bound once by the system's choice, then closed.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address has port 0, which lets bind choose a free one; getsockname then writes
    // the chosen port back into address. Since listen is never called, a connection to it is
    // refused.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    // The port is stored in network byte order: without ntohs, 8080 (0x1F90) would read as 36895
    // (0x901F) on a little-endian machine.
    return ntohs(address.sin_port);
}

TEST(LoopbackHttpTest, TransportFailuresCarryTheClientsText) {
    {
        EchoServer server;
        LoopbackRequest hang;
        hang.port = server.port;
        hang.path = "/hang";
        hang.timeout = std::chrono::milliseconds(300);
        const auto start = std::chrono::steady_clock::now();
        const LoopbackReply reply = loopback_request(hang);
        // The bound is ten times the timeout, which leaves room for a slow machine yet fails if
        // the timeout is ignored.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        ASSERT_TRUE(reply.error);
        // Leaving out the first letter matches both "Timed out" and "timed out".
        EXPECT_NE(reply.error->find("imed out"), std::string::npos) << *reply.error;
        // No status line ever arrived, so the status stays 0.
        EXPECT_EQ(reply.status, 0);
    }
    LoopbackRequest refused;
    refused.port = closed_port();
    const LoopbackReply reply = loopback_request(refused);
    ASSERT_TRUE(reply.error);
    EXPECT_NE(reply.error->find("127.0.0.1 port " + std::to_string(refused.port)), std::string::npos)
        << *reply.error;
}

} // namespace
