#pragma once

// Links in a copied text, for the clipboard watch: which texts are looked at, how a text is
// cut into tokens, which tokens are links to other sites, and what is trimmed off their end.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Copied texts longer than this (UTF-8 bytes) are not looked at.
inline constexpr std::size_t clipboard_text_limit = 20'000;

// The links of `text` in the order found, duplicates kept. A token is cut at Unicode white
// space and at "，", "。", "、", "；", '"', '\'', '<' and '>'; it is a link when it begins with
// "http://" or "https://", and once ")", "]", "}", ">", ".", ",", ";" are trimmed off its end it
// still parses as a web address with a host (a token trimmed down to "https://" is not a
// link). Links whose origin is `site_origin` are skipped; an empty origin skips nothing. The
// origins are compared, not the texts: "https://shop.example.evil.net" is not the site
// "https://shop.example".
std::vector<std::string> extract_links(std::string_view text, std::string_view site_origin);

// What the watch remembers between two looks at the clipboard.
struct ClipboardMemory {
    std::string last_seen; // the text handled most recently
};

// One look at a copied text: the links to tell the back office about, or none. A text equal
// to the last one seen, or over the limit, is passed over without becoming the last one
// seen; any other text becomes it, links or not.
std::vector<std::string> take_clipboard_text(ClipboardMemory& memory, std::string_view text,
                                             std::string_view site_origin);

} // namespace qb
