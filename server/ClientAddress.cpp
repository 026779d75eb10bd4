/*
 * Reads IPv4 and IPv6 addresses and address blocks from text or a socket, and compares them in one
 * 16-byte form. Both ways in end in fromIpv4 or fromIpv6, so later steps look at the bytes and
 * need not know how an address arrived. A block is a base address with a prefix length counted
 * over those 16 bytes, which lets one comparison serve both families. Input that is no address
 * gives nullopt, and clientKey then falls back to the text itself.
 */
#include "server/ClientAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quizserver
{
namespace
{
// The first 12 bytes of every IPv4-mapped IPv6 address.
constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Longer text than any address can be is not copied to be looked at.
constexpr std::size_t kLongestAddress = INET6_ADDRSTRLEN;
} // namespace

std::optional<ClientAddress> ClientAddress::parse(std::string_view text)
{
    // INET6_ADDRSTRLEN is 46 with the terminating null, so 45 characters still pass.
    if (text.empty() || text.size() >= kLongestAddress)
        return std::nullopt;
    // inet_pton needs a null-terminated string, which a view into a longer text is not.
    const std::string copy(text);
    std::array<std::uint8_t, 4> v4{};
    if (::inet_pton(AF_INET, copy.c_str(), v4.data()) == 1)
        return fromIpv4(v4);
    std::array<std::uint8_t, 16> v6{};
    if (::inet_pton(AF_INET6, copy.c_str(), v6.data()) == 1)
        return fromIpv6(v6);
    return std::nullopt;
}

std::optional<ClientAddress> ClientAddress::fromSocket(const sockaddr* address)
{
    if (!address)
        return std::nullopt;
    if (address->sa_family == AF_INET)
    {
        sockaddr_in in{};
        // Copied rather than cast, so the alignment of the caller's buffer does not matter; it
        // must hold a full sockaddr_in.
        std::memcpy(&in, address, sizeof in);
        std::array<std::uint8_t, 4> v4{};
        std::memcpy(v4.data(), &in.sin_addr, 4);
        return fromIpv4(v4);
    }
    if (address->sa_family == AF_INET6)
    {
        sockaddr_in6 in{};
        std::memcpy(&in, address, sizeof in);
        std::array<std::uint8_t, 16> v6{};
        std::memcpy(v6.data(), &in.sin6_addr, 16);
        return fromIpv6(v6);
    }
    return std::nullopt;
}

ClientAddress ClientAddress::fromIpv4(const std::array<std::uint8_t, 4>& bytes)
{
    ClientAddress a;
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.m_bytes.begin());
    std::copy(bytes.begin(), bytes.end(), a.m_bytes.begin() + 12);
    return a;
}

ClientAddress ClientAddress::fromIpv6(const std::array<std::uint8_t, 16>& bytes)
{
    ClientAddress a;
    a.m_bytes = bytes;
    return a;
}

bool ClientAddress::isIpv4() const
{
    // Also true of an address that came in as IPv6 text in the mapped form.
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), m_bytes.begin());
}

bool ClientAddress::isLoopback() const
{
    if (isIpv4())
        return m_bytes[12] == 127;
    static constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return m_bytes == kLoopback;
}

std::string ClientAddress::text() const
{
    char out[INET6_ADDRSTRLEN] = {};
    if (isIpv4())
        ::inet_ntop(AF_INET, m_bytes.data() + 12, out, sizeof out);
    else
        ::inet_ntop(AF_INET6, m_bytes.data(), out, sizeof out);
    return out;
}

std::string ClientAddress::key() const
{
    // IPv4 has to leave here: its mapped form starts with eight zero bytes, so the masking below
    // would count all IPv4 clients under the one key "::/64".
    if (isIpv4())
        return text();
    std::array<std::uint8_t, 16> prefix = m_bytes;
    std::fill(prefix.begin() + 8, prefix.end(), std::uint8_t{0});
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, prefix.data(), out, sizeof out);
    return std::string(out) + "/64";
}

std::string clientKey(const std::string& address)
{
    const std::optional<ClientAddress> parsed = ClientAddress::parse(address);
    return parsed ? parsed->key() : address;
}

std::optional<AddressRange> AddressRange::parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    const std::optional<ClientAddress> base = ClientAddress::parse(text.substr(0, slash));
    if (!base)
        return std::nullopt;
    const int familyBits = base->isIpv4() ? 32 : 128;
    int bits = familyBits;
    if (slash != std::string_view::npos)
    {
        const std::string_view digits = text.substr(slash + 1);
        // Three digits at most keep stoi from overflowing, and the digit check refuses the sign or
        // spaces stoi would accept.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        bits = std::stoi(std::string(digits));
        if (bits > familyBits || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
    }
    AddressRange range;
    range.m_base = *base;
    range.m_bits = bits + (128 - familyBits);
    const std::array<std::uint8_t, 16>& b = base->bytes();
    for (int i = range.m_bits; i < 128; ++i)
        if (b[static_cast<std::size_t>(i / 8)] & (0x80 >> (i % 8)))
            return std::nullopt;
    return range;
}

bool AddressRange::contains(const ClientAddress& address) const
{
    const std::array<std::uint8_t, 16>& a = address.bytes();
    const std::array<std::uint8_t, 16>& b = m_base.bytes();
    const auto whole = static_cast<std::size_t>(m_bits / 8);
    if (!std::equal(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(whole), a.begin()))
        return false;
    const int rest = m_bits % 8;
    // Besides being done, a /128 must stop here: whole is then 16, one past the last byte.
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

std::string AddressRange::text() const
{
    const int bits = m_base.isIpv4() ? m_bits - 96 : m_bits;
    return m_base.text() + "/" + std::to_string(bits);
}

bool anyContains(const std::vector<AddressRange>& ranges, const ClientAddress& address)
{
    return std::any_of(
        ranges.begin(), ranges.end(), [&](const AddressRange& r) { return r.contains(address); });
}
} // namespace quizserver
