#include "minisign_format.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(Base64, StrictStandardFormOnly) {
    const std::optional<std::string> none;
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"+/8=", "\xfb\xff"},
        // Bits left over by the padding must be zero: "YR==" and "YWJ=" would read as "a", "ab".
        {"YR==", none},
        {"YWJ=", none},
        {"YQ", none},      // no padding
        {"YQ=", none},     // short padding
        {"Y===", none},    // padding where a digit must be
        {"YQ==YQ==", none}, // padding inside
        {"-_8=", none},    // the URL alphabet
        {"YW Jj", none},
    };
    for (const auto& [text, want] : cases) {
        const auto got = base64_decode(text);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(got->begin(), got->end())) : none, want) << text;
        if (want) EXPECT_EQ(base64_encode(*want), text);
    }
}

TEST(MinisignKeyId, PrintedAsMinisignPrintsIt) {
    // Stored little-endian; printed as a number, without leading zeros.
    EXPECT_EQ(minisign_key_id_text({0xAF, 0x50, 0x38, 0xEC, 0xB2, 0xAF, 0xE9, 0x0A}), "AE9AFB2EC3850AF");
    EXPECT_EQ(minisign_key_id_text({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}), "EFCDAB8967452301");
    EXPECT_EQ(minisign_key_id_text({}), "0");
}

} // namespace
} // namespace qb
