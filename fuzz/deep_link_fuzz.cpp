// Links of the program's own scheme, as any program on the desktop may hand them over: what
// counts as a connect link is a link of the scheme that parses, with a query.

#include "fuzz_check.h"
#include "site/deep_links.h"
#include "url.h"

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    if (!is_connect_link(text)) return 0;
    const std::optional<Url> url = parse_url(text);
    FUZZ_CHECK(text.starts_with("quillbeam://"));
    FUZZ_CHECK(url && url->scheme == "quillbeam" && url->query);
    FUZZ_CHECK(url->query->find("site") != std::string::npos || url->query->find('%') != std::string::npos);
    // The address as the page reads it back is a connect link too.
    FUZZ_CHECK(is_connect_link(url_href(*url)));
    return 0;
}
