// What the collector, prospector and assistant page scripts report, as a hostile page may
// forge it: any JSON reaches the host's rules. Whatever they keep of it can be written out
// again (a text cut short must not end inside a character), and the limits hold.

#include "agent_rules.h"
#include "collect_rules.h"
#include "fuzz_check.h"

#include <cmath>

using namespace qb;

namespace {

// Written out as the host sends it on: to a page, the sidecar or a log.
void writable(const Json& value) {
    (void)value.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    if (json_nests_deeper_than(text, 64)) return 0;
    const Json payload = Json::parse(text, nullptr, false);
    if (payload.is_discarded()) return 0;

    // Collector and prospector.
    (void)report_from_other_site(payload, "https://shop.test/item/1");
    (void)report_finishes_collection(payload);
    writable(prospector_report_page(payload, std::string("https://directory.test/search?q=1")));
    writable(prospector_report_page(payload, std::nullopt));
    writable(prospector_rules_answer(payload, false));
    const PageWindowOpen collector = collector_open_from_event(payload);
    const PageWindowOpen prospector = prospector_open_from_event(payload);
    for (const PageWindowOpen* open : {&collector, &prospector}) {
        writable(Json(open->url));
        writable(Json(open->nonce));
        if (open->rules) writable(*open->rules);
    }
    if (collector.rules) (void)collector_prelude(*collector.rules);

    // Assistant.
    const PageReply reply = interpret_page_reply(payload);
    FUZZ_CHECK(reply.ok || !reply.error.empty());
    if (reply.ok) writable(agent_action_result(reply.data));
    const Json& member = payload.is_object() && payload.contains("v") ? payload["v"] : payload;
    const std::string status = agent_status_text(member);
    const std::string id = agent_element_id(member);
    const std::string label = agent_point_label(member);
    FUZZ_CHECK(status.size() <= 80 * 4 && id.size() <= 16 * 4 && label.size() <= 60 * 4);
    for (const std::string* kept : {&status, &id, &label}) writable(Json(*kept));
    const ReadLimits limits = agent_read_limits(member);
    FUZZ_CHECK(limits.max_text >= 200 && limits.max_text <= 30000 && limits.max_links >= 0 && limits.max_links <= 500);
    if (const auto dy = agent_scroll_distance(member)) FUZZ_CHECK(std::isfinite(*dy));
    writable(page_request("n", "read", member));
    return 0;
}
