// The addresses per-client limits count under, and the blocks an operator names as trusted proxies.

#include "server/ClientAddress.h"

#include <gtest/gtest.h>

namespace
{
using quizserver::AddressRange;
using quizserver::ClientAddress;

struct KeyCase
{
    const char* address;
    const char* key; // "" for text that is no address
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.address;
}
class LimitKeys : public testing::TestWithParam<KeyCase>
{
};
TEST_P(LimitKeys, AreTheWholeIpv4AddressOrTheIpv6Slash64)
{
    const std::optional<ClientAddress> parsed = ClientAddress::parse(GetParam().address);
    if (*GetParam().key == '\0')
    {
        EXPECT_FALSE(parsed);
        EXPECT_EQ(quizserver::clientKey(GetParam().address), GetParam().address);
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->key(), GetParam().key);
    EXPECT_EQ(quizserver::clientKey(GetParam().address), GetParam().key);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(ClientAddress, LimitKeys, testing::Values(
    KeyCase{"203.0.113.9", "203.0.113.9"},
    KeyCase{"::ffff:203.0.113.9", "203.0.113.9"},               // a dual-stack socket's IPv4 client
    KeyCase{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
    KeyCase{"2001:DB8:1:2::ffff", "2001:db8:1:2::/64"},          // another address of the same /64
    KeyCase{"2001:db8:1:3::1", "2001:db8:1:3::/64"},             // the next /64 is another client
    KeyCase{"::1", "::/64"},
    KeyCase{"", ""},
    KeyCase{"localhost", ""},
    KeyCase{"203.0.113.9:80", ""},
    KeyCase{"203.0.113.09", ""},                                 // a leading zero reads as octal elsewhere
    KeyCase{"fe80::1%eth0", ""},
    KeyCase{" 203.0.113.9", ""}));
// clang-format on

TEST(ClientAddress, LoopbackIsAll127AndTheIpv6One)
{
    for (const char* text : {"127.0.0.1", "127.9.9.9", "::ffff:127.0.0.2", "::1"})
        EXPECT_TRUE(ClientAddress::parse(text)->isLoopback()) << text;
    for (const char* text : {"128.0.0.1", "::2", "10.0.0.1"})
        EXPECT_FALSE(ClientAddress::parse(text)->isLoopback()) << text;
}

struct RangeCase
{
    const char* range;
    const char* address;
    bool contains;
};
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.range << " " << c.address;
}
class Ranges : public testing::TestWithParam<RangeCase>
{
};
TEST_P(Ranges, HoldTheirAddressesOnly)
{
    const std::optional<AddressRange> range = AddressRange::parse(GetParam().range);
    ASSERT_TRUE(range) << GetParam().range;
    EXPECT_EQ(range->contains(*ClientAddress::parse(GetParam().address)), GetParam().contains);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(AddressRange, Ranges, testing::Values(
    RangeCase{"127.0.0.1", "127.0.0.1", true},
    RangeCase{"127.0.0.1", "127.0.0.2", false},                  // no prefix: one address
    RangeCase{"10.0.0.0/8", "10.255.1.2", true},
    RangeCase{"10.0.0.0/8", "11.0.0.0", false},
    RangeCase{"10.0.0.0/8", "::ffff:10.1.1.1", true},            // the mapped form is the same client
    RangeCase{"192.168.4.0/22", "192.168.7.255", true},          // a prefix inside a byte
    RangeCase{"192.168.4.0/22", "192.168.8.0", false},
    RangeCase{"0.0.0.0/0", "8.8.8.8", true},
    RangeCase{"0.0.0.0/0", "2001:db8::1", false},                // all of IPv4 is not IPv6
    RangeCase{"2001:db8::/32", "2001:db8:ffff::1", true},
    RangeCase{"2001:db8::/32", "2001:db9::1", false},
    RangeCase{"::1", "127.0.0.1", false}));
// clang-format on

TEST(AddressRange, RefusesWhatAnOperatorDidNotMean)
{
    for (const char* text : {"",
                             "10.0.0.0/",
                             "10.0.0.0/33",
                             "2001:db8::/129",
                             "10.0.0.1/8",
                             "10.0.0.0/08",
                             "10.0.0.0/-1",
                             "10.0.0.0/8/8",
                             "host.example/8",
                             "10.0.0.0/ 8"})
        EXPECT_FALSE(AddressRange::parse(text)) << text;
    EXPECT_EQ(AddressRange::parse("10.0.0.0/8")->text(), "10.0.0.0/8");
    EXPECT_EQ(AddressRange::parse("2001:db8::/32")->text(), "2001:db8::/32");
    EXPECT_EQ(AddressRange::parse("127.0.0.1")->text(), "127.0.0.1/32");
}
} // namespace
