/*
 * Parses the binary header in front of a proxied connection without consuming it.
 * readProxyHeader() compares the signature, checks version, command and size, then reads the
 * client's address if the block names a TCP peer. It keeps no state between calls, so after
 * Incomplete it must be given the buffer from its start again with more bytes; after Complete,
 * header.length says how many to drop.
 */
#include "server/ProxyProtocol.h"

#include <algorithm>
#include <array>

namespace quizserver
{
namespace
{
constexpr std::array<unsigned char, 12> kSignature{
    0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::size_t kFixedPart = 16; // signature, version and command, family, length

// The address blocks' sizes: two addresses, then two ports.
constexpr std::size_t kInetBlock = 4 + 4 + 2 + 2;
constexpr std::size_t kInet6Block = 16 + 16 + 2 + 2;

// char may be signed: without the cast a byte such as 0xC8 could turn negative instead of 200 and
// spoil the comparisons and shifts.
unsigned char byteAt(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}
} // namespace

bool mayBeProxyHeader(std::string_view bytes)
{
    // Only the bytes that have come are compared, so an empty buffer still agrees.
    const std::size_t n = std::min(bytes.size(), kSignature.size());
    for (std::size_t i = 0; i < n; ++i)
        if (byteAt(bytes, i) != kSignature[i])
            return false;
    return true;
}

ProxyHeaderRead readProxyHeader(std::string_view bytes, ProxyHeader& header, std::size_t maxLength)
{
    header = ProxyHeader{};
    if (!mayBeProxyHeader(bytes))
        return ProxyHeaderRead::Invalid;
    if (bytes.size() < kFixedPart)
        return ProxyHeaderRead::Incomplete;
    const unsigned char versionAndCommand = byteAt(bytes, 12);
    const unsigned char familyAndProtocol = byteAt(bytes, 13);
    // High byte first: 0x00 0x0C gives 12, so the whole header is 28 bytes.
    const std::size_t blockLength = static_cast<std::size_t>(byteAt(bytes, 14)) << 8 | byteAt(bytes, 15);
    const unsigned version = versionAndCommand >> 4;
    const unsigned command = versionAndCommand & 0x0F;
    // Judged as soon as the 16 fixed bytes are in, so an overlong header is refused without
    // waiting for the rest.
    if (version != 2 || command > 1 || kFixedPart + blockLength > maxLength)
        return ProxyHeaderRead::Invalid;
    if (bytes.size() < kFixedPart + blockLength)
        return ProxyHeaderRead::Incomplete;
    // Set before the family is looked at, so the header can be dropped even when it names no
    // client.
    header.length = kFixedPart + blockLength;
    if (command == 0)
        return ProxyHeaderRead::Complete; // LOCAL: the proxy's own connection; the block is ignored

    const unsigned family = familyAndProtocol >> 4;
    const unsigned protocol = familyAndProtocol & 0x0F;
    const std::string_view block = bytes.substr(kFixedPart, blockLength);
    if (protocol != 1 || (family != 1 && family != 2))
        return ProxyHeaderRead::Complete; // not a TCP client: nobody to name
    if (family == 1)
    {
        // A longer block is accepted, as TLVs may follow the addresses.
        if (block.size() < kInetBlock)
            return ProxyHeaderRead::Invalid;
        std::array<std::uint8_t, 4> source{};
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = byteAt(block, i);
        header.source = ClientAddress::fromIpv4(source);
        // The source port follows the two 4-byte addresses; 0x1F 0x90 gives 8080.
        header.sourcePort = byteAt(block, 8) << 8 | byteAt(block, 9);
        return ProxyHeaderRead::Complete;
    }
    if (block.size() < kInet6Block)
        return ProxyHeaderRead::Invalid;
    std::array<std::uint8_t, 16> source{};
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = byteAt(block, i);
    header.source = ClientAddress::fromIpv6(source);
    // Two 16-byte addresses come first, which puts the source port at 32.
    header.sourcePort = byteAt(block, 32) << 8 | byteAt(block, 33);
    return ProxyHeaderRead::Complete;
}
} // namespace quizserver
