#pragma once

// Pieces of the URL parser shared between the parser's state machine (url.cpp) and the host
// parser (url_host.cpp). Not part of the public surface; use url.h.

#include <optional>
#include <string>
#include <string_view>

namespace qb::url_detail {

// Bytes to code points; ill-formed sequences become U+FFFD (one per maximal subpart), the
// way a page's text decoder reads them.
std::u32string utf8_decode(std::string_view bytes);
void utf8_append(std::string& out, char32_t code_point);

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Appends the code point, percent-encoding its UTF-8 bytes when it is in the set.
void percent_encode_append(std::string& out, char32_t code_point, EncodeSet set);

// The host parser: "[v6]", an opaque host for non-special schemes, or a domain that goes
// through percent-decoding, IDNA and the IPv4 forms. Returns the serialized host.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

} // namespace qb::url_detail
