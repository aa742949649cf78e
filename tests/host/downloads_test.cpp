// Downloads on the fake shell: where each goes and under which name (real files in a
// temporary folder), the list and its commands, the events, the panel.

#include "host_fixture.h"

#include "config.h"
#include "download_names.h"

#include <fstream>

namespace qb::test {
namespace {

namespace fs = std::filesystem;

class DownloadsTest : public ::testing::Test {
  protected:
    DownloadsTest() {
        folder = fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "下载 folder";
        wb.shell.download_folder_path = text(folder);
    }

    DownloadOffer offer(std::uint64_t id, std::string name, std::string label = "web-1") {
        DownloadOffer o;
        o.id = id;
        o.url = "https://shop.test/export?id=" + std::to_string(id);
        o.suggested_name = std::move(name);
        o.total_bytes = 1000;
        o.label = std::move(label);
        return o;
    }
    void touch(const std::string& name) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "x";
    }
    static std::string text(const fs::path& p) { return p.string(); }
    std::string in_folder(const std::string& name) const { return text(folder / name); }
    void update(std::uint64_t id, DownloadStage stage, std::int64_t received, std::string error = {},
                bool can_resume = false) {
        wb.shell.update_download({id, stage, received, 1000, std::move(error), can_resume});
    }
    Json item(std::uint64_t id) {
        const Json state = wb.ok("downloads_state");
        for (const Json& i : state["items"])
            if (i["id"] == id) return i;
        return nullptr;
    }
    // A web tab showing a page (a download's view to retry in).
    std::string open_tab() {
        const std::string id = wb.ok("tabs_new");
        wb.ok("tabs_navigate", {{"id", id}, {"url", "http://example.com/"}});
        return id;
    }

