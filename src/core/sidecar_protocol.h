#pragma once

// The sidecar's standard output: one message per line, "READY <port>" once it listens and
// "EVENT <json>" for everything it wants the host or the pages to know.

#include "json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qb {

// The longest line the host takes from the sidecar. Above the sidecar's own 8 MB limit on a
// request body: a task's event repeats what the task was added with, and must still fit.
inline constexpr std::size_t sidecar_line_limit = 16u << 20;

// Splits a byte stream into lines at line feeds, dropping the feed and a carriage return
// before it. Bytes after the last feed wait for the next chunk, up to `limit` of them: a line
// that grows past it is dropped, and its further bytes up to its feed are skipped as they
// come, so a child that never ends its line holds no more than `limit` bytes here.
class LineSplitter {
  public:
    explicit LineSplitter(std::size_t limit = sidecar_line_limit) : m_limit(limit) {}

    std::vector<std::string> feed(std::string_view chunk);
    // How many over-long lines were dropped since the last call: each counted once, when it
    // passes the limit (before its end has come, if it ever does).
    std::size_t take_dropped() { return std::exchange(m_dropped, 0); }

  private:
    std::size_t m_limit;
    std::string m_pending;
    bool m_skipping = false; // inside an over-long line: bytes go nowhere until its feed
    std::size_t m_dropped = 0;
};

struct SidecarReady {
    std::uint16_t port;
};
struct SidecarEvent {
    Json value;
};
struct SidecarIgnored {};
struct SidecarBadText {}; // not UTF-8: dropped (and logged), the next line is read as usual

using SidecarLine = std::variant<SidecarIgnored, SidecarReady, SidecarEvent, SidecarBadText>;

SidecarLine classify_sidecar_line(std::string_view line);

// The port of a "READY" line: optional blanks, one optional "+", decimal digits, u16.
std::optional<std::uint16_t> parse_port(std::string_view text);

bool is_valid_utf8(std::string_view text);

} // namespace qb
