/*
 * Decodes UTF-8, percent-encodes text and brings the host of a URL into its normalized form.
 * Brackets lead to the IPv6 parser and an opaque host is merely encoded; other hosts are
 * percent-decoded, mapped to ASCII and, when the last label is a number, read as IPv4. Addresses
 * are parsed into numbers and written back, so different spellings of one address give the same
 * host. Text that breaks the rules of its kind gives none. Apart from one shared ICU instance,
 * nothing is kept between calls.
 */
#include "url_host.h"
#include "text.h"
#include "url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <vector>

namespace qb {
namespace url_detail {

// A lead byte sets how many continuation bytes are needed, and the code point is put out when that
// many have been seen. Invalid input does not fail; it turns into U+FFFD.
std::u32string utf8_decode(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // The range the next continuation byte must lie in. Some lead bytes narrow it, and it goes
    // back to the full range after one byte.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                code_point = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After 0xE0 a lower second byte would be an overlong form, and after 0xED a
                // higher one would be a surrogate.
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                code_point = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // After 0xF0 the narrower range shuts out overlong forms, and after 0xF4 values
                // above 0x10FFFF.
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = b & 0x07;
            } else {
                // A stray continuation byte, 0xC0, 0xC1 and bytes from 0xF5 up cannot start a
                // sequence.
                out.push_back(0xFFFD);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The sequence broke off: one replacement for what was read, and the byte
            // starts afresh.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            // With the bytes E2 41 this gives U+FFFD and then "A", so a broken sequence does not
            // swallow the character after it.
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Six bits are added per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (b & 0x3F);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // The input ended inside a sequence, which gives one replacement for the piece that was there.
    if (needed != 0) out.push_back(0xFFFD);
    return out;
}

// The range decides the length: U+20AC falls in the third and gives E2 82 AC. The value is not
// checked, so it must be a valid code point, at most 0x10FFFF.
void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// Controls, DEL and non-ASCII characters are encoded whatever the set, which then adds printable
// ones. "%" is in none of the sets, so escapes already in the text pass through and are not
// encoded twice.
bool in_encode_set(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto any_of = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return any_of(U" \"<>`");
    case EncodeSet::query:
        return any_of(U" \"#<>");
    case EncodeSet::special_query:
        return any_of(U" \"#<>'");
    case EncodeSet::path:
        return any_of(U" \"#<>?`{}");
    case EncodeSet::userinfo:
        return any_of(U" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

} // namespace

// Works on the UTF-8 bytes of the character, so U+00E9 becomes "%C3%A9".
void percent_encode_append(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string bytes;
    utf8_append(bytes, c);
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
}

namespace {

bool is_forbidden_host_code_point(char32_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}

// Domains are percent-decoded before this test, so a "%" still present is refused: "%2541" decodes
// once to "%41" and fails.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Gives -1 for anything but a hex digit, which callers use as the test for one.
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. Decoded bytes are not
        // looked at again.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
            hex_value(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}


// One part of an IPv4 address. Values past 2^32 are clamped: they fail either way, and
// the clamp keeps arbitrarily long digit strings from overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x7f" is 127 and "010" is 8, while a lone "0" stays decimal.
    // "0x" with nothing behind it counts as 0, since the loop below does not run.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    constexpr std::uint64_t clamp = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_value(static_cast<unsigned char>(c));
        // A digit too large for the radix fails the part, so "08" is not a number.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = std::min(value * radix + static_cast<unsigned>(digit), clamp);
    }
    return value;
}

bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4_parts(std::string_view text) {
    std::vector<std::string_view> parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::uint64_t last = numbers.back();
    // The last part fills the bytes the others leave free. "127.1" has two parts, so the last may
    // be anything below 2^24, and the sum 127 * 2^24 + 1 is 127.0.0.1. With four parts the limit
    // is 256.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

// `piece` is the index of the next 16-bit piece to fill, and `compress` the index just after a
// "::". Pieces are first written in reading order; those after the "::" are moved to the end once
// the text is used up.
std::optional<Ipv6Address> parse_ipv6_code_points(std::u32string_view input) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t{0xFFFFFFFF}; };
    constexpr char32_t end = 0xFFFFFFFF;
    auto is_digit = [](char32_t c) { return c >= '0' && c <= '9'; };

