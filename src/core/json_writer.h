#pragma once

// A small JSON text writer for documents sent many times a second (the tab snapshot).
// Building an ordered_json tree first costs several times more than writing the text.
// Strings are written as UTF-8; invalid bytes become U+FFFD so the text always parses.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

class JsonWriter {
  public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(double number); // non-finite numbers are written as null
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(std::uint32_t number) { return value(static_cast<std::uint64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return m_text; }
    std::string take() { return std::move(m_text); }

  private:
    void separate();

    std::string m_text;
    bool m_need_comma = false;
};

void append_json_string(std::string& out, std::string_view text);

// Length of the valid UTF-8 sequence at the start of a non-empty `text`, or 0 when it is not
// one (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view text);

} // namespace qb
