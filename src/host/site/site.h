#pragma once

// The connection to the company's back office ("the site"): connecting with a one-time
// code, entering with the device key kept in the system credential store, the access grant
// for the site's pages, disconnecting, deep links, and the page bridge the site's pages use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct App;

// The origin a typed site address stands for: https unless it says http on this computer.
// None for anything that is not a usable site address.
std::optional<std::string> normalize_site(std::string_view text);

// The device name the site sees: COMPUTERNAME, else HOSTNAME, else "我的电脑".
std::string device_name();

// What to tell the user after the credential store refused a key: a short text of ours for
// the store's own (English) reason; the reason itself belongs in the log.
std::string credential_failure_reason(std::string_view original);

void register_site_commands(App& app);

// Makes `origin` the connected site, for the host and for the connection guard, which lets web
// views connect to its host and port even where that is this computer.
void set_site_origin(App& app, const std::string& origin);

// Grants the site's pages in "main" and "assistant" the bridge, once per origin and run.
void grant_site_access(App& app, const std::string& origin);

// Enters the site with the stored key; throws CommandError with the text for the user.
void enter_site(App& app, const std::string& next);

// The site sent the main view to its login page: enter again, or show the offline screen.
void reenter_site(App& app);

} // namespace qb
