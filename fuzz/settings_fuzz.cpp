// Settings from a stored document and a page's patch of any shape: the record keeps its
// keys in order, a patch applied twice is the patch applied once, and the theme is
// always one of the three.

#include "fuzz_check.h"
#include "settings.h"

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    if (json_nests_deeper_than(text, 64)) return 0;
    // Two JSON texts: the stored document, a line feed, the patch.
    const std::size_t feed = text.find('\n');
    const Json document = Json::parse(text.substr(0, feed), nullptr, false);
    const Json patch =
        feed == std::string_view::npos ? Json::object() : Json::parse(text.substr(feed + 1), nullptr, false);
    if (document.is_discarded() || patch.is_discarded()) return 0;

    const Json settings = settings_from_document(document);
    const Json patched = settings_apply_patch(settings, patch);
    for (const Json* record : {&settings, &patched}) {
        FUZZ_CHECK(record->is_object() && record->size() == settings_keys.size());
        std::size_t i = 0;
        for (const auto& [key, value] : record->items()) FUZZ_CHECK(key == settings_keys[i++]);
        (void)theme_choice(*record);
        (void)record->dump();
    }
    FUZZ_CHECK(settings_apply_patch(patched, patch) == patched);
    return 0;
}
