#include "wa_rules.h"

#include "popup_rules.h"
#include "tabs_model.h"
#include "text.h"
#include "url.h"

#include <algorithm>
#include <cmath>

namespace qb {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool host_within(std::string_view host, std::string_view domain, bool itself) {
    if (host == domain) return itself;
    return host.size() > domain.size() + 1 && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string js_string(std::string_view text) {
    // JSON text is a JavaScript string literal; bad UTF-8 becomes U+FFFD instead of an error.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Standard and URL-safe base64, with padding and the line breaks some encoders add.
constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_=\r\n";

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0;
}

} // namespace

const WaEndpoints& wa_endpoints_standard() {
    static const WaEndpoints endpoints{"https://web.whatsapp.com/", "https://web.whatsapp.com",
                                       "whatsapp.com", "whatsapp.net"};
    return endpoints;
}

std::optional<WaEndpoints> wa_endpoints_for(std::string_view home) {
    const std::optional<Url> url = parse_url(home);
    if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty() ||
        parse_ipv4(url->host))
        return std::nullopt;
    const std::vector<std::string_view> labels = split_dots(url->host);
    if (labels.size() < 3 || std::any_of(labels.begin(), labels.end(), [](auto l) { return l.empty(); }))
        return std::nullopt;
    const std::string parent = url->host.substr(labels.front().size() + 1);
    const std::string origin = url_origin(*url);
    return WaEndpoints{origin + "/", origin, parent, parent};
}

bool wa_page_allowed(std::string_view address, const WaEndpoints& endpoints) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return false;
    if (url->scheme == "blob" || url->scheme == "about") return true;
    if (url->scheme != "https") return false;
    return host_within(url->host, endpoints.web_domain, true) ||
           host_within(url->host, endpoints.media_domain, false);
}

bool is_external_address(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return false;
    if (url->scheme == "tel" || url->scheme == "mailto") return address.find(':') + 1 < address.size();
    return is_web_scheme(*url) && !url->host.empty() && !is_local_address(*url);
}

// ---- phone numbers --------------------------------------------------------------------

std::optional<std::string> wa_chat_digits(std::string_view phone) {
    std::string digits;
    for (char c : phone)
        if (is_digit(c)) digits.push_back(c);
    if (digits.size() < 6 || digits.size() > 20) return std::nullopt;
    return digits;
}

std::optional<std::string> wa_bridge_digits(std::string_view phone) {
    std::string_view rest = trim(phone);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.size() < 6 || rest.size() > 15 || !std::all_of(rest.begin(), rest.end(), is_digit))
        return std::nullopt;
    return std::string(rest);
}

std::string wa_chat_address(const WaEndpoints& endpoints, std::string_view digits) {
    return endpoints.home + "send?phone=" + std::string(digits);
}

// ---- the pane's rectangle -------------------------------------------------------------

std::optional<Rect> wa_bounds_of(const Json& value) {
    double v[4];
    if (value.is_object()) {
        const char* names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            auto it = value.find(names[i]);
            if (it == value.end() || !it->is_number()) return std::nullopt;
            v[i] = it->get<double>();
        }
    } else if (value.is_array() && value.size() == 4) {
        for (int i = 0; i < 4; ++i) {
            if (!value[i].is_number()) return std::nullopt;
            v[i] = value[i].get<double>();
        }
    } else {
        return std::nullopt;
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

Rect wa_pane_rect(const Rect& main, const Rect& bounds) {
    const double main_w = std::max(main.w, 1.0);
    const double main_h = std::max(main.h, 1.0);
    const double x = std::clamp(finite_or_zero(bounds.x), 0.0, main_w - 1);
    const double y = std::clamp(finite_or_zero(bounds.y), 0.0, main_h - 1);
    const double w = std::clamp(finite_or_zero(bounds.w), 1.0, main_w - x);
    const double h = std::clamp(finite_or_zero(bounds.h), 1.0, main_h - y);
    return {main.x + x, main.y + y, w, h};
}

// ---- unread count ---------------------------------------------------------------------

std::uint32_t wa_unread_of(const Json& payload) {
    if (!payload.is_object()) return 0;
    auto it = payload.find("unread");
    if (it == payload.end() || !it->is_number()) return 0;
    if (it->is_number_unsigned())
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), wa_max_unread));
    if (it->is_number_integer()) {
        const std::int64_t n = it->get<std::int64_t>();
        return n < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(n, wa_max_unread));
    }
    // 3.0 is a whole number as far as a page's JSON is concerned; 2.5 and -1.0 are not counts.
    const double d = it->get<double>();
    if (!std::isfinite(d) || d < 0 || std::floor(d) != d) return 0;
    return static_cast<std::uint32_t>(std::min<double>(d, wa_max_unread));
}

