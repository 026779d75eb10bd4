/*
 * Checks which strings validPublicUrl accepts as a full http or https address; its second argument
 * decides whether a path may follow the host.
 */
#include "server/pages/Pages.h"

#include <gtest/gtest.h>

namespace
{
TEST(PublicUrls, AreWholeWebAddressesOfTheirOwnShape)
{
    using quizserver::pages::validPublicUrl;
    EXPECT_TRUE(validPublicUrl("https://quiz.example.org", false));
    EXPECT_TRUE(validPublicUrl("http://127.0.0.1:8642/", false));
    EXPECT_TRUE(validPublicUrl("http://[::1]:8642", false));
    EXPECT_FALSE(validPublicUrl("https://quiz.example.org/quiz", false)) << "the pages link from the root";
    EXPECT_TRUE(validPublicUrl("https://cdn.example.org/icon.png", true));
    for (const char* bad : {"quiz.example.org",
                            "javascript:alert(1)",
                            "https://",
                            "https://a\"b",
                            "https://a b",
                            "https://user@host",
                            "https://host/#x"})
        EXPECT_FALSE(validPublicUrl(bad, true)) << bad;
}

} // namespace
