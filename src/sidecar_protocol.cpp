/*
 * Turns a stream of text chunks into typed messages: chunks are cut into lines, and each line is
 * classified as ready with a port, an event with parsed JSON, a stop, or ignored. The splitter
 * keeps an unfinished line between calls, so one splitter must get a stream's chunks in order. The
 * other functions hold no state.
 */
#include "sidecar_protocol.h"

namespace qb {

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\n') continue;
        m_pending.append(chunk.substr(start, i - start));
        // Stripped after joining, so a "\r\n" split across two chunks still loses its '\r'.
        if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
        lines.push_back(std::move(m_pending));
        // A moved-from string has unspecified content; the next line must start empty.
        m_pending.clear();
        start = i + 1;
    }
    // The unfinished tail waits: "ab" then "c\nd" yields "abc" and keeps "d".
    m_pending.append(chunk.substr(start));
    return lines;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), surrogates
        // and values past Unicode's end.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked at each digit, so value stays at or below 655359 and cannot overflow, however
        // long the text.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

SidecarLine classify_sidecar_line(std::string_view line) {
    // Comes before the UTF-8 check, so a short line is ignored even when its bytes are invalid.
    if (line.size() < 6) return SidecarIgnored{};
    if (!is_valid_utf8(line)) return SidecarStop{};
    if (line.starts_with("READY ")) {
        if (auto port = parse_port(line.substr(6))) return SidecarReady{*port};
        return SidecarIgnored{};
    }
    if (line.starts_with("EVENT ")) {
        // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
        Json value = Json::parse(line.substr(6), nullptr, false);
        if (value.is_discarded()) return SidecarIgnored{};
        return SidecarEvent{std::move(value)};
    }
    return SidecarIgnored{};
}

} // namespace qb