    // A single colon cannot open an address. The "::" takes up one zero piece itself, hence the
    // increment.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != end) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // With two "::" it would be unclear how many zeros each stands for.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != end && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // The digits were taken as hex, so the pointer goes back to read them again as
            // decimal.
            p -= length;
            // Two pieces must still be free for the four bytes.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != end) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    // A further digit after a 0 is refused, so "01" fails here, while a plain "0"
                    // is accepted.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // One colon at the end announces a piece that never comes. In "1::" a second colon
            // stands here, and the next round takes it as the compression.
            if (at(p) == end) return std::nullopt;
        } else if (at(p) != end) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // For "1::2" the values are in pieces 0 and 2, with compress 2 and piece 3. One swap
        // exchanges pieces 7 and 2, which leaves zeros between the two values.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        // Starting from a best length of one leaves a single zero piece uncompressed, and the
        // strict comparison keeps the first of two equal runs.
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // An earlier piece has already written its own colon, so one more completes the "::";
            // at the start there is none yet. 2001:db8:0:0:0:0:0:1 becomes "2001:db8::1".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Leading zeros are skipped but the last digit is written regardless: 0x0DB8 gives
            // "db8" and 0 gives "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// The instance is opened on the first call and reused. When opening fails the result is null,
// which domain_to_ascii() turns into a refusal.
const UIDNA* uts46() {
    // The options the URL standard asks for; ICU's instance is immutable and may be shared
    // between threads.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                               &status);
    }();
    return idna;
}

std::optional<std::string> domain_to_ascii(const std::u32string& domain) {
    std::string utf8;
    bool ascii = true;
    for (char32_t c : domain) {
        utf8_append(utf8, c);
        ascii = ascii && c < 0x80;
    }
    std::string lowered = utf8;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (ascii) {
        // Plain ASCII without Punycode labels only needs lower-casing; this also keeps the
        // common case away from ICU.
        bool has_ace_label = false;
        // Looking in the lower-cased copy finds "XN--" as well. Such labels have to go through
        // ICU, which checks that their Punycode is valid.
        for (std::string_view label : split_dots(lowered))
            has_ace_label = has_ace_label || label.substr(0, 4) == "xn--";
        if (!has_ace_label) return lowered;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    // A first guess at the size. If it is too small, ICU reports the length it needs and the
    // second attempt uses that.
    std::string result(utf8.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Must start fresh on each attempt, since ICU functions return at once when handed a
        // failing status.
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), result.data(),
                                   static_cast<int32_t>(result.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        // The URL standard turns off CheckHyphens and VerifyDnsLength; ICU cannot, so the
        // errors those checks raise are dropped here.
        std::uint32_t errors = info.errors;
        errors &= ~static_cast<std::uint32_t>(UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_EMPTY_LABEL |
                                              UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
        // What is left are real faults, such as disallowed characters or bad Punycode. The length
        // is 0 when the mapping removes the whole text, as with a lone soft hyphen.
        if (errors != 0 || length == 0) return std::nullopt;
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
    return std::nullopt;
}

// Escapes and letter case stay as written; controls, DEL and non-ASCII characters are encoded. An
// empty input succeeds with an empty host.
std::optional<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
        percent_encode_append(out, c, EncodeSet::c0_control);
    }
    return out;
}

} // namespace

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // The size test catches a lone "[", whose first and last character are the same.
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto address = parse_ipv6_code_points(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);
    if (input.empty()) return std::nullopt;

    std::string utf8;
    for (char32_t c : input)
        utf8_append(utf8, c);
    // Escapes stand for bytes, so the text goes to UTF-8, is decoded there and read back: "%C3%A9"
    // becomes the one character U+00E9 before the mapping to ASCII.
    const auto ascii = domain_to_ascii(utf8_decode(percent_decode(utf8)));
    if (!ascii) return std::nullopt;
    // Has to follow the decoding, which can bring in such characters: "a%2Fb" has become "a/b" by
    // now and is refused.
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_code_point(c)) return std::nullopt;
    if (ends_in_number(*ascii)) {
        const auto address = parse_ipv4_parts(*ascii);
        if (!address) return std::nullopt;
        return serialize_ipv4(*address);
    }
    return ascii;
}

} // namespace url_detail

// Takes the text as it stands, without the percent-decoding and mapping that parse_host() does
// first.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    if (text.empty() || !url_detail::ends_in_number(text)) return std::nullopt;
    return url_detail::parse_ipv4_parts(text);
}

// Bytes are widened one by one without decoding UTF-8; a non-ASCII byte is neither hex digit,
// colon nor dot, so the parser refuses it.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    std::u32string code_points;
    for (unsigned char c : text)
        code_points.push_back(c);
    return url_detail::parse_ipv6_code_points(code_points);
}

} // namespace qb
