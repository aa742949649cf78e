/*
 * Cuts the sidecar's output into lines and tells what each line means. A LineSplitter keeps an
 * unfinished line and its skipping state between feed calls, so the chunks of one stream must go
 * to the same object in the order they arrive. classify_sidecar_line then judges one finished line
 * and keeps nothing.
 */
#include "sidecar_protocol.h"

#include "decimal.h"
#include "json_writer.h"

namespace qb {

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    // Takes the next piece of the current line; past the limit the line is given up.
    auto take = [&](std::string_view piece) {
        if (m_skipping) return;
        // One byte over the limit is allowed for the carriage return before the feed.
        if (m_pending.size() + piece.size() > m_limit + 1) {
            m_pending.clear();
            // clear alone may keep the buffer's capacity; this asks for the memory back.
            m_pending.shrink_to_fit();
            m_skipping = true;
            ++m_dropped;
            return;
        }
        m_pending.append(piece);
    };
    std::size_t start = 0;
    for (std::size_t i = chunk.find('\n'); i != std::string_view::npos; i = chunk.find('\n', start)) {
        take(chunk.substr(start, i - start));
        if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
        // With a limit of 4, "abcd\r" has lost its return and is kept, while "abcde" got through
        // take and is dropped here. A skipped line was already counted in take, hence the test
        // before counting.
        if (m_skipping || m_pending.size() > m_limit) {
            if (!m_skipping) ++m_dropped;
            m_skipping = false;
        } else {
            lines.push_back(std::move(m_pending));
        }
        m_pending.clear();
        start = i + 1;
    }
    take(chunk.substr(start));
    return lines;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_sequence_length(s.substr(i));
        // Going on with a length of 0 would also leave i in place and loop forever.
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    auto value = parse_decimal(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

SidecarLine classify_sidecar_line(std::string_view line) {
    // Both prefixes are six bytes long. As this test precedes the UTF-8 one, a shorter line of bad
    // bytes counts as ignored, not as bad text.
    if (line.size() < 6) return SidecarIgnored{};
    if (!is_valid_utf8(line)) return SidecarBadText{};
    if (line.starts_with("READY ")) {
        if (auto port = parse_port(line.substr(6))) return SidecarReady{*port};
        return SidecarIgnored{};
    }
    if (line.starts_with("EVENT ")) {
        // The false turns parse exceptions off; malformed JSON comes back as a discarded value.
        Json value = Json::parse(line.substr(6), nullptr, false);
        if (value.is_discarded()) return SidecarIgnored{};
        return SidecarEvent{std::move(value)};
    }
    return SidecarIgnored{};
}

} // namespace qb
