// Web tabs and host names that lead to this computer: the navigation handler of a web tab
// with a table of resolver answers instead of the system's, through the in-memory shell.

#include "host_fixture.h"
#include "tabs/address_check.h"

#include <map>

using namespace qb;
using qb::test::TempHome;
using qb::test::Workbench;

namespace {

constexpr const char* local_notice = "不能打开本机地址";

class AddressCheckTest : public ::testing::Test {
  protected:
    TempHome home;
    Workbench wb;
    std::map<std::string, std::vector<std::string>, std::less<>> answers; // a name missing gives an error
    std::vector<std::string> asked;

    void SetUp() override {
        wb.app.address_check.resolve = [this](std::string_view name) {
            asked.emplace_back(name);
            HostAddresses found;
            if (auto it = answers.find(name); it != answers.end())
                found.addresses = it->second;
            else
                found.error = "Name or service not known";
            return found;
        };
    }

    // A web tab showing `first` (loaded and finished), its view made.
    std::string tab_on(const std::string& first) {
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", first}});
        wb.view(id).handlers.load(true, first);
        wb.view(id).handlers.load(false, first);
        wb.shell.drain();
        return id;
    }
    // The engine asking the tab's handler about a navigation, as the page or a typed address starts it.
    bool engine_asks(const std::string& id, const std::string& url) {
        return wb.view(id).handlers.navigation({url, true, true});
    }
    Json tab(const std::string& id) {
        const Json snapshot = wb.snapshot();
        for (const Json& t : snapshot["tabs"])
            if (t["id"] == id) return t;
        return Json();
    }
};

TEST_F(AddressCheckTest, ANameLeadingToThisComputerNeverLoads) {
    answers["vm"] = {"93.184.216.34", "127.0.0.1"};
    answers["box.example"] = {"2001:db8::1", "::1"};
    answers["mapped.example"] = {"::ffff:127.0.1.1"};
    answers["any.example"] = {"0.0.0.0"};
    answers["shop.example"] = {"93.184.216.34"};
    const std::string id = tab_on("https://shop.example/");
    const std::string shown = "https://shop.example/";

    for (const char* url : {"http://vm:8080/", "http://vm.:8080/x", "https://box.example/",
                            "http://mapped.example/", "http://any.example:3000/"}) {
        asked.clear();
        // Typed into the strip: the tab shows the address loading before the engine asks.
        wb.ok("tabs_navigate", {{"id", id}, {"url", url}});
        wb.view(id).navigations.clear();
        EXPECT_FALSE(engine_asks(id, url)) << url;
        wb.shell.drain();
        EXPECT_FALSE(asked.empty()) << url;
        EXPECT_TRUE(wb.view(id).navigations.empty()) << url << " was loaded";
        const Json t = tab(id);
        EXPECT_EQ(t["notice"], local_notice) << url;
        EXPECT_EQ(t["loading"], false) << url;
        EXPECT_EQ(t["url"], shown) << url << ": the tab keeps its page's address";
        // Asked again, it is looked up again and refused again: only good answers are kept.
        asked.clear();
        EXPECT_FALSE(engine_asks(id, url)) << url;
        wb.shell.drain();
        EXPECT_FALSE(asked.empty()) << url;
        EXPECT_TRUE(wb.view(id).navigations.empty()) << url;
    }
    EXPECT_EQ(home.read_config()["tabs"]["web"][0]["url"], shown) << "a refused address is never saved";
}

TEST_F(AddressCheckTest, ANameLeadingElsewhereLoadsAfterOneLookUp) {
    answers["shop.example"] = {"93.184.216.34"};
    answers["news.example"] = {"2001:db8::7", "93.184.216.35"};
    const std::string id = tab_on("https://shop.example/");
    const std::string other = tab_on("https://shop.example/");

    const std::string url = "https://news.example/today?x=1#top";
    EXPECT_FALSE(engine_asks(id, url)) << "held back until the name is looked up";
    EXPECT_TRUE(wb.view(id).navigations.empty())
        << "nothing is sent before the answer is back on the window thread";
    wb.shell.drain();
    EXPECT_EQ(asked, std::vector<std::string>{"news.example"});
    EXPECT_EQ(wb.view(id).navigations, std::vector<std::string>{url}) << "sent to the same address again";
    EXPECT_EQ(wb.view(id).history, std::vector<HistoryAction>{HistoryAction::Stop})
        << "the held-back load is ended first";
    EXPECT_TRUE(tab(id)["notice"].is_null());

    // The engine asks again about the navigation the host started; it passes at once, and so
    // does any other navigation to the name for a while, in any tab (a form sent, history).
    EXPECT_TRUE(engine_asks(id, url));
    EXPECT_TRUE(engine_asks(id, "https://news.example/form"));
    EXPECT_TRUE(engine_asks(other, "https://news.example:8443/"));
    wb.shell.drain();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(wb.view(id).navigations.size(), 1u);

    // Once the time is over, the name is looked up again.
    wb.app.address_check.passed.with(
        [](auto& passed) { passed["news.example"] = AddressCheckState::Clock::now(); });
    EXPECT_FALSE(engine_asks(other, "https://news.example/later"));
    wb.shell.drain();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(wb.view(other).navigations, std::vector<std::string>{"https://news.example/later"});
}

TEST_F(AddressCheckTest, AnUnresolvableNameIsLeftToTheEngine) {
    const std::string id = tab_on("https://93.184.216.34/");
    EXPECT_FALSE(engine_asks(id, "http://gone.example/"));
    wb.shell.drain();
    EXPECT_EQ(asked, std::vector<std::string>{"gone.example"});
    EXPECT_EQ(wb.view(id).navigations, std::vector<std::string>{"http://gone.example/"});
    EXPECT_TRUE(engine_asks(id, "http://gone.example/"));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(tab(id)["notice"].is_null());
}

TEST_F(AddressCheckTest, OnlyNamesAreLookedUp) {
    // Addresses without a name, and the host of the page the tab shows (it was checked when it
    // began to load, however long ago).
    const std::string id = tab_on("https://93.184.216.34/");
    const std::string shop = tab_on("https://shop.example/");
    for (const char* url : {"https://10.1.2.3/", "http://[2001:db8::1]:8080/", "about:blank"})
        EXPECT_TRUE(engine_asks(id, url)) << url;
    EXPECT_TRUE(engine_asks(shop, "https://shop.example/cart"));
    EXPECT_TRUE(asked.empty());
    // Refused by how they are written, before any look-up.
    for (const char* url : {"http://localhost:3000/", "http://127.0.1.1/", "http://[::1]/"})
        EXPECT_FALSE(engine_asks(id, url)) << url;
    wb.shell.drain();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(wb.view(id).navigations.empty());
}

TEST_F(AddressCheckTest, ALaterNavigationOvertakesALookUp) {
    answers["slow.example"] = {"93.184.216.34"};
    answers["home.example"] = {"127.0.0.1"};
    const std::string id = tab_on("https://93.184.216.34/");
    // The answers come back only after the tab has gone elsewhere: neither is acted on.
    EXPECT_FALSE(engine_asks(id, "https://slow.example/"));
    EXPECT_TRUE(engine_asks(id, "https://10.1.2.3/"));
    EXPECT_FALSE(engine_asks(id, "https://home.example/"));
    EXPECT_TRUE(engine_asks(id, "https://10.1.2.4/"));
    wb.shell.drain();
    EXPECT_TRUE(wb.view(id).navigations.empty());
    EXPECT_TRUE(tab(id)["notice"].is_null());
    EXPECT_EQ(asked, (std::vector<std::string>{"slow.example", "home.example"}));
}

} // namespace
