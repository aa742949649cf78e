#include "bridge_paths.h"

#include "text.h"
#include "view_roles.h"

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

bool resolves_elsewhere(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    if (path.find('\\') != std::string_view::npos) return true;
    if (ascii_lower(path).find("%5c") != std::string::npos) return true;
    for (;;) {
        const std::size_t slash = path.find('/');
        if (is_dot_segment(path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        path.remove_prefix(slash + 1);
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
