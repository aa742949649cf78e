// What the back office and the WhatsApp pane's page hand the WhatsApp rules, of any shape:
// a JSON argument object as a page sends it ("phone", "bounds", "images", "text", a report).
// Phone numbers come out as the digits they promise, the pane stays inside the main pane,
// and the scripts built from page text are one statement that quotes it.

#include "fuzz_check.h"
#include "wa_rules.h"

#include <algorithm>
#include <cmath>

using namespace qb;

namespace {

bool all_digits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);

    // The raw bytes as a phone number.
    if (auto digits = wa_chat_digits(text)) {
        FUZZ_CHECK(all_digits(*digits) && digits->size() >= 6 && digits->size() <= 20);
        (void)wa_chat_address(wa_endpoints_standard(), *digits);
    }
    if (auto digits = wa_bridge_digits(text)) {
        FUZZ_CHECK(all_digits(*digits) && digits->size() >= 6 && digits->size() <= 15);
        FUZZ_CHECK(wa_chat_digits(text) == digits);
    }
    (void)wa_insert_text_script(text);

    if (json_nests_deeper_than(text, 64)) return 0;
    const Json args = Json::parse(text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return 0;

    const Json& bounds = args.contains("bounds") ? args["bounds"] : args;
    if (const std::optional<Rect> asked = wa_bounds_of(bounds)) {
        const Rect main{0, 40, 800, 560};
        const Rect pane = wa_pane_rect(main, *asked);
        FUZZ_CHECK(std::isfinite(pane.x) && std::isfinite(pane.y) && std::isfinite(pane.w) && std::isfinite(pane.h));
        FUZZ_CHECK(pane.w >= 1 && pane.h >= 1);
        FUZZ_CHECK(pane.x >= main.x && pane.y >= main.y);
        FUZZ_CHECK(pane.x + pane.w <= main.x + main.w && pane.y + pane.h <= main.y + main.h);
    }
    FUZZ_CHECK(wa_unread_of(args) <= wa_max_unread);
    (void)wa_report_misses_list(args);
    if (args.contains("images")) {
        const auto images = wa_paste_images_of(args["images"]);
        if (const auto* list = images.value_if()) {
            FUZZ_CHECK(!list->empty() && list->size() <= wa_max_images);
            std::size_t total = 0;
            for (const PasteImage& image : *list) total += image.base64.size();
            FUZZ_CHECK(total <= wa_max_images_total_bytes);
            (void)wa_paste_images_script(*list, args.contains("caption") && args["caption"].is_string()
                                                    ? args["caption"].get<std::string>()
                                                    : std::string());
        }
    }
    UnreadTracker tracker;
    const UnreadStep first = track_unread(tracker, wa_unread_of(args), false);
    FUZZ_CHECK(first.changed);
    (void)wa_unread_text(wa_unread_of(args));
    return 0;
}
