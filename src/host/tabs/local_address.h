#pragma once

// Views of outside pages (web tabs, the collector, the prospector) never reach this computer:
// the connection guard in front of the engine refuses a connection whose host leads here, and
// the engine's load fails. The host then says so where the person looks.

#include <string>

namespace qb {

struct App;

// For the load of `url` in view `label` that failed so. A web tab says "不能打开本机地址" in
// its strip, goes back to its page and keeps its saved address; the collector and the
// prospector, having no strip, log it with the site only (an address can carry what the log
// should not).
void refuse_local_address(App& app, const std::string& label, const std::string& url);

// For each finished load of web tab `id`: once back at its page after a refusal, the strip says
// why (a load's start clears the notice, so it is shown only now).
void back_at_page_after_refusal(App& app, const std::string& id);

} // namespace qb
