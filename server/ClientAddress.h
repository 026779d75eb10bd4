#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace quizserver
{
// A client's IP address, IPv4 or IPv6, as 16 bytes (an IPv4 address in its IPv4-mapped IPv6 form,
// so "1.2.3.4" and "::ffff:1.2.3.4" are one address). A value type: compared, copied and hashed
// by its bytes.
class ClientAddress
{
public:
    // The address written as text ("203.0.113.9", "2001:db8::1", "::ffff:203.0.113.9"), or nullopt
    // for anything else (a host name, a port, a zone, spaces).
    [[nodiscard]] static std::optional<ClientAddress> parse(std::string_view text);
    // The address of a socket's sockaddr_in or sockaddr_in6, nullopt for another family.
    [[nodiscard]] static std::optional<ClientAddress> fromSocket(const sockaddr* address);
    [[nodiscard]] static ClientAddress fromIpv4(const std::array<std::uint8_t, 4>& bytes);
    [[nodiscard]] static ClientAddress fromIpv6(const std::array<std::uint8_t, 16>& bytes);

    [[nodiscard]] bool isIpv4() const;
    [[nodiscard]] bool isLoopback() const;
    [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    // The address in its usual text: dotted for IPv4 (mapped or not), RFC 5952 for IPv6.
    [[nodiscard]] std::string text() const;
    // The key that per-client limits count under: an IPv4 address whole, an IPv6 address's /64
    // written as "2001:db8:1:2::/64". A subscriber is usually given a whole /64 and picks any of
    // its 2^64 addresses at will, so one IPv6 address is no more a client than one port is.
    [[nodiscard]] std::string key() const;

    friend bool operator==(const ClientAddress& a, const ClientAddress& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const ClientAddress& a, const ClientAddress& b) { return !(a == b); }

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

// The limit key of an address given as text (ClientAddress::key); text that is no address is its
// own key, so a caller always has something to count under.
[[nodiscard]] std::string clientKey(const std::string& address);

// A block of addresses written as an address with an optional prefix length: "10.0.0.0/8",
// "2001:db8::/32", "127.0.0.1" (one address). An IPv4 block also holds the IPv4-mapped forms of
// its addresses.
class AddressRange
{
public:
    // nullopt for a malformed text, a prefix longer than the family allows, or host bits set below
    // the prefix ("10.0.0.1/8" is more likely a slip than a wish for all of 10/8).
    [[nodiscard]] static std::optional<AddressRange> parse(std::string_view text);

    [[nodiscard]] bool contains(const ClientAddress& address) const;
    [[nodiscard]] std::string text() const;

private:
    ClientAddress m_base;
    int m_bits = 128; // of the 16-byte form
};

// Whether any of `ranges` holds `address`.
[[nodiscard]] bool anyContains(const std::vector<AddressRange>& ranges, const ClientAddress& address);
} // namespace quizserver
