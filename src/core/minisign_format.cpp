/*
 * Reads minisign public keys and signatures and supplies the Base64 they need. Both parsers accept
 * the text file itself or that whole file wrapped once more in Base64; the key parser also takes
 * the bare key line. They unwrap, pick the lines by position, decode them and copy fixed byte
 * ranges into the result, refusing wrong lengths or algorithm letters with a Failure. This is
 * parsing only: no signature is verified and no key ids are compared.
 */
#include "minisign_format.h"

#include "text.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

int digit_of(char c) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The lines of a small text file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A line end at the very end of the text adds no empty line, but empty lines in the middle are
    // kept, which matters because the parsers go by line position.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Base64 of a whole file starts with the encoded "untrusted comment:".
std::optional<std::string> unwrapped_file(std::string_view text) {
    // Line breaks are not Base64 digits, so only a wrapped file on a single line is recognised. A
    // bare key decodes as well, but fails the prefix test below.
    auto bytes = base64_decode(trim(text));
    if (!bytes) return std::nullopt;
    std::string decoded(bytes->begin(), bytes->end());
    if (!decoded.starts_with(untrusted_prefix)) return std::nullopt;
    return decoded;
}

} // namespace

// Strict decoding: padding is required, and whitespace or a foreign character refuses the whole
// text. Empty text yields an empty vector, not none.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int d[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding may stand only in the last two places of the last group. Anywhere else "="
            // reaches digit_of or the padding test and is refused.
            if (c == '=' && last && k >= 2) {
                ++pad;
                d[k] = 0;
                continue;
            }
            if (pad > 0) return std::nullopt; // a digit after padding
            d[k] = digit_of(c);
            if (d[k] < 0) return std::nullopt;
        }
        // The bits the padding leaves over must be zero, as minisign (libsodium) demands:
        // otherwise several texts would read as the same bytes.
        if ((pad == 1 && (d[2] & 0x3) != 0) || (pad == 2 && (d[1] & 0xF) != 0)) return std::nullopt;
        // Four 6-bit digits form 24 bits, and each "=" drops one byte. "TQ==" has digits 19 and 16
        // and gives the single byte 77, while "TR==" fails the test above because 17 leaves a bit
        // over.
        const std::uint32_t v = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // A group of n bytes gives n + 1 digits and is filled up with "=", so the single byte 77
        // becomes "TQ==".
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const std::string_view trimmed = trim(text);
    // This recurses once at most: the unwrapped text starts with the comment prefix, whose space
    // can never decode as Base64.
    if (auto file = unwrapped_file(trimmed)) return parse_minisign_public_key(*file);
    std::string_view line = trimmed;
    if (trimmed.starts_with(untrusted_prefix)) {
        const auto lines = lines_of(trimmed);
        if (lines.size() < 2) return Failure{"bad-key", "更新公钥格式不对"};
        line = trim(lines[1]);
    }
    auto bytes = base64_decode(line);
    // 42 bytes are 2 algorithm letters, 8 bytes of key id and 32 of key.
    if (!bytes || bytes->size() != 42) return Failure{"bad-key", "更新公钥格式不对"};
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Failure{"bad-key", "更新公钥的算法不支持"};
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (!trimmed.starts_with(untrusted_prefix)) {
        if (auto file = unwrapped_file(trimmed)) return parse_minisign_signature(*file);
        return Failure{"bad-signature", "更新包的签名格式不对"};
    }
    const auto lines = lines_of(trimmed);
    // Expected order: untrusted comment, signature, trusted comment, global signature. Further
    // lines are ignored.
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) return Failure{"bad-signature", "更新包的签名格式不对"};
    auto sig = base64_decode(trim(lines[1]));
    auto global = base64_decode(trim(lines[3]));
    // 74 bytes are 2 algorithm letters, the 8-byte key id and a 64-byte signature; the global
    // signature is 64 bytes with no header.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return Failure{"bad-signature", "更新包的签名格式不对"};
    MinisignSignature out;
    if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
        out.prehashed = false;
    else if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
        out.prehashed = true;
    else
        return Failure{"bad-signature", "更新包的签名算法不支持"};
    std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
    std::copy_n(sig->begin() + 10, 64, out.signature.begin());
    // This line is deliberately left untrimmed apart from its line end, because minisign's global
    // signature also covers the trusted comment and a lost space would make it fail.
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global->begin(), 64, out.global_signature.begin());
    return out;
}

std::string minisign_key_id_text(const MinisignKeyId& id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Stored little-endian; minisign prints the 64-bit number.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out.push_back(hex[*it >> 4]);
        out.push_back(hex[*it & 15]);
    }
    // minisign prints the number without leading zeros.
    const std::size_t first = out.find_first_not_of('0');
    // An id stored as 2A 01 and six zero bytes comes out as "12A". When all digits are zero none
    // is found, and "0" is returned rather than empty text.
    return first == std::string::npos ? "0" : out.substr(first);
}

} // namespace qb
