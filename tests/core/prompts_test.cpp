/*
 * Checks the sentences shown for permission questions and certificate problems, and how permission
 * answers are kept in a JSON object keyed by origin and then by feature. Answers go in and come
 * out as booleans, but lie in the document as words such as "allow". The storage test carries one
 * document through reading, storing and revoking, so each step there relies on the ones before it.
 */
#include "prompts.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(PromptsTest, TheQuestionNamesTheSiteWithoutItsScheme) {
    EXPECT_EQ(permission_question("https://a.test", PermissionFeature::Microphone), "a.test 想使用麦克风");
    EXPECT_EQ(permission_question("https://a.test:8443", PermissionFeature::ScreenShare),
              "a.test:8443 想共享你的屏幕");
    EXPECT_EQ(permission_question("http://[::1]:81", PermissionFeature::Notifications),
              "[::1]:81 想发送通知");
    // A feature whose key does not read back to itself would lose its stored answers, so the whole
    // list is tried.
    for (PermissionFeature feature : all_permission_features)
        EXPECT_EQ(permission_from_key(permission_key(feature)), feature) << permission_key(feature);
    // Keys match by exact case.
    EXPECT_EQ(permission_from_key("Microphone"), std::nullopt);
}

TEST(PromptsTest, StoredAnswersReadOnlyWhatWasWrittenAndRevokingCleansUp) {
    // Three wrong shapes: an unknown word, a boolean where a word belongs, and a number where an
    // origin's answers belong. Each must read as no answer, not as a refusal.
    Json stored =
        Json::parse(R"({"https://a.test": {"camera": "maybe", "microphone": true}, "https://b.test": 3})");
    EXPECT_EQ(stored_permission(stored, "https://a.test", PermissionFeature::Camera), std::nullopt);
    EXPECT_EQ(stored_permission(stored, "https://a.test", PermissionFeature::Microphone), std::nullopt);
    EXPECT_EQ(stored_permission(stored, "https://b.test", PermissionFeature::Camera), std::nullopt);
    EXPECT_EQ(stored_permission(Json::array(), "https://a.test", PermissionFeature::Camera), std::nullopt);

    // Storing has to replace the number 3 under this origin with an object before the answer can
    // go in.
    store_permission(stored, "https://b.test", PermissionFeature::Camera, false);
    store_permission(stored, "https://a.test", PermissionFeature::Microphone, true);
    EXPECT_EQ(stored_permission(stored, "https://b.test", PermissionFeature::Camera), false);
    EXPECT_EQ(stored_permission(stored, "https://a.test", PermissionFeature::Microphone), true);
    // The camera entry held "maybe", which is no answer, so the microphone stands alone in the
    // list.
    EXPECT_EQ(stored_permissions_of(stored, "https://a.test"),
              (std::vector<StoredPermission>{{PermissionFeature::Microphone, true}}));

    EXPECT_TRUE(revoke_permission(stored, "https://b.test", PermissionFeature::Camera));
    EXPECT_FALSE(stored.contains("https://b.test")) << "an origin with no answer left goes";
    // The result tells whether there was an answer to remove, so a second revoke gives false.
    EXPECT_FALSE(revoke_permission(stored, "https://b.test", PermissionFeature::Camera));
    // A document that is not an object at all is replaced whole by the first answer stored.
    Json junk = "text";
    store_permission(junk, "https://a.test", PermissionFeature::Geolocation, true);
    EXPECT_EQ(junk, Json::parse(R"({"https://a.test": {"geolocation": "allow"}})"));
}

TEST(PromptsTest, CertificateProblemsInThePersonsWords) {
    EXPECT_EQ(certificate_problem_text(-202, "x"), "这个网站的证书不是受信任的机构签发的");
    EXPECT_EQ(certificate_problem_text(-201, "x"), "证书已经过期");
    EXPECT_EQ(certificate_problem_text(-200, "x"), "证书上的名字和网址不符");
    // This code has no sentence of its own here, so the text passed in is shown; when that text is
    // empty too, a general sentence takes its place.
    EXPECT_EQ(certificate_problem_text(-206, "The certificate was revoked."), "The certificate was revoked.");
    EXPECT_EQ(certificate_problem_text(-207, ""), "这个网站的证书有问题");
}

} // namespace
} // namespace qb
