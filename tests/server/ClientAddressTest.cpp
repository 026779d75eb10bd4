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
// Addresses that differ only in their last 64 bits share a key, so moving about inside one /64
// does not earn a fresh limit. A change in the fourth group does give another key, and the case of
// the hex digits makes no difference.
TEST_P(LimitKeys, AreTheWholeIpv4AddressOrTheIpv6Slash64)
{
    const std::optional<ClientAddress> parsed = ClientAddress::parse(GetParam().address);
    if (*GetParam().key == '\0')
    {
        EXPECT_FALSE(parsed);
        // Text that does not parse serves as its own key, so "localhost" is counted under
        // "localhost" rather than refused.
        EXPECT_EQ(quizserver::clientKey(GetParam().address), GetParam().address);
        return;
    }
    // Must stop the test on failure, since `parsed` is dereferenced next.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->key(), GetParam().key);
    // The shortcut from text to key must agree with parsing first and asking for the key.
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
    // The result of parse() is used unchecked here and below, so each text in these lists has to
    // be a valid address.
    for (const char* text : {"127.0.0.1", "127.9.9.9", "::ffff:127.0.0.2", "::1"})
        EXPECT_TRUE(ClientAddress::parse(text)->isLoopback()) << text;
    // Two of these lie just past a loopback range; the third is a private address, which is not
    // loopback either.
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
    // A /22 fixes two whole bytes and six bits of the third, so a range starting at 4 in the third
    // byte runs to 7: the row ending in 7.255 is inside and the one ending in 8.0 is outside. The
    // row's address is dereferenced unchecked and must parse.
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
    // 33 and 129 are one more than the 32 and 128 bits an address has. An address with bits set
    // beyond its prefix is refused rather than rounded down to the start of the block, and so are
    // a sign, a space, a leading zero or a second slash in the prefix.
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
    // A lone IPv4 address comes back with the prefix it stands for.
    EXPECT_EQ(AddressRange::parse("127.0.0.1")->text(), "127.0.0.1/32");
}
} // namespace

#include "server/ProxyProtocol.h"

namespace
{
using quizserver::ProxyHeader;
using quizserver::ProxyHeaderRead;

// The length is given because the fifth byte is NUL; built from the bare literal, the string would
// end after four bytes.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: `command` 0x20 LOCAL or 0x21 PROXY, `family` 0x11 TCP over IPv4, 0x21 over
// IPv6, then the address block as given.
std::string header(unsigned char command, unsigned char family, const std::string& block)
{
    std::string h = kSignature;
    h += static_cast<char>(command);
    h += static_cast<char>(family);
    // The block's size goes in two bytes, high byte first, and does not count the 16 bytes before
    // the block. A 12-byte block gives 0 and 12, the 2012-byte one of the last row 7 and 220.
    // Sizes above 65535 would not fit.
    h += static_cast<char>(block.size() >> 8);
    h += static_cast<char>(block.size() & 0xff);
    return h + block;
}
// Two addresses of 4 bytes and two ports of 2 make 12, the source before the destination in each
// pair. The length is explicit because of the NUL bytes inside.
const std::string kIpv4Block("\xcb\x00\x71\x07"
                             "\x7f\x00\x00\x01"
                             "\x1f\x90"
                             "\x21\x92",
                             12); // 203.0.113.7:8080
// 16 + 16 + 2 + 2 = 36 bytes. The runs of zeros are built as strings of a given length, since a
// literal appended with + stops at its first NUL.
const std::string kIpv6Block = std::string("\x20\x01\x0d\xb8\x00\x01\x00\x02", 8) + std::string(7, '\0') +
                               "\x05" + std::string(15, '\0') + "\x01" + "\x01\xbb" + "\x21\x92";

struct HeaderCase
{
    const char* what;
    // The header alone; the test itself adds a request behind the complete ones.
    std::string bytes;
    ProxyHeaderRead expected;
    const char* source; // "" for none
    int port;
};
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.what;
}
class ProxyHeaders : public testing::TestWithParam<HeaderCase>
{
};
TEST_P(ProxyHeaders, NameTheClientOrAreRefused)
{
    ProxyHeader read;
    const std::string bytes = GetParam().bytes + "GET / HTTP/1.1\r\n\r\n";
    // Only a complete header gets the request behind it, to show that reading stops where the
    // header ends. Behind a partial one it would pass for the missing part: the row cut at 20 of
    // 28 bytes lacks 8, and the request has 18.
    const bool whole = GetParam().expected == ProxyHeaderRead::Complete;
    EXPECT_EQ(quizserver::readProxyHeader(whole ? bytes : GetParam().bytes, read), GetParam().expected);
    if (!whole)
        return;
    // The 16 fixed bytes plus the block: 28 for IPv4, 52 for IPv6, and 32 with the 4 extra bytes
    // after the addresses. The request must start exactly there.
    EXPECT_EQ(read.length, GetParam().bytes.size());
    // LOCAL and the unknown family are complete headers that name no client, so an absent source
    // is compared as empty text and its port as 0.
    EXPECT_EQ(read.source ? read.source->text() : "", GetParam().source);
    EXPECT_EQ(read.sourcePort, GetParam().port);
}
// clang-format off
INSTANTIATE_TEST_SUITE_P(ProxyProtocol, ProxyHeaders, testing::Values(
    HeaderCase{"a TCP client over IPv4", header(0x21, 0x11, kIpv4Block), ProxyHeaderRead::Complete, "203.0.113.7", 8080},
    HeaderCase{"a TCP client over IPv6", header(0x21, 0x21, kIpv6Block), ProxyHeaderRead::Complete, "2001:db8:1:2::5", 443},
    HeaderCase{"TLVs after the addresses", header(0x21, 0x11, kIpv4Block + std::string("\x04\x00\x01" "x", 4)), ProxyHeaderRead::Complete, "203.0.113.7", 8080},
    HeaderCase{"a health check (LOCAL)", header(0x20, 0x00, ""), ProxyHeaderRead::Complete, "", 0},
    HeaderCase{"an unknown family", header(0x21, 0x00, ""), ProxyHeaderRead::Complete, "", 0},
    HeaderCase{"the signature under way", kSignature.substr(0, 5), ProxyHeaderRead::Incomplete, "", 0},
    HeaderCase{"the address block under way", header(0x21, 0x11, kIpv4Block).substr(0, 20), ProxyHeaderRead::Incomplete, "", 0},
    HeaderCase{"version 1's text", "PROXY TCP4 203.0.113.7 127.0.0.1 8080 8642\r\n", ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"a plain request", "GET / HTTP/1.1\r\n", ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"version 3", header(0x31, 0x11, kIpv4Block), ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"an unknown command", header(0x22, 0x11, kIpv4Block), ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"an IPv4 block too short", header(0x21, 0x11, kIpv4Block.substr(0, 8)), ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"an IPv6 block too short", header(0x21, 0x21, kIpv4Block), ProxyHeaderRead::Invalid, "", 0},
    HeaderCase{"a header longer than the cap", header(0x21, 0x11, kIpv4Block + std::string(2000, 'x')), ProxyHeaderRead::Invalid, "", 0}));
// clang-format on
} // namespace
