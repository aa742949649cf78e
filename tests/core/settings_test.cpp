/*
 * Checks how two settings are read from a JSON document that may hold anything: the theme and the
 * developer tools switch. A missing key, a wrong type or a document that is not an object gives
 * the system theme and leaves the tools off.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using qb::Json;

TEST(Settings, OnlyExactLightAndDarkLeaveTheSystemTheme) {
    const std::pair<const char*, qb::ThemeChoice> cases[] = {
        {R"({"theme": "light"})", qb::ThemeChoice::Light},
        {R"({"theme": "dark"})", qb::ThemeChoice::Dark},
        {R"({"theme": "system"})", qb::ThemeChoice::System},
        {R"({"theme": "Dark"})", qb::ThemeChoice::System},
        {R"({"theme": 1})", qb::ThemeChoice::System},
        {R"({})", qb::ThemeChoice::System},
        {R"(["dark"])", qb::ThemeChoice::System},
    };
    for (const auto& [settings, theme] : cases)
        EXPECT_EQ(qb::theme_choice(Json::parse(settings)), theme) << settings;
}

TEST(Settings, DeveloperToolsOnlyWhenTurnedOnAsABoolean) {
    EXPECT_FALSE(qb::developer_tools_on(qb::settings_defaults()));
    EXPECT_TRUE(qb::developer_tools_on(Json{{"devTools", true}}));
    // The text "true" and the number 1 do not count, so only a real JSON true turns the tools on.
    for (const Json& off : {Json{{"devTools", "true"}}, Json{{"devTools", 1}}, Json{{"devTools", false}}, Json::array()})
        EXPECT_FALSE(qb::developer_tools_on(off)) << off.dump();
}

} // namespace