UnreadStep track_unread(UnreadTracker& tracker, std::uint32_t unread, bool quiet) {
    UnreadStep step;
    step.changed = !tracker.has_last || tracker.last != unread;
    tracker.has_last = true;
    tracker.last = unread;
    if (quiet) {
        tracker.notified = unread;
    } else if (unread > tracker.notified) {
        tracker.notified = unread;
        step.notify = true;
    } else if (unread < tracker.notified) {
        tracker.notified = unread;
    }
    return step;
}

std::string wa_unread_text(std::uint32_t unread) {
    return "WhatsApp 有 " + std::to_string(unread) + " 条未读消息";
}

// ---- scripts --------------------------------------------------------------------------

Result<std::vector<PasteImage>> wa_paste_images_of(const Json& images) {
    if (!images.is_array() || images.empty() || images.size() > wa_max_images)
        return Failure{"bad-images", "一次放 1–9 张图"};
    std::vector<PasteImage> out;
    std::size_t total = 0;
    for (const Json& image : images) {
        const Json* base64 = nullptr;
        const Json* name = nullptr;
        if (image.is_object()) {
            auto b = image.find("base64");
            auto n = image.find("name");
            if (b != image.end()) base64 = &*b;
            if (n != image.end()) name = &*n;
        } else if (image.is_array() && image.size() == 2) {
            base64 = &image[0];
            name = &image[1];
        }
        if (!base64 || !name || !base64->is_string() || !name->is_string())
            return Failure{"bad-images", "图片格式不对"};
        const std::string& text = base64->get_ref<const std::string&>();
        if (text.find_first_not_of(base64_alphabet) != std::string::npos) return Failure{"bad-images", "图片格式不对"};
        if (text.size() > wa_max_image_bytes) return Failure{"bad-images", "图片太大"};
        total += text.size();
        out.push_back({text, name->get<std::string>()});
    }
    // One script carries them all into the page; its text is held several times over on the
    // way (host, engine, page) before the page turns it into files.
    if (total > wa_max_images_total_bytes) return Failure{"bad-images", "图片加起来太大（一次最多 4 MB）"};
    return out;
}

std::string wa_insert_text_script(std::string_view text) {
    return "window.__qbWa && window.__qbWa.insertText(" + js_string(utf8_prefix(text, wa_max_text_chars)) +
           ")";
}

std::string wa_paste_images_script(const std::vector<PasteImage>& images, std::string_view caption) {
    Json list = Json::array();
    for (const PasteImage& image : images)
        list.push_back(Json{{"base64", image.base64}, {"name", image.name}});
    return "window.__qbWa && window.__qbWa.pasteImages(" +
           list.dump(-1, ' ', false, Json::error_handler_t::replace) + ", " +
           js_string(utf8_prefix(caption, wa_max_text_chars)) + ")";
}

// ---- health ---------------------------------------------------------------------------

WaHealth wa_health(const WaHealthInput& in) {
    if (!in.since_load) return {};
    const double quiet_for = in.since_report ? *in.since_report : *in.since_load;
    if (quiet_for >= wa_silence_ms) return {false, "silent"};
    if (in.list_missing && *in.list_missing >= wa_missing_list_ms) return {false, "no-chat-list"};
    return {};
}

bool wa_report_misses_list(const Json& payload) {
    if (!payload.is_object()) return false;
    auto chats = payload.find("chats");
    auto login = payload.find("login");
    const bool signing_in = login != payload.end() && login->is_boolean() && login->get<bool>();
    return chats != payload.end() && chats->is_boolean() && !chats->get<bool>() && !signing_in;
}

Json wa_health_json(const WaHealth& health) {
    return Json{{"ok", health.ok}, {"reason", health.ok ? Json() : Json(health.reason)}};
}

} // namespace qb
