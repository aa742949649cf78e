#pragma once

// The sidecar's standard output: one message per line, "READY <port>" once it listens and
// "EVENT <json>" for everything it wants the host or the pages to know.

#include "json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qb {

// Splits a byte stream into lines at line feeds, dropping the feed and a carriage return
// before it. Bytes after the last feed wait for the next chunk.
class LineSplitter {
  public:
    std::vector<std::string> feed(std::string_view chunk);

  private:
    std::string m_pending;
};

struct SidecarReady {
    std::uint16_t port;
};
struct SidecarEvent {
    Json value;
};
struct SidecarIgnored {};
struct SidecarStop {}; // the line is not UTF-8: the reader stops trusting this child

using SidecarLine = std::variant<SidecarIgnored, SidecarReady, SidecarEvent, SidecarStop>;

SidecarLine classify_sidecar_line(std::string_view line);

// The port of a "READY" line: optional blanks, one optional "+", decimal digits, u16.
std::optional<std::uint16_t> parse_port(std::string_view text);

bool is_valid_utf8(std::string_view text);

} // namespace qb