    TempHome home;
    Workbench wb;
    fs::path folder;
};

TEST_F(DownloadsTest, NamesAreSafeAndNeverTakeAFileOrARunningDownloadsName) {
    touch("报表.csv");
    touch("数据.xlsx.download"); // the engine's partial file of an earlier run
    EXPECT_EQ(wb.shell.offer_download(offer(1, "报表.csv")), in_folder("报表 (1).csv"));
    // Still running, so its name is claimed although no file has it yet.
    EXPECT_EQ(wb.shell.offer_download(offer(2, "报表.csv")), in_folder("报表 (2).csv"));
    EXPECT_EQ(wb.shell.offer_download(offer(3, "数据.xlsx")), in_folder("数据 (1).xlsx"));
    EXPECT_EQ(wb.shell.offer_download(offer(4, "../../.profile")), in_folder("profile"));
    EXPECT_EQ(wb.shell.offer_download(offer(5, "")), in_folder("下载"));
    // A cancelled download frees its name.
    update(1, DownloadStage::Cancelled, 0);
    EXPECT_EQ(wb.shell.offer_download(offer(6, "报表.csv")), in_folder("报表 (1).csv"));
    EXPECT_TRUE(fs::is_directory(folder)); // made when missing
    EXPECT_EQ(item(6)["name"], "报表 (1).csv");
    EXPECT_EQ(item(6)["state"], "running");
}

TEST_F(DownloadsTest, ProgressIsSentAtMostEveryIntervalAndTheEndAtOnceWithANotification) {
    ASSERT_TRUE(wb.shell.offer_download(offer(1, "a.csv")));
    const auto sent = [&] { return wb.shell.events_named("downloads-changed").size(); };
    const std::size_t after_offer = sent();
    EXPECT_GE(after_offer, 1u);
    EXPECT_EQ(wb.shell.last_payload("tabbar", "downloads-changed").value()["running"], 1);

    for (int bytes : {100, 200, 300, 400})
        update(1, DownloadStage::Running, bytes);
    EXPECT_EQ(sent(), after_offer); // within the interval of the last send: one send waits
    EXPECT_EQ(wb.shell.delayed_count(), 1u);
    wb.shell.run_delayed();
    EXPECT_EQ(sent(), after_offer + 1);
    const Json late = wb.shell.last_payload("tabbar", "downloads-changed").value();
    EXPECT_EQ(late["items"][0]["received"], 400);
    EXPECT_DOUBLE_EQ(late["progress"].get<double>(), 0.4);

    update(1, DownloadStage::Done, 1000);
    EXPECT_EQ(sent(), after_offer + 2);
    EXPECT_EQ(wb.shell.last_payload("tabbar", "downloads-changed").value()["items"][0]["state"], "done");
    ASSERT_EQ(wb.shell.notifications.size(), 1u);
    EXPECT_EQ(wb.shell.notifications[0], std::make_pair(std::string("下载完成"), std::string("a.csv")));
    update(1, DownloadStage::Done, 1000); // told twice, notified once
    EXPECT_EQ(wb.shell.notifications.size(), 1u);
}

TEST_F(DownloadsTest, CancelRetryResumeOpenAndClear) {
    const std::string tab = open_tab();
    ASSERT_TRUE(wb.shell.offer_download(offer(1, "a.csv", tab)));
    ASSERT_TRUE(wb.shell.offer_download(offer(2, "b.csv", tab)));
    ASSERT_TRUE(wb.shell.offer_download(offer(3, "c.csv", "gone-view")));

    // Only a finished file opens.
    EXPECT_EQ(wb.error("downloads_open", {{"id", 1}}), "文件还没下载完");
    EXPECT_EQ(wb.error("downloads_cancel", {{"id", 99}}), "没有这个下载");

    wb.ok("downloads_cancel", {{"id", 1}});
    EXPECT_EQ(wb.shell.cancelled_downloads, std::vector<std::uint64_t>{1});
    EXPECT_EQ(item(1)["state"], "cancelled");
    // Again from its address in the view it came from, as a new download.
    wb.ok("downloads_retry", {{"id", 1}});
    ASSERT_EQ(wb.shell.started_downloads.size(), 1u);
    EXPECT_EQ(wb.shell.started_downloads[0],
              std::make_pair(tab, std::string("https://shop.test/export?id=1")));
    EXPECT_EQ(item(1), nullptr);

    // A failed download the engine can resume goes on; one it cannot is fetched again.
    update(2, DownloadStage::Failed, 500, "网络断开", true);
    EXPECT_EQ(item(2)["error"], "网络断开");
    wb.shell.resumable_downloads.insert(2);
    wb.ok("downloads_retry", {{"id", 2}});
    EXPECT_EQ(wb.shell.resumed_downloads, std::vector<std::uint64_t>{2});
    EXPECT_EQ(item(2)["state"], "running");
    update(3, DownloadStage::Failed, 10, "网站出错", false);
    wb.ok("downloads_retry", {{"id", 3}});
    ASSERT_EQ(wb.shell.started_downloads.size(), 2u);
    EXPECT_EQ(wb.shell.started_downloads[1].first, "main"); // its view is gone
    EXPECT_EQ(wb.error("downloads_retry", {{"id", 2}}), "这个下载不需要重试");

    update(2, DownloadStage::Done, 1000);
    touch("b.csv");
    wb.ok("downloads_open", {{"id", 2}});
    wb.ok("downloads_show", {{"id", 2}});
    ASSERT_EQ(wb.shell.external.size(), 2u);
    EXPECT_EQ(wb.shell.external[0], file_url_of_path(in_folder("b.csv")));
    EXPECT_TRUE(wb.shell.external[0].starts_with("file:///")) << wb.shell.external[0];
    EXPECT_NE(wb.shell.external[0].find("%E4%B8%8B%E8%BD%BD%20folder/b.csv"), std::string::npos);
    EXPECT_EQ(wb.shell.external[1], file_url_of_path(text(folder)));

    // Clearing keeps what still runs and drops a failed one's partial file.
    ASSERT_TRUE(wb.shell.offer_download(offer(4, "d.csv")));
    ASSERT_TRUE(wb.shell.offer_download(offer(5, "e.csv")));
    update(5, DownloadStage::Failed, 10, "网络出错", true);
    wb.shell.cancelled_downloads.clear();
    const Json after = wb.ok("downloads_clear");
    ASSERT_EQ(after["items"].size(), 1u);
    EXPECT_EQ(after["items"][0]["id"], 4);
    EXPECT_EQ(wb.shell.cancelled_downloads, std::vector<std::uint64_t>{5});
}

TEST_F(DownloadsTest, TheSettingAsksWhereToSaveEachFile) {
    touch("报表.csv");
    ASSERT_TRUE(settings_update(Json{{"downloadAsk", true}}).ok());
    wb.shell.dialog_answer = "/elsewhere/mine.csv";
    EXPECT_EQ(wb.shell.offer_download(offer(1, "报表.csv")), "/elsewhere/mine.csv");
    ASSERT_EQ(wb.shell.dialogs.size(), 1u);
    EXPECT_EQ(wb.shell.dialogs[0].kind, FileDialogKind::SaveFile);
    EXPECT_EQ(wb.shell.dialogs[0].default_name, in_folder("报表 (1).csv")); // the free name offered
    EXPECT_EQ(item(1)["name"], "mine.csv");
    // Cancelling the dialog refuses the download.
    wb.shell.dialog_answer.reset();
    EXPECT_EQ(wb.shell.offer_download(offer(2, "报表.csv")), std::nullopt);
    EXPECT_EQ(item(2), nullptr);
}

TEST_F(DownloadsTest, ThePanelOpensUnderTheTabBarsRightEndAndCloses) {
    EXPECT_FALSE(wb.shell.view_exists("downloads"));
    EXPECT_EQ(wb.ok("downloads_panel", {{"open", nullptr}})["open"], true);
    const FakeView& panel = wb.view("downloads");
    EXPECT_EQ(panel.url, own_page_url("#/downloads"));
    EXPECT_EQ(panel.bounds.y, tab_bar_height);
    EXPECT_NEAR(panel.bounds.x + panel.bounds.w, 1280 - 8, 0.5);
    EXPECT_TRUE(panel.raised);
    EXPECT_EQ(wb.shell.focused_view, "downloads");
    // The list page may use the commands; an outside page in a tab may not.
    wb.ok("downloads_state", {}, "downloads");
    const std::string tab = open_tab();
    EXPECT_FALSE(wb.call("downloads_cancel", {{"id", 1}}, tab).ok);

    // Esc or a click elsewhere closes it; the click on the button that did so does not reopen it.
    wb.ok("downloads_panel", {{"open", false}}, "downloads");
    EXPECT_LT(wb.view("downloads").bounds.x, 0);
    EXPECT_EQ(wb.ok("downloads_panel", {{"open", nullptr}})["open"], false);
    EXPECT_LT(wb.view("downloads").bounds.x, 0);
}

} // namespace
} // namespace qb::test
