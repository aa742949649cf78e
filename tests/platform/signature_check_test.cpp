// Signatures made by the minisign program itself, read by the file-format code and checked
// with libsodium: both signature forms, the trusted comment, the key id, two trusted keys.

#include "minisign_format.h"
#include "signature_check.h"
#include "result_text.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using namespace qb::test;

MinisignPublicKey key_of(const std::string& text) {
    auto key = parse_minisign_public_key(text);
    EXPECT_TRUE(key) << text;
    return key ? *key : MinisignPublicKey{};
}

Result<MinisignSignature> signature_of(const std::string& text) {
    return parse_minisign_signature(text);
}

// The same check over `bytes` handed over in uneven pieces, as a download arrives.
std::string check_in_pieces(std::string_view bytes, const MinisignSignature& signature,
                            const std::vector<MinisignPublicKey>& keys) {
    auto check = MinisignCheck::start(signature, keys);
    if (!check) return check.failure().text;
    MinisignCheck& pieces = *check;
    for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 3 % 65521 + 1)
        pieces.add(bytes.substr(at, size));
    return outcome(pieces.finish(bytes));
}

// The check's answer for `bytes` and the signature file's text; "ok" when good. Checked whole
// and in pieces, which must agree.
std::string verdict(std::string_view bytes, const std::string& signature_text,
                    const std::vector<MinisignPublicKey>& keys) {
    auto sig = signature_of(signature_text);
    if (!sig) return "format: " + sig.failure().text;
    const std::string checked = outcome(check_minisign(bytes, *sig, keys));
    EXPECT_EQ(check_in_pieces(bytes, *sig, keys), checked);
    return checked;
}

struct Signed : ::testing::Test {
    TempFolder temp;
    MinisignKeys current{temp.path, "current"};
    MinisignKeys next{temp.path, "next"};
    MinisignKeys stranger{temp.path, "stranger"};
    fs::path file = temp.path / "package.tar.gz";
    std::string bytes;

    void SetUp() override {
        bytes = std::string(300'000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
        write_bytes(file, bytes);
    }
};

TEST_F(Signed, BothFormsFromEitherTrustedKeyAreAccepted) {
    const std::vector<MinisignPublicKey> trusted = {key_of(current.public_text), key_of(next.public_text)};
    for (bool legacy : {false, true}) {
        const std::string by_current = current.sign(file, "timestamp:1\tversion:2.3.0", legacy);
        EXPECT_EQ(signature_of(by_current).value().prehashed, !legacy);
        EXPECT_EQ(verdict(bytes, by_current, trusted), "ok") << "legacy " << legacy;
        // Signed with the next key: programs that trust both install it.
        EXPECT_EQ(verdict(bytes, next.sign(file, "version:2.3.0", legacy), trusted), "ok") << "legacy " << legacy;
        // The manifest carries the signature file as Base64 of its text.
        EXPECT_EQ(verdict(bytes, base64_encode(by_current), trusted), "ok");
    }
    EXPECT_EQ(signature_of(current.sign(file, "timestamp:1\tversion:2.3.0")).value()
                  .trusted_comment,
              "timestamp:1\tversion:2.3.0");
}

TEST_F(Signed, AnythingChangedOrUntrustedIsRefused) {
    const std::vector<MinisignPublicKey> trusted = {key_of(current.public_text)};
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string good = current.sign(file, "version:2.3.0", legacy);

        std::string flipped_package = bytes;
        flipped_package[150'000] ^= 0x01;
        EXPECT_EQ(verdict(flipped_package, good, trusted), "更新包的签名不对");
        EXPECT_EQ(verdict(bytes.substr(0, bytes.size() - 1), good, trusted), "更新包的签名不对"); // truncated

        // Pieces that do not add up to the whole (a source that kept its pieces to itself, or
        // handed over only some): the whole is what is checked.
        auto check = std::move(MinisignCheck::start(signature_of(good).value(), trusted).value());
        check.add(std::string_view(bytes).substr(0, 1000));
        EXPECT_EQ(outcome(check.finish(bytes)), "ok");
        // Pieces that do add up are what the prehashed form checks: a piece changed on the way
        // is caught even if the bytes kept are good.
        auto arrived = std::move(MinisignCheck::start(signature_of(good).value(), trusted).value());
        arrived.add(flipped_package);
        EXPECT_EQ(outcome(arrived.finish(bytes)), legacy ? "ok" : "更新包的签名不对");

        // A flipped bit inside the signature (line 2, past algorithm and key id).
        auto sig = signature_of(good).value();
        sig.signature[10] ^= 0x01;
        EXPECT_EQ(outcome(check_minisign(bytes, sig, trusted)), "更新包的签名不对");

        // The trusted comment changed by hand: the file's signature holds, its own does not.
        std::string comment_changed = good;
        comment_changed.replace(comment_changed.find("version:2.3.0"), 13, "version:2.4.0");
        EXPECT_EQ(verdict(bytes, comment_changed, trusted), "更新包签名的可信说明不对");
        auto global_flipped = signature_of(good).value();
        global_flipped.global_signature[0] ^= 0x80;
        EXPECT_EQ(outcome(check_minisign(bytes, global_flipped, trusted)), "更新包签名的可信说明不对");

        // Signed by a key the program does not trust.
        const std::string foreign = stranger.sign(file, "version:2.3.0", legacy);
        const std::string foreign_verdict = verdict(bytes, foreign, trusted);
        EXPECT_TRUE(foreign_verdict.starts_with("更新包的签名密钥不受信任")) << foreign_verdict;

        // The stranger's signature relabelled with the trusted key's id: the id matches, the
        // signature does not.
        auto relabelled = signature_of(foreign).value();
        relabelled.key_id = trusted[0].key_id;
        EXPECT_EQ(outcome(check_minisign(bytes, relabelled, trusted)), "更新包的签名不对");
    }
    // No keys at all trusts nothing.
    EXPECT_TRUE(verdict(bytes, current.sign(file, "x"), {}).starts_with("更新包的签名密钥不受信任"));
}

TEST_F(Signed, KeyIdIsTheOneMinisignPrints) {
    const auto key = key_of(current.public_text);
    const std::string first_line = current.public_text.substr(0, current.public_text.find('\n'));
    EXPECT_EQ(first_line, "untrusted comment: minisign public key " + minisign_key_id_text(key.key_id));
}

TEST_F(Signed, BrokenFilesAreFormatErrors) {
    const std::string good = current.sign(file, "version:2.3.0");
    const std::string public_line = current.public_text.substr(current.public_text.find('\n') + 1);
    // The three ways a key is written all read as the same key.
    for (const std::string& form : {current.public_text, public_line, base64_encode(current.public_text)})
        EXPECT_EQ(key_of(form).key, key_of(current.public_text).key) << form;

    const std::string signature_errors[] = {
        good.substr(0, good.size() / 2),             // truncated file
        good.substr(0, good.find("trusted comment")), // without its trusted comment
        "",
        "untrusted comment: x\nnot base64\ntrusted comment: y\nAAAA\n",
        base64_encode(good.substr(0, 60)),
    };
    for (const std::string& text : signature_errors)
        EXPECT_FALSE(signature_of(text)) << text;
    for (const std::string& text : {public_line.substr(0, 40), std::string("untrusted comment: only"), std::string("@@")})
        EXPECT_FALSE(parse_minisign_public_key(text)) << text;
}

} // namespace
} // namespace qb
