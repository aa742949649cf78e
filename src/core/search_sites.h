#pragma once

// The search sites a page's selection can be searched on (the page menu's "用百度搜索“…”"),
// chosen by the setting "searchSite": where the results page is, and what the item says.

#include "json.h"

#include <array>
#include <string>
#include <string_view>

namespace qb {

struct SearchSite {
    std::string_view key;     // the setting's value ("baidu")
    std::string_view name;    // what the menu calls it ("百度")
    std::string_view results; // the results page's address, the query text to follow
};

// Configuration: the sites offered, the first being the default.
inline constexpr std::array<SearchSite, 4> search_sites = {{
    {"baidu", "百度", "https://www.baidu.com/s?wd="},
    {"bing", "必应", "https://www.bing.com/search?q="},
    {"sogou", "搜狗", "https://www.sogou.com/web?query="},
    {"google", "Google", "https://www.google.com/search?q="},
}};

// The site a settings record chooses: an unknown or missing "searchSite" is the default.
const SearchSite& search_site_of(const Json& settings);
// The selection as searched: runs of white space (line breaks included) made one space, the
// ends trimmed. Empty when nothing is left.
std::string search_text(std::string_view selection);
// The results page for the text, percent-encoded as a URI component.
std::string search_address(const SearchSite& site, std::string_view text);
// The menu item: "用百度搜索“…”", a long text shortened with "…".
std::string search_item_text(const SearchSite& site, std::string_view text);

} // namespace qb
