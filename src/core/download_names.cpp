/*
 * Turns an untrusted or odd file name into a single usable one, finds a free variant of it and
 * writes paths as file addresses. safe_download_name decodes the text character by character,
 * replaces or drops what cannot stay, then trims and shortens the result. free_download_name
 * expects a name already cleaned and tries numbered variants through numbered_download_name until
 * the caller's `taken` says no. Cutting and numbering share extension_start, so both treat the
 * same part as the extension.
 */
#include "download_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace qb {

namespace {

// One character of UTF-8 text: its code point and length, or none for an invalid sequence.
struct Decoded {
    std::uint32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Reads the length from the first byte's high bits, then gathers six bits from each following
// byte. A sequence cut off by the end of the text is invalid. `i` must lie inside the text.
Decoded decode_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    if (first < 0x80) return {first, 1, true};
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((first & 0xe0) == 0xc0) {
        length = 2;
        code = first & 0x1f;
    } else if ((first & 0xf0) == 0xe0) {
        length = 3;
        code = first & 0x0f;
    } else if ((first & 0xf8) == 0xf0) {
        length = 4;
        code = first & 0x07;
    } else {
        return {};
    }
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return {};
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // The smallest code point each length may carry, indexed by length. The bytes C0 AF decode to
    // 0x2F, a slash, but 0x2F is below 0x80, so this overlong form is refused, as are surrogates
    // and values past 0x10FFFF.
    static constexpr std::array<std::uint32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
    return {code, length, true};
}

bool dropped(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || // control characters
           (c >= 0x200b && c <= 0x200f) ||         // zero-width and direction marks
           (c >= 0x202a && c <= 0x202e) ||         // direction embeddings and overrides
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

bool refused_by_windows(std::uint32_t c) {
    return c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
           c == '*';
}

// The part a number or a cut must keep at the end: from the last dot, when that is not the
// first character and the part is short (a real extension, not half a sentence).
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // The 16 bytes include the dot. Without an extension the result is the name's size, so a
    // caller's substr from there is empty.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 16) return name.size();
    return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends at a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // text[end] is the first byte left out; if it continues a character, the cut would split that
    // character, so it moves back to the character's first byte. The size check above keeps the
    // index in range.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool is_device_name(std::string_view name) {
    // The part before the first dot, case and trailing spaces aside.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$")
        return true;
    // Exactly four characters, so "com1.txt" counts and "COM10" does not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
           stem[3] <= '9';
}

} // namespace

// The steps build on each other: dropping characters can expose dots or spaces at the ends,
// trimming can expose a device name, and the underscore added for one must be there before the
// length is measured.
std::string safe_download_name(std::string_view name) {
    // Only what follows the last separator of either kind names the file.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name = name.substr(slash + 1);

    std::string clean;
    for (std::size_t i = 0; i < name.size();) {
        const Decoded d = decode_at(name, i);
        if (!d.valid) {
            clean += '_';
            // Moves on by a single byte, so that a valid character right after a broken one is
            // still read. Each invalid byte gives its own "_".
            i += 1;
            continue;
        }
        if (!dropped(d.code)) {
            if (refused_by_windows(d.code))
                clean += '_';
            else
                clean.append(name.substr(i, d.length));
        }
        i += d.length;
    }

    const auto trim_front = clean.find_first_not_of(". ");
    // Nothing but dots and spaces was left. Past this point at least one other character remains,
    // so the trims below cannot empty the name.
    if (trim_front == std::string::npos) return std::string(default_download_name);
    clean.erase(0, trim_front);
    clean.erase(clean.find_last_not_of(". ") + 1);
    if (is_device_name(clean)) clean.insert(0, "_");

    if (clean.size() > max_download_name_bytes) {
        const std::size_t ext = extension_start(clean);
        const std::string extension = clean.substr(ext);
        // With ".xlsx" (5 bytes) the part before it may keep 195 of the 200 bytes.
        clean = std::string(cut_utf8(std::string_view(clean).substr(0, ext),
                                     max_download_name_bytes - extension.size())) +
                extension;
        // Without an extension, the cut may have left a dot or space at the end again.
        clean.erase(clean.find_last_not_of(". ") + 1);
    }
    return clean.empty() ? std::string(default_download_name) : clean;
}

// Only the last dot counts: "a.tar.gz" with 1 becomes "a.tar (1).gz".
std::string numbered_download_name(std::string_view name, int n) {
    if (n <= 0) return std::string(name);
    const std::size_t ext = extension_start(name);
    return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

// Asks `taken` in rising order, starting with the unchanged name, and stops at the first free one.
// An empty result means failure, so callers must check for it.
std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
    for (int n = 0; n <= max_download_number; ++n) {
        std::string candidate = numbered_download_name(name, n);
        if (!taken(candidate)) return candidate;
    }
    return {};
}

std::string file_url_of_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // A drive path needs this third slash; a path that starts with a separator brings its own.
    if (!path.starts_with('/') && !path.starts_with('\\')) url += '/';
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // The colon stays plain only as the second character, where a drive letter's colon stands.
        // A percent sign is not plain, so "a%20" becomes "a%2520" and still names the same file.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || (c == ':' && i == 1);
        if (c == '\\')
            url += '/';
        else if (plain)
            url += static_cast<char>(c);
        else {
            // Works on bytes, so one character may give several escapes: the three bytes of "报"
            // become %E6%8A%A5.
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace qb
