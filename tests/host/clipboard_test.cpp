// The clipboard watch on its own thread against the fake shell: what reaches which page, the
// setting read on every look, and stopping while the window thread does not answer.

#include "clipboard/clipboard.h"
#include "host_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::TempHome;
using test::Workbench;

class ClipboardWatchTest : public ::testing::Test {
  protected:
    // Plays the window thread (runs what the watch posts to it) until `done` holds.
    template <class F> bool until(F done, std::chrono::seconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            wb.shell.drain();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // Waits for `n` more finished looks at the clipboard.
    bool looks(std::uint64_t n) {
        const std::uint64_t from = wb.app.clipboard.cycles;
        return until([&] { return wb.app.clipboard.cycles >= from + n; });
    }
    std::vector<SentEvent> sent() { return wb.shell.events_named("clipboard-links"); }

    TempHome home;
    Workbench wb;
};

TEST_F(ClipboardWatchTest, LinksOfANewTextGoToTheMainViewOnly) {
    wb.app.site.origin.set("https://shop.example");
    wb.shell.clipboard =
        "看看 https://a.example/x)。 https://shop.example/admin https://shop.example.evil.net/";
    clipboard_watch_start(wb.app, 5ms);

    ASSERT_TRUE(until([&] { return !sent().empty(); }));
    ASSERT_TRUE(looks(3));
    const auto events = sent();
    ASSERT_EQ(events.size(), 1u) << "the same text is sent once";
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(Json::parse(events[0].payload),
              Json::parse(R"(["https://a.example/x","https://shop.example.evil.net/"])"));

    // Another text, then the first again: both are new to the watch.
    wb.shell.clipboard = "https://b.example";
    ASSERT_TRUE(until([&] { return sent().size() == 2; }));
    wb.shell.clipboard =
        "看看 https://a.example/x)。 https://shop.example/admin https://shop.example.evil.net/";
    ASSERT_TRUE(until([&] { return sent().size() == 3; }));
    for (const auto& e : sent())
        EXPECT_EQ(e.label, "main");

    // No text, or only the site's own links: nothing.
    wb.shell.clipboard.reset();
    ASSERT_TRUE(looks(2));
    wb.shell.clipboard = "https://shop.example/admin/goods";
    ASSERT_TRUE(looks(2));
    EXPECT_EQ(sent().size(), 3u);
}

TEST_F(ClipboardWatchTest, TheSettingIsReadOnEveryLook) {
    ASSERT_TRUE(wb.ok("bridge_settings", {{"patch", {{"clipboardWatch", false}}}}).is_object());
    wb.shell.clipboard = "https://a.example";
    clipboard_watch_start(wb.app, 5ms);
    ASSERT_TRUE(looks(3));
    EXPECT_EQ(wb.shell.clipboard_reads, 0) << "switched off, the clipboard is not read";
    EXPECT_TRUE(sent().empty());

    // A text copied meanwhile is handled at the next look after switching back on.
    wb.ok("bridge_settings", {{"patch", {{"clipboardWatch", true}}}});
    ASSERT_TRUE(until([&] { return !sent().empty(); }));
    EXPECT_EQ(Json::parse(sent()[0].payload), Json::parse(R"(["https://a.example"])"));
}

TEST_F(ClipboardWatchTest, StopsWhileTheWindowThreadDoesNotAnswer) {
    wb.shell.clipboard = "https://a.example";
    clipboard_watch_start(wb.app, 1ms);
    // The read is posted to the window thread, which never runs it here (as at the end of
    // the program, when the window thread waits for the watch to end).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wb.shell.queued_count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(wb.shell.queued_count(), 1u);

    auto stopped = std::async(std::launch::async, [&] { clipboard_watch_stop(wb.app); });
    if (stopped.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the watch did not stop";
        std::_Exit(1);
    }
    EXPECT_FALSE(wb.app.clipboard.watch.joinable());
    wb.shell.drain(); // the late read finds no one waiting, and nothing is sent
    EXPECT_TRUE(sent().empty());
}

} // namespace
} // namespace qb
