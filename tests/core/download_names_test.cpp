/*
 * Checks how a suggested download name becomes a file name that can be written to one folder. The
 * name is first cleaned and shortened, and a number is then put into it when the wanted name is
 * taken. The search for a free name asks a callback, so these tests need no real folder.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string given;
    std::string expected;
};

// Only the part after the last slash or backslash counts, so "dir/" leaves nothing and takes the
// fallback name. Refused characters turn into "_", while control and direction characters vanish.
// Broken UTF-8 gives one "_" per byte, so the two bytes of the cut sequence become "__".
TEST(SafeDownloadName, MakesOneHarmlessFileName) {
    const std::vector<Case> cases = {
        {"报表.xlsx", "报表.xlsx"},
        {"orders 2024.csv", "orders 2024.csv"},
        // never a path, never outside the folder
        {"../../.bashrc", "bashrc"},
        {"..\\..\\Windows\\system.ini", "system.ini"},
        {"/etc/passwd", "passwd"},
        {"..", "下载"},
        {"dir/", "下载"},
        {".hidden", "hidden"},
        {" . .env ", "env"},
        {"report.csv...", "report.csv"},
        // characters Windows refuses, control and direction characters
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"line\nbreak\t.txt", "linebreak.txt"},
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoicefdp.exe"}, // U+202E would show "exe.pdf"
        {"bad\xff\xfe.bin", "bad__.bin"},
        {"\xe6\x8a", "__"}, // a cut UTF-8 sequence
        // device names, also with an extension or another case
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1.csv", "_com1.csv"},
        {"LPT9", "_LPT9"},
        {"console.txt", "console.txt"},
        {"COM10.txt", "COM10.txt"},
        // empty
        {"", "下载"},
        {"\x01\x02", "下载"},
        {"   ", "下载"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb::safe_download_name(c.given), c.expected) << c.given;
}

TEST(SafeDownloadName, LongNamesAreCutAtACharacterKeepingTheExtension) {
    std::string chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "报"; // 300 bytes
    const std::string cut = qb::safe_download_name(chinese + ".xlsx");
    EXPECT_LE(cut.size(), qb::max_download_name_bytes);
    EXPECT_TRUE(cut.ends_with("报.xlsx")) << cut; // whole characters only
    // The 5 is the byte length of ".xlsx"; what remains must divide by 3, the UTF-8 length of 报.
    EXPECT_EQ((cut.size() - 5) % 3, 0u);

    const std::string plain = qb::safe_download_name(std::string(400, 'a'));
    EXPECT_EQ(plain, std::string(qb::max_download_name_bytes, 'a'));
}

TEST(NumberedDownloadName, NumberGoesBeforeTheExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"报表.xlsx", "报表 (2).xlsx"},
        {"README", "README (2)"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {"a.sentence that is not an extension", "a.sentence that is not an extension (2)"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(qb::numbered_download_name(name, 2), expected) << name;
    // Number 0 means the name as given, without a suffix.
    EXPECT_EQ(qb::numbered_download_name("报表.xlsx", 0), "报表.xlsx");
}

TEST(FreeDownloadName, SkipsEveryTakenName) {
    // The gap at 2 shows that the first free number is taken, not the one after the highest.
    std::set<std::string> taken = {"报表.xlsx", "报表 (1).xlsx", "报表 (3).xlsx"};
    auto is_taken = [&](const std::string& n) { return taken.contains(n); };
    EXPECT_EQ(qb::free_download_name("报表.xlsx", is_taken), "报表 (2).xlsx");
    EXPECT_EQ(qb::free_download_name("其他.csv", is_taken), "其他.csv");
    // The search is bounded: when no name is free it ends with an empty string, which callers must
    // expect.
    EXPECT_EQ(qb::free_download_name("x", [](const std::string&) { return true; }), "");
}

} // namespace
