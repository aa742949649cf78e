/*
 * Finds web links in copied text, leaving out those of one given site. take_clipboard_text is the
 * gate: it checks a text against the caller's ClipboardMemory and the size limit before handing it
 * to extract_links. That function walks the text by code points, cuts it at separators, trims each
 * candidate and compares origins.
 */
#include "clipboard_links.h"

#include "url.h"

#include <optional>

namespace qb {

namespace {

// The length of the UTF-8 sequence at the front of `text` and its code point; a byte that
// does not start a valid sequence is taken alone, as no separator.
std::pair<std::size_t, char32_t> next_code_point(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    // A stray or cut-off byte counts as one byte long, so the scan still moves forward and does
    // not read past the end.
    if (length == 0 || text.size() < length) return {1, 0xFFFD};
    // The mask keeps the lead byte's payload bits. For E3 80 82 the length is 3 and the mask 0x0F,
    // so 3, 0 and 2 combine to U+3002, the separator "。".
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {1, 0xFFFD};
        point = (point << 6) | (byte(i) & 0x3F);
    }
    return {length, point};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_separator(char32_t c) {
    switch (c) {
    case U'，':
    case U'。':
    case U'、':
    case U'；':
    case U'"':
    case U'\'':
    case U'<':
    case U'>':
        return true;
    default:
        return is_white_space(c);
    }
}

bool is_trailing(char c) {
    return c == ')' || c == ']' || c == '}' || c == '>' || c == '.' || c == ',' || c == ';';
}

std::optional<std::string> origin_of(std::string_view address) {
    const auto url = parse_url(address);
    if (!url || !is_web_scheme(*url) || url->host.empty()) return std::nullopt;
    return url_origin(*url);
}

} // namespace

std::vector<std::string> extract_links(std::string_view text, std::string_view site_origin) {
    // A site origin that is not a web address also ends up empty, and then no link is skipped.
    const std::optional<std::string> site = site_origin.empty() ? std::nullopt : origin_of(site_origin);
    std::vector<std::string> links;
    auto take = [&](std::string_view token) {
        if (!token.starts_with("http://") && !token.starts_with("https://")) return;
        while (!token.empty() && is_trailing(token.back()))
            token.remove_suffix(1);
        const std::optional<std::string> origin = origin_of(token);
        if (!origin || origin == site) return;
        links.emplace_back(token);
    };
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [length, point] = next_code_point(text.substr(at));
        if (is_separator(point)) {
            if (at > start) take(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    // The last token has no separator after it, so the loop has not taken it.
    if (at > start) take(text.substr(start, at - start));
    return links;
}

std::vector<std::string> take_clipboard_text(ClipboardMemory& memory, std::string_view text,
                                             std::string_view site_origin) {
    // A fresh memory holds an empty text, so an empty first text stops here too.
    if (text == memory.last_seen || text.size() > clipboard_text_limit) return {};
    memory.last_seen = text;
    return extract_links(text, site_origin);
}

} // namespace qb
