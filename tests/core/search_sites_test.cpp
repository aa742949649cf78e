/*
 * Covers the path from selected text to a web search: a setting picks the site, the selection is
 * tidied into one line, and the site's address is built with that text as a single encoded value.
 * The menu item's label takes a shortened form of the text, while the address carries it in full.
 * A stored setting that names no listed site reads as the default, and a patch with such a value
 * changes nothing.
 */
#include "search_sites.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qb::Json;

TEST(SearchSites, TheSettingChoosesTheSiteAndAPatchKeepsToTheList) {
    EXPECT_EQ(qb::search_site_of(qb::settings_defaults()).name, "百度");
    EXPECT_EQ(qb::search_site_of(Json{{"searchSite", "google"}}).name, "Google");
    // What a stored document may hold that no patch would have let in.
    for (const Json& stored : {Json{{"searchSite", "yahoo"}}, Json{{"searchSite", "Bing"}}, Json{{"searchSite", 2}},
                               Json::object(), Json::array()})
        EXPECT_EQ(qb::search_site_of(stored).key, "baidu") << stored.dump();

    // Start from a value other than the default, so that a refused patch which reset the setting
    // to "baidu" would be noticed.
    Json settings = qb::settings_apply_patch(qb::settings_defaults(), Json{{"searchSite", "sogou"}});
    EXPECT_EQ(settings["searchSite"], "sogou");
    for (const Json& refused : {Json("yahoo"), Json("Sogou"), Json(nullptr), Json(true)})
        EXPECT_EQ(qb::settings_apply_patch(settings, Json{{"searchSite", refused}})["searchSite"], "sogou")
            << refused.dump();
}

TEST(SearchSites, TheTextIsSearchedWholeAndEncodedAsOneQueryValue) {
    const qb::SearchSite& baidu = qb::search_site_of(Json::object());
    struct Case {
        std::string selection;
        std::string address;
    };
    // A space is written as %20, so a plus sign in the text must become %2B to stay a plus. A & or
    // # left as it is would end the value early. The last row lists marks that pass through
    // unencoded.
    const std::vector<Case> cases = {
        {"铜管", "https://www.baidu.com/s?wd=%E9%93%9C%E7%AE%A1"},
        // Line breaks and runs of spaces (no-break and full-width ones too) become one space.
        {"  3/4\" 铜管\n\n阀门\xC2\xA0\xE3\x80\x80 A&B=C?#  ",
         "https://www.baidu.com/s?wd=3%2F4%22%20%E9%93%9C%E7%AE%A1%20%E9%98%80%E9%97%A8%20A%26B%3DC%3F%23"},
        {"100% off+more", "https://www.baidu.com/s?wd=100%25%20off%2Bmore"},
        {"a-b_c.d!e~f*g'h(i)", "https://www.baidu.com/s?wd=a-b_c.d!e~f*g'h(i)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::search_address(baidu, qb::search_text(c.selection)), c.address) << c.selection;
    // A selection of white space only leaves nothing to search for.
    EXPECT_EQ(qb::search_text(" \n\t "), "");
    EXPECT_EQ(qb::search_address(qb::search_site_of(Json{{"searchSite", "sogou"}}), "x y"),
              "https://www.sogou.com/web?query=x%20y");
}

TEST(SearchSites, TheItemShowsAShortenedTextCutBetweenCharacters) {
    const qb::SearchSite& bing = qb::search_site_of(Json{{"searchSite", "bing"}});
    EXPECT_EQ(qb::search_item_text(bing, "铜管"), "用必应搜索“铜管”");
    // Twenty characters are shown whole; one more is shortened.
    const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
    EXPECT_EQ(qb::search_item_text(bing, twenty), "用必应搜索“" + twenty + "”");
    EXPECT_EQ(qb::search_item_text(bing, twenty + "多"), "用必应搜索“" + twenty + "…”");
    // The limit counts characters, not bytes: 20 of these 26 letters stay, a to t, just as 20
    // three-byte characters do above.
    EXPECT_EQ(qb::search_item_text(bing, "abcdefghijklmnopqrstuvwxyz"), "用必应搜索“abcdefghijklmnopqrst…”");
}

} // namespace
