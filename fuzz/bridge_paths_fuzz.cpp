// The paths `bridge_call` lets through to the sidecar, on any bytes: none of them can be read
// as another path by a reader that drops tabs and line feeds, decodes "%2e", or takes "\",
// "%2f" or "%5c" for a separator (Node's URL parser, the sidecar's router, a proxy), and each
// is under one of the allowed prefixes as written.

#include "bridge_paths.h"
#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <string>

using namespace qb;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Whether some reader could find a "." or ".." segment in the path part of `raw`.
bool has_dot_segment_for_some_reader(std::string_view raw) {
    std::string path = lower(raw.substr(0, raw.find_first_of("?#")));
    std::erase_if(path, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    replace_all(path, "%2e", ".");
    replace_all(path, "%2f", "/");
    replace_all(path, "%5c", "/");
    replace_all(path, "\\", "/");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = std::string_view(path).substr(start, slash - start);
        if (segment == "." || segment == "..") return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr std::array<std::string_view, 4> callers = {"main", "assistant", "web-1", ""};
    const std::string_view label = callers[data[0] % callers.size()];
    const std::string_view path = fuzz_text(data + 1, size - 1);
    if (!bridge_path_allowed(path, label)) return 0;
    FUZZ_CHECK(path.starts_with('/'));
    FUZZ_CHECK(!has_dot_segment_for_some_reader(path));
    for (char c : path) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    return 0;
}
