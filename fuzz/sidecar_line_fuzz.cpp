// The sidecar's standard output on any bytes: each line is classified without a crash, and
// the line splitter gives the lines a plain split gives, dropping exactly the over-long ones,
// however the bytes are cut into chunks.

#include "fuzz_check.h"
#include "sidecar_protocol.h"

#include <string>
#include <vector>

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the limit, the second the chunk size.
    const std::size_t limit = 1 + data[0] % 64;
    const std::size_t chunk = 1 + data[1] % 17;
    const std::string_view text = fuzz_text(data + 2, size - 2);

    LineSplitter splitter(limit);
    std::vector<std::string> lines;
    std::size_t dropped = 0;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        for (std::string& line : splitter.feed(text.substr(at, chunk))) lines.push_back(std::move(line));
        dropped += splitter.take_dropped();
    }

    // The same by a plain split of the whole text; what follows the last feed still waits,
    // and counts as dropped only once it has grown past the limit and a carriage return.
    std::vector<std::string> expected;
    std::size_t expected_dropped = 0;
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find('\n', start)) != std::string_view::npos; start = feed + 1) {
        std::string_view line = text.substr(start, feed - start);
        if (line.size() > limit && !(line.size() == limit + 1 && line.back() == '\r')) {
            ++expected_dropped;
            continue;
        }
        if (line.ends_with('\r')) line.remove_suffix(1);
        expected.emplace_back(line);
    }
    if (text.size() - start > limit + 1) ++expected_dropped;
    FUZZ_CHECK(lines == expected);
    FUZZ_CHECK(dropped == expected_dropped);

    for (const std::string& line : lines) {
        const SidecarLine kind = classify_sidecar_line(line);
        if (std::holds_alternative<SidecarBadText>(kind)) FUZZ_CHECK(!is_valid_utf8(line));
        if (const auto* event = std::get_if<SidecarEvent>(&kind)) (void)event->value.dump();
    }
    const SidecarLine whole = classify_sidecar_line(text);
    if (const auto* ready = std::get_if<SidecarReady>(&whole)) {
        const SidecarLine again = classify_sidecar_line("READY " + std::to_string(ready->port));
        FUZZ_CHECK(std::holds_alternative<SidecarReady>(again) && std::get<SidecarReady>(again).port == ready->port);
    }
    if (const auto port = parse_port(text)) FUZZ_CHECK(parse_port(std::to_string(*port)) == port);
    return 0;
}
