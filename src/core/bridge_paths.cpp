#include "bridge_paths.h"

#include "text.h"
#include "view_roles.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace qb {

namespace {

bool path_matches(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/' || path[prefix.size()] == '?';
}

bool matches_any(std::string_view path, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes)
        if (path_matches(path, prefix)) return true;
    return false;
}

// A segment that some reader takes for "." or "..": percent-encoded dots in either case count.
bool is_dot_segment(std::string_view segment) {
    std::string dots = ascii_lower(segment);
    for (std::size_t at; (at = dots.find("%2e")) != std::string::npos;)
        dots.replace(at, 3, ".");
    return dots == "." || dots == "..";
}

// A control character: URL parsers drop tabs and line feeds (".\t." reads as ".."), and no
// operation's path has one.
bool has_control_character(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

bool resolves_elsewhere(std::string_view raw) {
    if (has_control_character(raw)) return true;
    const std::string path = ascii_lower(raw.substr(0, raw.find_first_of("?#")));
    if (path.find('\\') != std::string::npos) return true;
    if (path.find("%5c") != std::string::npos) return true;
    // An encoded slash separates segments for a reader that decodes it before resolving (the
    // sidecar counts it so): "%2e%2e%2fconfig" is ".." followed by "config".
    std::string_view rest = path;
    for (;;) {
        const std::size_t slash = std::min(rest.find('/'), rest.find("%2f"));
        if (is_dot_segment(rest.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        rest.remove_prefix(slash + (rest[slash] == '/' ? 1 : 3));
    }
}

} // namespace

bool bridge_path_allowed(std::string_view path, std::string_view label) {
    if (resolves_elsewhere(path)) return false;
    if (!matches_any(path, {"/tasks", "/folders", "/collect", "/sync", "/excel", "/settings", "/events",
                            "/assistant", "/whatsapp", "/prospect"}))
        return false;
    // The assistant reaches only the jobs it works with.
    if (label == labels::assistant)
        return matches_any(path, {"/tasks", "/collect", "/folders", "/assistant", "/events"});
    return true;
}

} // namespace qb
