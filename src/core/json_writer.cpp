/*
 * Writes JSON straight into one string, with no tree in between. Every item first passes through
 * separate(), which uses a single flag to decide on the comma, so callers only have to make the
 * calls in document order. Nesting is not checked: each begin needs its matching end, and inside
 * an object each value needs a key before it. Text goes through append_json_string, which relies
 * on utf8_sequence_length to keep invalid bytes out.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>

namespace qb {

// Reads s[0] without a check, so the caller must not pass empty text.
std::size_t utf8_sequence_length(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    std::uint32_t min;
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0)
        len = 2, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, min = 0x10000;
    else
        return 0;
    if (s.size() < len) return 0;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. E4 B8 AD starts with 4 and ends as 0x4E2D.
    std::uint32_t cp = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t len = utf8_sequence_length(text.substr(i));
            if (len == 0) {
                // One replacement character per bad byte. Advancing by a single byte lets a valid
                // sequence right behind it survive.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

// The flag means that an item already stands before this position at the current level. A begin or
// a key clears it, an end or a value sets it, and so one flag serves all depths without a stack.
void JsonWriter::separate() {
    if (m_need_comma) m_text.push_back(',');
    m_need_comma = true;
}

JsonWriter& JsonWriter::begin_object() {
    separate();
    m_text.push_back('{');
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    m_text.push_back('}');
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    separate();
    m_text.push_back('[');
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    m_text.push_back(']');
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(m_text, name);
    m_text.push_back(':');
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    append_json_string(m_text, text);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    // Leaves before separate() because null() calls it itself; otherwise two commas would be
    // written.
    if (!std::isfinite(number)) return null();
    separate();
    char buf[32];
    // Shortest text that reads back as the same double; integral values print without ".0".
    const auto res = std::to_chars(buf, buf + sizeof buf, number);
    m_text.append(buf, res.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    separate();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, number);
    m_text.append(buf, res.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    m_text += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    m_text += "null";
    return *this;
}

} // namespace qb
