#pragma once

// What collection and prospecting keep between calls, in memory only.

#include "json.h"
#include "locked.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qb {

// The collection in progress. One lock for all of it: a report is checked against the address
// and sent with the nonce of the same collection, and a page loading in the collector is given
// the rules of the collection that sent it there.
struct Collection {
    std::optional<std::string> nonce; // none when no collection is in progress
    std::optional<std::string> address;
    Json rules = Json::object();
};

// The prospecting run in progress, its rules, and the user's last sign-in page.
struct ProspectRun {
    std::optional<std::string> nonce; // none: no run (or the user is signing in)
    std::optional<Json> rules;
    std::optional<std::chrono::steady_clock::time_point> manual_open_at;
};

struct CollectState {
    Locked<Collection> collection;
    Locked<ProspectRun> prospect;
    // The monotonic clock of the sign-in guard; tests replace it.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    // How long the sign-in flow waits for the sidecar to pause prospecting.
    std::chrono::milliseconds pause_wait{3000};
};

} // namespace qb
