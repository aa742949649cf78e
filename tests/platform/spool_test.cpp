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
        Spool empty = std::get<Spool>(Spool::create());
        EXPECT_EQ(std::get<std::string_view>(empty.bytes()), "");
        Spool spool = std::get<Spool>(Spool::create());
        Spool moved = std::move(spool); // as the update hands it on
        for (int i = 0; i < 200; ++i) {
            const std::string piece(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
            ASSERT_EQ(moved.append(piece), std::nullopt);
            expected += piece;
        }
        EXPECT_EQ(moved.size(), expected.size());
        EXPECT_TRUE(names_in(temp.path).empty()) << "the spool has no name in the folder";
        const auto bytes = moved.bytes();
        ASSERT_TRUE(std::holds_alternative<std::string_view>(bytes)) << std::get<std::string>(bytes);
        EXPECT_TRUE(std::get<std::string_view>(bytes) == expected);
        EXPECT_TRUE(moved.append("more").has_value()) << "nothing is added once it was read";
        EXPECT_TRUE(std::get<std::string_view>(moved.bytes()) == expected);
    }
    EXPECT_TRUE(names_in(temp.path).empty());
}

TEST(Spool, AMissingTemporaryFolderIsAnError) {
    TempFolder temp;
    ScopedEnv tmpdir("TMPDIR", (temp.path / "missing").string());
    auto created = Spool::create();
    ASSERT_TRUE(std::holds_alternative<std::string>(created));
    EXPECT_FALSE(std::get<std::string>(created).empty());
}

} // namespace
} // namespace qb
