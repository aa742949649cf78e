#include "search_sites.h"

namespace qb {

namespace {

// The menu shows this many characters of a longer text, then "…".
constexpr std::size_t item_text_characters = 20;

// The length in bytes of the white space at the start of `text`: ASCII white space, the
// no-break space and the ideographic (full-width) space. 0 when it starts with none.
std::size_t space_at(std::string_view text) {
    if (text.empty()) return 0;
    const char c = text.front();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
    if (text.starts_with("\xC2\xA0")) return 2;
    if (text.starts_with("\xE3\x80\x80")) return 3;
    return 0;
}

bool is_uri_component_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

} // namespace

const SearchSite& search_site_of(const Json& settings) {
    if (settings.is_object())
        if (const auto chosen = settings.find("searchSite"); chosen != settings.end() && chosen->is_string())
            for (const SearchSite& site : search_sites)
                if (chosen->get_ref<const std::string&>() == site.key) return site;
    return search_sites.front();
}

std::string search_text(std::string_view selection) {
    std::string out;
    bool space = false;
    while (!selection.empty()) {
        if (const std::size_t n = space_at(selection)) {
            space = !out.empty();
            selection.remove_prefix(n);
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(selection.front());
        selection.remove_prefix(1);
    }
    return out;
}

std::string search_address(const SearchSite& site, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out(site.results);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_uri_component_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

std::string search_item_text(const SearchSite& site, std::string_view text) {
    // Cut after the last whole character that fits (UTF-8: a character starts at every byte
    // that is not a continuation byte).
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (characters == item_text_characters) break;
        ++characters;
    }
    std::string shown(text.substr(0, end));
    if (end < text.size()) shown += "…";
    return "用" + std::string(site.name) + "搜索“" + shown + "”";
}

} // namespace qb
