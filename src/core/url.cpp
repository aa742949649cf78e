/*
 * Parses absolute URLs with a state machine on the WHATWG model and writes the parsed record back
 * as text or as an origin. The input is decoded and cleaned once, then read one code point at a
 * time; the states gather text in a buffer, move finished parts into the Url and choose the next
 * state. A state that meets a character belonging to its successor moves the pointer back, so that
 * the character is read again. Path segments are joined once the input has ended.
 */
#include "url.h"
#include "text.h"
#include "url_host.h"

#include <cstddef>
#include <vector>

namespace qb {
namespace {

using url_detail::EncodeSet;
using url_detail::percent_encode_append;

// Lies above the highest Unicode code point, 0x10FFFF, so no decoded character can be mistaken for
// it.
constexpr char32_t end_of_input = 0xFFFFFFFF;

// The standard's states that can be reached without a base URL; those for relative references have
// no counterpart here.
enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
char32_t ascii_lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Doubles as the list of special schemes besides "file". A scheme added here also changes how its
// slashes, host and origin are treated.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) {
    return default_port(scheme).has_value() || scheme == "file";
}

bool is_windows_drive_letter(std::u32string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}


// Escapes stay encoded in a segment, so a dot written as "%2e" or "%2E" has to be recognised in
// that form.
bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// Removes leading and trailing C0 controls and spaces, and every tab and newline, as the
// standard does before parsing; the rest of the parser never sees them.
std::u32string clean_input(std::string_view bytes) {
    std::u32string decoded = url_detail::utf8_decode(bytes);
    std::size_t first = 0;
    std::size_t last = decoded.size();
    while (first < last && decoded[first] <= 0x20)
        ++first;
    while (last > first && decoded[last - 1] <= 0x20)
        --last;
    std::u32string out;
    out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        if (decoded[i] != '\t' && decoded[i] != '\n' && decoded[i] != '\r') out.push_back(decoded[i]);
    return out;
}

// The basic URL parser without a base URL and without state override: only absolute
// addresses are accepted.
class Parser {
  public:
    explicit Parser(std::string_view bytes) : m_input(clean_input(bytes)) {}

    std::optional<Url> run() {
        const auto size = static_cast<std::ptrdiff_t>(m_input.size());
        // Runs one step past the last character, with end_of_input, so that the states can close
        // what they have buffered. A state that wants its character read again subtracts one, and
        // the increment here brings it back, the end included.
        for (m_pointer = 0; m_pointer <= size; ++m_pointer) {
            const char32_t c = m_pointer < size ? m_input[static_cast<std::size_t>(m_pointer)] : end_of_input;
            if (!step(c)) return std::nullopt;
        }
        finish_path();
        return m_url;
    }

  private:
    // Indexes outside the input give end_of_input, so looking ahead needs no length check.
    char32_t at(std::ptrdiff_t index) const {
        return index >= 0 && index < static_cast<std::ptrdiff_t>(m_input.size())
                   ? m_input[static_cast<std::size_t>(index)]
                   : end_of_input;
    }
    bool remaining_starts_with(char32_t c) const { return at(m_pointer + 1) == c; }
    bool special() const { return is_special(m_url.scheme); }
    bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }
    bool ends_authority(char32_t c) const { return c == end_of_input || is_slash(c) || c == '?' || c == '#'; }

    // An empty host succeeds for a non-special scheme and still sets has_host, which later decides
    // whether "//" is written.
    bool set_host(std::u32string_view text) {
        auto host = url_detail::parse_host(text, !special());
        if (!host) return false;
        m_url.host = std::move(*host);
        m_url.has_host = true;
        return true;
    }

    void shorten_path() {
        if (m_url.scheme == "file" && m_path.size() == 1 && m_path[0].size() == 2 &&
            is_ascii_alpha(static_cast<unsigned char>(m_path[0][0])) && m_path[0][1] == ':')
            return;
        if (!m_path.empty()) m_path.pop_back();
    }

    // Segments stay apart until here because ".." has to drop whole ones. An opaque path was
    // written straight to m_url.path and must not be cleared.
    void finish_path() {
        if (m_url.opaque_path) return;
        m_url.path.clear();
        for (const std::string& segment : m_path)
            m_url.path += "/" + segment;
    }

    bool step(char32_t c);

