/*
 * Keeps the commands that pages can invoke in one table and derives the rest from it. command_spec
 * and arg_spec search it by name, and the two name functions put its enum values into words.
 * own_pages_command_map walks the same rows and writes those open to OwnPages as a TypeScript
 * interface, so an edited row changes the lookups and the produced text together. The table is
 * built on first use and is constant from then on.
 */
#include "command_contract.h"

#include <algorithm>

namespace qb {

namespace {

// Short names for the argument types, so that a table row reads as an argument's name followed by
// its type.
constexpr ArgType text = ArgType::Text;
constexpr ArgType number = ArgType::Number;
constexpr ArgType boolean = ArgType::Boolean;
constexpr ArgType object = ArgType::Object;
constexpr ArgType list = ArgType::List;
constexpr ArgType any = ArgType::Any;
// Stands for true in an argument's third place. An argument that is required but has its own
// TypeScript type in the fourth place has to write false there, as "action" of tabs_history does.
constexpr bool optional = true;

using enum CommandKind;

// The site's bridge and the assistant page share these.
constexpr unsigned site_and_assistant = SitePages | Assistant;

} // namespace

// A row gives the name, the kind, the arguments, the callers, the result's TypeScript type and
// sometimes a note. Callers is a bit mask: OwnPages | SitePages opens a command to both, and 0 to
// none, in which case the note says why. A row that includes OwnPages needs a result type, because
// own_pages_command_map prints it; rows for other callers may leave it out. Names should stay
// unique, since command_spec stops at the first match.
const std::vector<CommandSpec>& command_contract() {
    // A local static is initialised once, even when several threads make the first call together.
    // Callers may therefore keep references and pointers into it for as long as the program runs.
    static const std::vector<CommandSpec> table{
        // ---- the connect screen and the site connection
        {"app_info", Waits, {}, OwnPages, "AppInfo"},
        {"take_deep_links", Quick, {}, OwnPages, "string[]"},
        {"connect_preview", Waits, {{"site", text}, {"code", text}}, OwnPages, "ConnectPreview"},
        {"connect_site", Waits, {{"site", text}, {"code", text}}, OwnPages, "unknown"},
        {"enter_site", Waits, {{"next", text, optional}}, OwnPages, "null"},
        {"disconnect_site", Waits, {}, 0, "null",
         "the connect screen has no disconnect; the site's pages use bridge_disconnect"},
        {"bridge_settings",
         Quick,
         {{"patch", object, optional, "Partial<WorkbenchSettings>"}},
         OwnPages | SitePages,
         "WorkbenchSettings"},

        // ---- the page bridge of the site's pages
        {"bridge_info", Waits, {}, SitePages},
        {"bridge_call", Later, {{"method", text}, {"path", text}, {"body", any, optional}}, site_and_assistant},
        {"bridge_disconnect", Waits, {}, SitePages, "null"},
        {"bridge_notify", Waits, {{"title", text}, {"body", text}, {"link", text, optional}}, SitePages, "null"},
        {"bridge_pick_file", Waits, {{"title", text, optional}, {"extensions", list, optional}}, SitePages},
        {"bridge_pick_folder", Waits, {{"title", text, optional}}, SitePages},
        {"bridge_save_file", Waits, {{"title", text, optional}, {"defaultName", text, optional}}, SitePages},
        {"bridge_open_external", Waits, {{"url", text}}, OwnPages | site_and_assistant, "null"},
        {"bridge_tab_open", Quick, {{"url", text}, {"focus", boolean, optional}}, site_and_assistant},

        // ---- collection and prospecting
        {"bridge_collector_open",
         Waits,
         {{"url", text}, {"nonce", text}, {"visible", boolean}},
         SitePages,
         "null"},
        {"collector_report", Later, {{"nonce", text}, {"payload", any, optional}}, Collector},
        {"bridge_prospector_open", Waits, {{"url", text}, {"visible", boolean}}, SitePages},
        {"bridge_prospector_show", Quick, {}, SitePages, "null"},
        {"prospector_report", Later, {{"payload", any, optional}}, Prospector},

        // ---- the assistant
        {"bridge_agent_dock",
         Quick,
         {{"open", boolean, optional}},
         OwnPages | site_and_assistant,
         "{ open: boolean }"},
        {"bridge_agent_session",
         Long,
         {{"tabId", text}, {"on", boolean}, {"status", any, optional}},
         site_and_assistant},
        {"bridge_agent_tabs", Quick, {}, site_and_assistant},
        {"bridge_agent_read", Long, {{"tabId", text}, {"opts", any, optional}}, site_and_assistant},
        {"bridge_agent_act", Long, {{"tabId", text}, {"action", any}}, site_and_assistant},
        {"agent_report", Quick, {{"nonce", text}, {"payload", any, optional}}, SitePages | WebTabs, "null"},

        // ---- the WhatsApp pane
        {"wa_show", Waits, {{"bounds", any}}, SitePages, "null"},
        {"wa_hide", Quick, {}, SitePages, "null"},
        {"wa_reload", Quick, {}, SitePages, "null"},
        {"wa_state", Quick, {}, SitePages},
        {"wa_open_chat", Quick, {{"phone", text}}, SitePages, "null"},
        {"wa_insert_text", Quick, {{"text", text}}, SitePages, "null"},
        {"wa_paste_images", Waits, {{"images", any}, {"caption", text, optional}}, SitePages, "null"},
        {"wa_report", Quick, {{"payload", any, optional}}, WhatsApp, "null"},
        {"bridge_whatsapp_open_chat", Waits, {{"phone", text}}, SitePages, "null"},

        // ---- tabs, the tab bar and the address strips
        {"tabs_state", Quick, {}, OwnPages, "Snapshot"},
        {"tabs_new", Quick, {}, OwnPages, "string"},
        {"tabs_select", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_close", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_navigate", Quick, {{"id", text}, {"url", text}}, OwnPages, "null"},
        {"tabs_history",
         Quick,
         {{"id", text}, {"action", text, false, "'back' | 'forward' | 'reload' | 'stop'"}},
         OwnPages,
         "null"},
        {"tabs_focus_pane", Quick, {{"pane", number}}, OwnPages, "null"},
        {"tabs_unsplit", Quick, {}, 0, "null", "the tab menu's \"取消分屏\" item does it through the menu handler"},
        {"tabs_menu", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_list_menu", Quick, {}, OwnPages, "null"},

        // ---- drag, drop and resize
        {"tabs_drag_start", Quick, {{"id", text}, {"kind", text, false, "'tab' | 'resize' | 'dock'"}}, OwnPages, "null"},
        {"tabs_drag_pointer",
         Quick,
         {{"phase", text, false, "'move' | 'up'"}, {"x", number}, {"y", number}},
         OwnPages,
         "null"},
        {"tabs_drag_cancel", Quick, {}, OwnPages, "null"},
        {"tabs_drop", Quick, {{"pane", number}, {"zone", text}}, OwnPages, "boolean"},
        {"tabs_drop_bar", Quick, {{"id", text}, {"index", number, optional}}, OwnPages, "null"},
        {"tabs_set_ratio", Quick, {{"id", number}, {"ratio", number}, {"save", boolean, optional}}, OwnPages, "null"},
        {"tabs_set_dock_width", Quick, {{"width", number}, {"save", boolean, optional}}, OwnPages, "null"},

        // ---- the strips' requests, pop-up notices, certificate pages and page dialogs
        {"tabs_permission_answer",
         Quick,
         {{"id", text}, {"ask", number}, {"allow", boolean}},
         OwnPages,
         "null"},
        {"tabs_permission_revoke",
         Quick,
         {{"id", text}, {"feature", text, false, "PermissionFeature"}},
         OwnPages,
         "null"},
        {"tabs_permission_menu", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_popup_open", Quick, {{"id", text}}, OwnPages, "string"},
        {"tabs_popup_dismiss", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_certificate_continue", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_dialog_answer",
         Quick,
         {{"id", text},
          {"dialog", number},
          {"ok", boolean},
          {"text", text, optional},
          {"silence", boolean, optional},
          {"user", text, optional},
          {"password", text, optional},
          {"remember", boolean, optional}},
         OwnPages,
         "null"},

        // ---- the strip's find bar and zoom sign
        {"tabs_find", Quick, {{"id", text}, {"text", text}, {"backward", boolean, optional}}, OwnPages, "null"},
        {"tabs_find_close", Quick, {{"id", text}}, OwnPages, "null"},
        {"tabs_zoom", Quick, {{"id", text}, {"action", text, false, "'in' | 'out' | 'reset'"}}, OwnPages, "null"},

        // ---- downloads
        {"downloads_state", Quick, {}, OwnPages, "DownloadsState"},
        {"downloads_panel", Quick, {{"open", boolean, optional}}, OwnPages, "{ open: boolean }"},
        {"downloads_cancel", Quick, {{"id", number}}, OwnPages, "DownloadsState"},
        {"downloads_retry", Quick, {{"id", number}}, OwnPages, "DownloadsState"},
        {"downloads_clear", Quick, {}, OwnPages, "DownloadsState"},
        {"downloads_open", Waits, {{"id", number}}, OwnPages, "null"},
        {"downloads_show", Waits, {{"id", number}}, OwnPages, "null"},
    };
    return table;
}

// Searches the rows in order for an exact, case-sensitive match. The result points into the static
// table, so it stays valid and is not to be freed; a name without a row gives null, which the
// caller has to test before use.
const CommandSpec* command_spec(std::string_view name) {
    const auto& table = command_contract();
    auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
    return it == table.end() ? nullptr : &*it;
}

// The result points into the given command's own argument list. It lives as long as that
// CommandSpec, so it must not be taken from a temporary copy. Null means that the command declares
// no argument of this name.
const ArgSpec* arg_spec(const CommandSpec& command, std::string_view name) {
    auto it = std::find_if(command.args.begin(), command.args.end(), [&](const ArgSpec& a) { return a.name == name; });
    return it == command.args.end() ? nullptr : &*it;
}

// These are the contract's own words, not TypeScript's: Text is "text" here but "string" in
// ts_type. A new ArgType needs a case in both functions.
std::string_view arg_type_name(ArgType type) {
    switch (type) {
    case ArgType::Text: return "text";
    case ArgType::Number: return "number";
    case ArgType::Boolean: return "boolean";
    case ArgType::Object: return "object";
    case ArgType::List: return "list";
    case ArgType::Any: return "any";
    }
    // Reached only by a value outside the cases above. Leaving out a default label lets compilers
    // that check enum switches warn when a new type has no case.
    return "?";
}

// The returned view is over a string literal, so it can be kept without copying.
std::string_view command_kind_name(CommandKind kind) {
    switch (kind) {
    case CommandKind::Quick: return "quick";
    case CommandKind::Waits: return "waits";
    case CommandKind::Long: return "long";
    case CommandKind::Later: return "later";
    }
    return "?";
}

namespace {

// Gives the type an argument has in the produced interface, either the row's own text or a general
// one for its ArgType.
std::string_view ts_type(const ArgSpec& arg) {
    // The row's text wins because it can be narrower: "patch" of bridge_settings becomes
    // Partial<WorkbenchSettings> instead of Record<string, unknown>. The argument's ArgType is not
    // changed by it.
    if (!arg.ts.empty()) return arg.ts;
    switch (arg.type) {
    case ArgType::Text: return "string";
    case ArgType::Number: return "number";
    case ArgType::Boolean: return "boolean";
    case ArgType::Object: return "Record<string, unknown>";
    case ArgType::List: return "unknown[]";
    case ArgType::Any: return "unknown";
    }
    return "unknown";
}

} // namespace

// Writes a fixed head, then one line for each matching row in table order, so the same table gives
// the same text. The row enter_site, with one optional text, becomes "enter_site: { args: { next?:
// string | null }; result: null };".
std::string own_pages_command_map() {
    // The import list is fixed text and is not gathered from the rows. A row for OwnPages that
    // names a further type from './types' needs that type added here, or the produced interface
    // refers to an unknown name.
    std::string out =
        "// Produced by scripts/contract from the host's command contract (src/core/command_contract.cpp).\n"
        "// Not edited by hand: change the contract and run scripts/contract.\n"
        "\n"
        "import type {\n"
        "  AppInfo,\n"
        "  ConnectPreview,\n"
        "  DownloadsState,\n"
        "  PermissionFeature,\n"
        "  Snapshot,\n"
        "  WorkbenchSettings,\n"
        "} from './types';\n"
        "\n"
        "export type NoArgs = Record<string, never>;\n"
        "\n"
        "/** Every command the workbench's own pages may call: its arguments and its result. */\n"
        "export interface CommandMap {\n";
    for (const CommandSpec& command : command_contract()) {
        // Tests one bit of the mask, so a command shared with other callers, such as
        // bridge_open_external, is included. Rows with callers 0 or only other bits are left out.
        if (!(command.callers & OwnPages)) continue;
        out += "  " + std::string(command.name) + ": { args: ";
        if (command.args.empty()) {
            // NoArgs maps every key to never, so an object with a property in it is a type error.
            // A bare {} type in TypeScript would let such values through.
            out += "NoArgs";
        } else {
            out += "{ ";
            bool first = true;
            for (const ArgSpec& arg : command.args) {
                // The separator goes before each argument but the first, which gives "x: number;
                // y: number" with nothing left over at the end.
                if (!first) out += "; ";
                first = false;
                out += std::string(arg.name) + (arg.optional ? "?: " : ": ") + std::string(ts_type(arg));
                // The question mark lets a page leave the argument out; the added null also lets
                // it send null explicitly, which strict null checks would refuse otherwise. It
                // comes last, so it simply joins a type that is already a union.
                if (arg.optional) out += " | null";
            }
            out += " }";
        }
        // The result type is copied as it stands, and an empty one would leave invalid TypeScript
        // behind the colon.
        out += "; result: " + std::string(command.result) + " };\n";
    }
    out += "}\n";
    return out;
}

} // namespace qb
