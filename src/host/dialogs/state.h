#pragma once

// What the page-dialogs feature keeps: per tab, the last dialog's site and the sites silenced;
// per view, the last sign-in answer given (a second request for the same realm soon after
// means it was refused); tabs whose close waits on their page; a quit that asks the pages.

#include "locked.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace qb {

struct TabDialogMemory {
    std::string last_origin; // of the last dialog that ended
    std::chrono::steady_clock::time_point last_end;
    std::set<std::string, std::less<>> silenced; // origins whose dialogs are answered at once
};

struct SignInTry {
    std::string key; // origin + " " + realm
    std::chrono::steady_clock::time_point at;
    std::string user;
};

// A web tab whose close waits on its page; `round` tells this close from a later one.
struct PendingClose {
    std::uint64_t round = 0;
    std::function<void()> after;
};

struct QuitRound {
    std::set<std::string, std::less<>> waiting; // views whose page has not agreed yet
};

// A dialog a page waits on, as the host knows it.
struct OpenPageDialog {
    std::string label;
    std::string tab;
    std::string origin;  // the full origin, "https://a.test"
    std::string sign_in; // a sign-in's key: origin + " " + realm
};

struct DialogsState {
    Locked<std::map<std::uint64_t, OpenPageDialog>> open;             // by dialog id
    Locked<std::map<std::string, TabDialogMemory, std::less<>>> tabs; // by tab id
    Locked<std::map<std::string, SignInTry, std::less<>>> sign_in;    // by view label
    Locked<std::map<std::string, PendingClose, std::less<>>> closing; // web tabs waiting on beforeunload
    Locked<std::optional<QuitRound>> quit;
    Locked<std::uint64_t> proxy_dialog{0}; // the open question for the user's proxy's sign-in
};

} // namespace qb
