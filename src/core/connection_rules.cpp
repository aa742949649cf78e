/*
 * Judges a connection from addresses already resolved, and turns flag text, proxy exceptions and
 * locale names into plain values. decide_connection takes ready-made facts and leans on
 * is_this_computer, which compares addresses as numbers through address_key. resolver_rule_address
 * and bypasses_proxy cut their lists with the same split helper and compare names in lower case,
 * while accept_language builds its header value from locale names. The functions share no state,
 * so the caller fills ConnectionFacts before asking for a decision.
 */
#include "connection_rules.h"

#include "popup_rules.h"
#include "url.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qb {

namespace {

// Folds ASCII letters only, whatever the locale; bytes of non-ASCII characters pass through
// unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Returns at least one part, since an empty text yields one empty part, and "a,,b" keeps its empty
// middle; callers skip empties themselves. The parts are views into the given text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(trim(text.substr(0, at)));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// An address as 16 bytes (IPv4 in its mapped form), so that differently written texts of one
// address compare equal.
std::optional<Ipv6Address> address_key(std::string_view text) {
    if (const auto percent = text.find('%'); percent != std::string_view::npos)
        text = text.substr(0, percent);
    if (text.find(':') == std::string_view::npos) {
        const auto ipv4 = parse_ipv4(text);
        if (!ipv4) return std::nullopt;
        return Ipv6Address{0,
                           0,
                           0,
                           0,
                           0,
                           0xFFFF,
                           static_cast<std::uint16_t>(*ipv4 >> 16),
                           static_cast<std::uint16_t>(*ipv4 & 0xFFFF)};
    }
    return parse_ipv6(text);
}

// "*.test" against "shop.test": '*' is any run of characters, the rest compared as is.
bool matches_pattern(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        // Tries each length for the star, from nothing up to the whole text, hence `<=`: a star at
        // the end must also match an empty rest. For "*.test" and "shop.test" the match comes at
        // skip 4. Case counts here, so callers lower both sides.
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (matches_pattern(pattern.substr(1), text.substr(skip))) return true;
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           matches_pattern(pattern.substr(1), text.substr(1));
}

// The value of "--host-resolver-rules=" in the flags, quoted or not; the last one counts.
std::optional<std::string_view> resolver_rules_value(std::string_view flags) {
    constexpr std::string_view key = "--host-resolver-rules=";
    std::optional<std::string_view> found;
    for (std::size_t at = flags.find(key); at != std::string_view::npos; at = flags.find(key, at + 1)) {
        // The switch counts only at the start of the flags or after a blank; the same letters
        // inside a longer word are passed over.
        if (at > 0 && flags[at - 1] != ' ' && flags[at - 1] != '\t') continue;
        std::string_view rest = flags.substr(at + key.size());
        // A rule holds spaces ("MAP a b"), so a quoted value runs to the matching quote, or to the
        // end of the flags when none closes it. An unquoted value ends at the first blank.
        if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
            const char quote = rest.front();
            rest.remove_prefix(1);
            found = rest.substr(0, rest.find(quote));
        } else {
            found = rest.substr(0, rest.find_first_of(" \t"));
        }
    }
    return found;
}

} // namespace

bool is_this_computer(std::string_view address, const std::vector<std::string>& own) {
    std::string_view bare = address.substr(0, address.find('%'));
    if (is_local_numeric_address(bare)) return true;
    const auto key = address_key(bare);
    // Must come before the comparison: two empty optionals compare equal, so an unreadable address
    // would otherwise match an unreadable entry in `own`.
    if (!key) return false;
    return std::any_of(own.begin(), own.end(),
                       [&](const std::string& mine) { return address_key(mine) == key; });
}

// The order of the cases matters. The rule and the connected site are settled first, because both
// may lead to this computer and the filter at the end would remove such addresses. With no
// addresses the default verdict, RefuseUnknown, stands.
ConnectionDecision decide_connection(const ConnectionFacts& facts) {
    ConnectionDecision decision;
    if (facts.addresses.empty()) return decision;
    // The engine's own resolver rule is the developer's statement of where the name lives: an
    // outside site, whatever address it names.
    if (facts.mapped_by_rule) {
        decision.verdict = ConnectionVerdict::Allow;
        decision.connect_to = facts.addresses;
        return decision;
    }
    if (facts.site_origin) {
        if (const auto site = parse_url(*facts.site_origin); site && is_web_scheme(*site)) {
            std::string site_host = site->host;
            // The asked host comes without brackets, so an IPv6 site host loses its own: "[::1]"
            // becomes "::1".
            if (site_host.size() > 2 && site_host.front() == '[')
                site_host = site_host.substr(1, site_host.size() - 2);
            // A site origin without a port means the scheme's default, so that it can equal the
            // asked port, which is a plain number.
            const std::uint16_t site_port = site->port.value_or(site->scheme == "https" ? 443 : 80);
            // Host and port must both match; another port on the site's host gets no exception.
            // Only the asked host is lowered here, so the site's host has to come from parse_url
            // in lower case.
            if (lower(facts.host) == site_host && facts.port == site_port) {
                decision.verdict = ConnectionVerdict::Allow;
                decision.connect_to = facts.addresses;
                // One outside address among them is enough to leave this false. The list is not
                // empty at this point, so all_of cannot be true for want of elements.
                decision.local =
                    std::all_of(facts.addresses.begin(), facts.addresses.end(), [&](const std::string& a) {
                        return is_this_computer(a, facts.own_addresses);
                    });
                return decision;
            }
        }
    }
    // A name with one loopback and one outside address is still allowed, but only the outside one
    // is handed on. The refusal comes when nothing is left.
    for (const std::string& address : facts.addresses)
        if (!is_this_computer(address, facts.own_addresses)) decision.connect_to.push_back(address);
    decision.verdict =
        decision.connect_to.empty() ? ConnectionVerdict::RefuseLocal : ConnectionVerdict::Allow;
    return decision;
}

