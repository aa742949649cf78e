// Copied texts, as any program on the desktop may put them on the clipboard: every link found
// is a web address with a host, not of the site, found in the text itself; a text is handled
// once however often it is looked at, and an oversized one is never remembered.

#include "clipboard_links.h"
#include "fuzz_check.h"
#include "url.h"

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = fuzz_text(data, size);
    // A first line names the site; the rest is the copied text.
    const std::size_t feed = input.find('\n');
    const std::string_view site = feed == std::string_view::npos ? std::string_view{} : input.substr(0, feed);
    const std::string_view text = feed == std::string_view::npos ? input : input.substr(feed + 1);
    const std::optional<Url> site_url = parse_url(site);
    const std::string origin = site_url ? url_origin(*site_url) : std::string(site);

    for (const std::string& link : extract_links(text, origin)) {
        FUZZ_CHECK(text.find(link) != std::string_view::npos);
        FUZZ_CHECK(link.starts_with("http://") || link.starts_with("https://"));
        const std::optional<Url> url = parse_url(link);
        FUZZ_CHECK(url && !url->host.empty());
        FUZZ_CHECK(origin.empty() || url_origin(*url) != origin);
    }

    ClipboardMemory memory;
    const auto first = take_clipboard_text(memory, text, origin);
    FUZZ_CHECK(take_clipboard_text(memory, text, origin).empty());
    if (text.size() > clipboard_text_limit) FUZZ_CHECK(first.empty() && memory.last_seen.empty());
    else FUZZ_CHECK(memory.last_seen == text);
    return 0;
}