    std::u32string m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::scheme_start;
    Url m_url;
    std::vector<std::string> m_path;
    std::u32string m_buffer; // scheme, authority, host and port text as written
    std::string m_segment;   // the path segment being read, already percent-encoded
    // Credentials were read, so a host has to follow.
    bool m_at_sign_seen = false;
    // Between "[" and "]" a colon belongs to an IPv6 address and does not start a port.
    bool m_inside_brackets = false;
    // Set at the first colon of the credentials; the text after it goes to the password, further
    // colons included.
    bool m_password_token_seen = false;
};

// Handles one code point in the current state; false refuses the whole address. Changes to
// m_pointer come on top of the increment in run().
bool Parser::step(char32_t c) {
    switch (m_state) {
    case State::scheme_start:
        if (!is_ascii_alpha(c)) return false; // no scheme, and there is no base to lean on
        m_buffer.push_back(ascii_lower(c));
        m_state = State::scheme;
        return true;

    case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer.push_back(ascii_lower(c));
            return true;
        }
        // The end of the input lands here too, so a text without a colon, such as "example", is
        // refused.
        if (c != ':') return false;
        // The scheme states let only ASCII into the buffer, so narrowing to char loses nothing.
        m_url.scheme.assign(m_buffer.begin(), m_buffer.end());
        m_buffer.clear();
        if (m_url.scheme == "file") {
            m_state = State::file;
        } else if (special()) {
            m_state = State::special_authority_slashes;
        } else if (remaining_starts_with('/')) {
            m_state = State::path_or_authority;
            // Skips the slash that was just looked at, so the next state sees the character after
            // it.
            ++m_pointer;
        } else {
            // Neither special nor followed by a slash, as in "mailto:x@y": the rest is kept as one
            // string, without segments or dot handling.
            m_url.opaque_path = true;
            m_state = State::opaque_path;
        }
        return true;

    case State::special_authority_slashes:
        m_state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/'))
            ++m_pointer;
        else
            --m_pointer;
        return true;

    case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
            m_state = State::authority;
            --m_pointer;
        }
        return true;

    case State::path_or_authority:
        // A second slash opens an authority. Otherwise the slash already skipped began the path,
        // and this character is the first of its segment.
        if (c == '/') {
            m_state = State::authority;
        } else {
            m_state = State::path;
            --m_pointer;
        }
        return true;

    case State::authority:
        if (c == '@') {
            // The earlier "@" was part of the credentials after all. For "a@b@host" the username
            // is "a" at the first sign, and "%40b" is added at the second, giving "a%40b".
            if (m_at_sign_seen) m_buffer.insert(0, U"%40");
            m_at_sign_seen = true;
            for (char32_t code_point : m_buffer) {
                if (code_point == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                percent_encode_append(m_password_token_seen ? m_url.password : m_url.username, code_point,
                                      EncodeSet::userinfo);
            }
            m_buffer.clear();
            return true;
        }
        // The text since the last "@" is host and port. For "a:80/" the buffer holds four
        // characters, the pointer goes back five from the slash, and the loop's increment lands on
        // "a".
        if (ends_authority(c)) {
            if (m_at_sign_seen && m_buffer.empty()) return false;
            // Read the same text again as host and port.
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::host;
            return true;
        }
        m_buffer.push_back(c);
        return true;

    case State::host:
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty() || !set_host(m_buffer)) return false;
            m_buffer.clear();
            m_state = State::port;
            return true;
        }
        if (ends_authority(c)) {
            --m_pointer;
            if (special() && m_buffer.empty()) return false;
            if (!set_host(m_buffer)) return false;
            m_buffer.clear();
            m_state = State::path_start;
            return true;
        }
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer.push_back(c);
        return true;

    case State::port:
        if (is_ascii_digit(c)) {
            m_buffer.push_back(c);
            return true;
        }
        if (!ends_authority(c)) return false;
        if (!m_buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t digit : m_buffer) {
                port = port * 10 + (digit - '0');
                // Tested after each digit, so the value is at most 65535 before the next
                // multiplication and a long run of digits cannot overflow.
                if (port > 65535) return false;
            }
            if (default_port(m_url.scheme) != port) m_url.port = static_cast<std::uint16_t>(port);
            m_buffer.clear();
        }
        m_state = State::path_start;
        --m_pointer;
        return true;

    case State::file:
        // A file address has a host even when it is empty, so it is written back with "//".
        m_url.has_host = true;
        m_url.host.clear();
        if (c == '/' || c == '\\') {
            m_state = State::file_slash;
        } else {
            m_state = State::path;
            --m_pointer;
        }
        return true;

    case State::file_slash:
        if (c == '/' || c == '\\') {
            m_state = State::file_host;
        } else {
            m_state = State::path;
            --m_pointer;
        }
        return true;

    case State::file_host:
        if (c == end_of_input || c == '/' || c == '\\' || c == '?' || c == '#') {
            --m_pointer;
            if (is_windows_drive_letter(m_buffer)) {
                // "file://C:/x": the drive letter is the first path segment, not a host.
                m_segment.assign(m_buffer.begin(), m_buffer.end());
                m_buffer.clear();
                m_state = State::path;
                return true;
            }
            if (!m_buffer.empty()) {
                if (!set_host(m_buffer)) return false;
                if (m_url.host == "localhost") m_url.host.clear();
                m_buffer.clear();
            }
            m_state = State::path_start;
            return true;
        }
        m_buffer.push_back(c);
        return true;

    case State::path_start:
        if (special()) {
            m_state = State::path;
            if (c != '/' && c != '\\') --m_pointer;
        } else if (c == '?') {
            m_url.query.emplace();
            m_state = State::query;
        } else if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::fragment;
        } else if (c != end_of_input) {
            m_state = State::path;
            if (c != '/') --m_pointer;
        }
        return true;

    case State::path:
        if (c == end_of_input || is_slash(c) || c == '?' || c == '#') {
            const bool slash = is_slash(c);
            if (is_double_dot(m_segment)) {
                shorten_path();
                // A dot segment at the very end still leaves a closing slash: in "/a/b/.." the "b"
                // is dropped and an empty segment added, giving "/a/".
                if (!slash) m_path.emplace_back();
            } else if (is_single_dot(m_segment)) {
                if (!slash) m_path.emplace_back();
            } else {
                // "C|" is stored as "C:", the form that shorten_path() looks for.
                if (m_url.scheme == "file" && m_path.empty() && is_windows_drive_letter(m_segment))
                    m_segment[1] = ':';
                m_path.push_back(std::move(m_segment));
            }
            // A moved-from string has unspecified content, so it is emptied before the next
            // segment is read.
            m_segment.clear();
            if (c == '?') {
                // The query exists from here on even if nothing follows, so a bare "?" is kept
                // when the address is written back.
                m_url.query.emplace();
                m_state = State::query;
            } else if (c == '#') {
                m_url.fragment.emplace();
                m_state = State::fragment;
            }
            return true;
        }
        percent_encode_append(m_segment, c, EncodeSet::path);
        return true;

    case State::opaque_path:
        if (c == '?') {
            m_url.query.emplace();
            m_state = State::query;
        } else if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::fragment;
        } else if (c != end_of_input) {
            percent_encode_append(m_url.path, c, EncodeSet::c0_control);
        }
        return true;

    case State::query:
        if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::fragment;
        } else if (c != end_of_input) {
            // Special schemes also encode the single quote in a query.
            percent_encode_append(*m_url.query, c, special() ? EncodeSet::special_query : EncodeSet::query);
        }
        return true;

    case State::fragment:
        if (c != end_of_input) percent_encode_append(*m_url.fragment, c, EncodeSet::fragment);
        return true;
    }
    return false;
}

} // namespace

std::optional<Url> parse_url(std::string_view input) {
    return Parser(input).run();
}

std::string url_host_with_port(const Url& url) {
    std::string out = url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
}

std::string url_href(const Url& url) {
    std::string out = url.scheme + ":";
    if (url.has_host) {
        out += "//";
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += url_host_with_port(url);
    } else if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
        // Without "/." the empty first segment would read back as an authority.
        out += "/.";
    }
    out += url.path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

std::optional<std::string> web_origin(std::string_view url) {
    const auto parsed = parse_url(url);
    if (!parsed || !is_web_scheme(*parsed)) return std::nullopt;
    return url_origin(*parsed);
}

std::string url_origin(const Url& url) {
    if (url.scheme == "blob") {
        // A blob address carries the origin of the page that made it.
        const auto inner = parse_url(url.path);
        if (inner && is_web_scheme(*inner)) return url_origin(*inner);
        return "null";
    }
    // "file" is special but has no default port, so it ends here with the non-special schemes.
    if (!default_port(url.scheme)) return "null";
    return url.scheme + "://" + url_host_with_port(url);
}

bool is_web_scheme(const Url& url) {
    return url.scheme == "http" || url.scheme == "https";
}

} // namespace qb
