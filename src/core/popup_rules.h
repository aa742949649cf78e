#pragma once

#include "url.h"

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// The workbench's own pages are served by the program itself under this scheme, with the
// host own_page_host ("quillbeam-app://workbench/index.html#/tabs").
inline constexpr std::string_view own_page_scheme = "quillbeam-app";
inline constexpr std::string_view own_page_host = "workbench";

// Host names of the outside services the address tests single out. Configuration: the
// roles are fixed, the values are the real services'.
namespace service_hosts {
inline constexpr std::string_view google_name_label = "google";
inline constexpr std::string_view google_accounts_host_prefix = "accounts.google.";
inline constexpr std::string_view google_mail_host = "mail.google.com";
inline constexpr std::string_view youtube_account_host = "accounts.youtube.com";
inline constexpr std::string_view linkedin_short_link_domain = "lnkd.in";
inline constexpr std::string_view linkedin_main_domain = "linkedin.com";
inline constexpr std::string_view linkedin_name_label = "linkedin";
} // namespace service_hosts

// Address tests shared by every web view's navigation and pop-up rules. None keeps state;
// a text that is not an absolute URL answers no.
bool is_own_page(std::string_view address);
bool is_own_page(const Url& url);
// This computer: own pages, "localhost" names, and every loopback or unspecified address
// however it is written (127.0.0.0/8, 0.0.0.0, ::1, ::, and their IPv4-mapped forms).
bool is_local_address(std::string_view address);
bool is_local_address(const Url& url);
// A numeric address as the system resolver gives it ("127.0.1.1", "::1", "::ffff:127.0.0.1"),
// by the same rule: loopback or unspecified. Any other text, a name included, answers no.
bool is_local_numeric_address(std::string_view text);
// Whether a web address names its host by a NAME the system would have to resolve to know
// where it leads: not an IP literal, and not already this computer by how it is written.
bool has_host_name_to_resolve(const Url& url);
bool is_linkedin(std::string_view address);
bool is_google_account_domain(std::string_view address);
bool is_account_signin_page(std::string_view address);
bool prospector_page_allowed(std::string_view address);
bool collector_page_allowed(std::string_view address);
// The registrable part of a host ("shop.example.co.uk" -> "example.co.uk"), used to tell
// whether two addresses belong to the same web site. IP addresses are their own key.
std::string site_key(std::string_view host);

// Whether an address may be opened in a web tab: a web page, or the source of one
// ("view-source:" and the page's address, by the page's rules).
struct TabUrlCheck {
    std::optional<std::string> url; // the normalized address when accepted; this is what a tab stores
    std::string error;              // the message for the user when refused
    bool accepted() const { return url.has_value(); }
};
TabUrlCheck check_tab_url(std::string_view text);

// The engine's address of a page's source ("view-source:https://a.test/"), for a page a web
// tab may open; none for any other: the workbench's own pages, this computer's, other
// schemes', a source itself.
inline constexpr std::string_view view_source_scheme = "view-source";
std::optional<std::string> view_source_address(std::string_view page);

} // namespace qb