std::optional<std::string> resolver_rule_address(std::string_view flags, std::string_view host) {
    const auto value = resolver_rules_value(flags);
    if (!value) return std::nullopt;
    const std::string name = lower(host);
    std::optional<std::string> address;
    for (std::string_view rule : split(*value, ',')) {
        const auto words = split(rule, ' ');
        std::vector<std::string_view> parts;
        for (std::string_view w : words)
            if (!w.empty()) parts.push_back(w);
        if (parts.size() == 3 && lower(parts[0]) == "map" && matches_pattern(lower(parts[1]), name)) {
            // The first matching MAP rule sets the address; later ones leave it alone.
            if (!address) address = std::string(parts[2]);
        } else if (parts.size() == 2 && lower(parts[0]) == "exclude" &&
                   matches_pattern(lower(parts[1]), name)) {
            if (!address) return std::nullopt;
        }
    }
    if (!address) return std::nullopt;
    // "127.0.0.1:8443" and "[::1]:8443" name a port as well; the guard keeps the asked port.
    std::string text = *address;
    // In "[::1]:8443" the bracket closes at index 4, so three characters from index 1 give "::1".
    // Without a closing bracket there is no address.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        return close == std::string::npos ? std::nullopt : std::optional(text.substr(1, close - 1));
    }
    // Exactly one colon means a port follows. A bare IPv6 address has at least two and stays
    // whole.
    if (std::count(text.begin(), text.end(), ':') == 1) text = text.substr(0, text.find(':'));
    return text;
}

bool bypasses_proxy(std::string_view no_proxy, std::string_view host) {
    const std::string name = lower(host);
    for (std::string_view entry : split(no_proxy, ',')) {
        // Needed before rule.front() below, which requires a non-empty rule.
        if (entry.empty()) continue;
        if (entry == "*") return true;
        std::string rule = lower(entry);
        // "*.corp.example" becomes ".corp.example" and then follows the same path as an entry
        // written with a leading dot.
        if (rule.starts_with("*.")) rule.erase(0, 1);
        // Both forms cover the domain and its subdomains. The dot in the comparison keeps
        // "mycorp.example" from matching "corp.example".
        if (rule.front() == '.') {
            if (name.ends_with(rule) || name == rule.substr(1)) return true;
        } else if (name == rule || name.ends_with("." + rule)) {
            return true;
        }
    }
    return false;
}

std::string accept_language(const std::vector<std::string>& languages) {
    std::vector<std::string> tags;
    const auto add = [&tags](std::string tag) {
        // A repeated tag keeps its first, best place: "en-US" and "en-GB" give en-US, en, en-GB.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(std::move(tag));
    };
    for (std::string_view given : languages) {
        given = given.substr(0, given.find_first_of(".@")); // "zh_CN.UTF-8", "sr_RS@latin"
        std::vector<std::string> parts;
        for (std::string_view part : split(given, given.find('_') != std::string_view::npos ? '_' : '-'))
            parts.emplace_back(part);
        if (parts.empty() || parts[0].size() < 2 || parts[0].size() > 3 ||
            !std::all_of(parts[0].begin(), parts[0].end(),
                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            continue; // "C", "POSIX", empty
        const std::string language = lower(parts[0]);
        std::string region;
        // Takes the first part shaped like a region, two characters or three starting with a digit
        // ("419"). In "zh-Hans-CN" the four-letter "Hans" is passed over and "CN" is taken.
        for (std::size_t i = 1; i < parts.size(); ++i)
            if (parts[i].size() == 2 ||
                (parts[i].size() == 3 && std::isdigit(static_cast<unsigned char>(parts[i][0])))) {
                region = parts[i];
                std::transform(region.begin(), region.end(), region.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                break;
            }
        if (!region.empty()) add(language + "-" + region);
        add(language);
    }
    // Adds nothing when English is already listed, and keeps the header from being empty when no
    // language was usable.
    add("en");
    std::string header;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) header += ',';
        header += tags[i];
        if (i) {
            // The second tag gets 0.9 and the tenth 0.1; from there on the weight stays at 0.1, as
            // 0 would mean "not acceptable". One digit also keeps the text within `q`: six
            // characters and the terminator.
            const int weight = std::max(1, 10 - static_cast<int>(i));
            char q[8];
            std::snprintf(q, sizeof q, ";q=0.%d", weight);
            header += q;
        }
    }
    return header;
}

} // namespace qb
