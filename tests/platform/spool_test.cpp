// The download spool on the real file system: what goes in comes back whole, no file of it can
// be seen in the temporary folder at any time, and a temporary folder that is missing is an error.

#include "scoped_env.h"
#include "spool.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using namespace qb::test;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(Spool, KeepsThePiecesInOrderInAFileNobodySees) {
    TempFolder temp;
    ScopedEnv tmpdir("TMPDIR", temp.path.string());
    std::string expected;
    {
        Spool empty = std::move(Spool::create().value());
        EXPECT_EQ(empty.bytes().value(), "");
        Spool spool = std::move(Spool::create().value());
        Spool moved = std::move(spool); // as the update hands it on
        for (int i = 0; i < 200; ++i) {
            const std::string piece(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
            ASSERT_TRUE(moved.append(piece).ok());
            expected += piece;
        }
        EXPECT_EQ(moved.size(), expected.size());
        EXPECT_TRUE(names_in(temp.path).empty()) << "the spool has no name in the folder";
        const auto bytes = moved.bytes();
        ASSERT_TRUE(bytes) << bytes.failure().detail;
        EXPECT_TRUE(*bytes == expected);
        EXPECT_FALSE(moved.append("more").ok()) << "nothing is added once it was read";
        EXPECT_TRUE(moved.bytes().value() == expected);
    }
    EXPECT_TRUE(names_in(temp.path).empty());
}

TEST(Spool, AMissingTemporaryFolderIsAnError) {
    TempFolder temp;
    ScopedEnv tmpdir("TMPDIR", (temp.path / "missing").string());
    auto created = Spool::create();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.failure().text, cannot_create_text);
    EXPECT_FALSE(created.failure().detail.empty()) << "what the system said, for the log";
}

} // namespace
} // namespace qb
