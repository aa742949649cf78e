#pragma once

// The command contract: every command a page can invoke, in one table — its name, how it runs,
// its arguments with their types, which pages may call it and what it answers. The host checks
// its registrations against it at start, every argument a command reads is checked against it,
// the access rows take their command lists from it, and the pages' TypeScript command map is
// produced from it (scripts/contract, checked by a test).

#include <string>
#include <string_view>
#include <vector>

namespace qb {

enum class CommandKind {
    Quick, // runs on the calling (UI) thread
    Waits, // waits for a dialog, the system or a page: runs in the background
    Long,  // may wait many seconds for a page: runs outside the pool the waiting commands share
    Later, // starts its work and answers when that ends, holding no thread meanwhile (the sidecar)
};

enum class ArgType {
    Text,
    Number,
    Boolean,
    Object, // a JSON object, read whole
    List,   // a JSON array, read whole
    Any,    // any JSON value, read whole
};

struct ArgSpec {
    std::string_view name;
    ArgType type;
    // Missing and null mean the same; a required argument that is missing fails the call.
    bool optional = false;
    // The pages' TypeScript type where it says more than the JSON type ("'in' | 'out'").
    std::string_view ts = {};
};

// Who may call a command: each bit is one row of the access table.
enum Callers : unsigned {
    OwnPages = 1u << 0,   // the workbench's own pages (row "static")
    SitePages = 1u << 1,  // the connected site's pages in "main" (rows "site-" + n)
    Assistant = 1u << 2,  // the assistant page, on the site's origin (rows "assistant-" + n)
    WebTabs = 1u << 3,    // the assistant's page script in web tabs (row "agent-report")
    Collector = 1u << 4,  // the collector's page script (row "collector")
    Prospector = 1u << 5, // the prospector's page script (row "prospector")
    WhatsApp = 1u << 6,   // the WhatsApp pane's page script (row "whatsapp")
};

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    std::vector<ArgSpec> args;
    unsigned callers; // Callers bits; 0 only with `uncalled`
    std::string_view result = "unknown"; // the pages' TypeScript type of the result
    std::string_view uncalled = {};      // why no page may call it
};

const std::vector<CommandSpec>& command_contract();
const CommandSpec* command_spec(std::string_view name);
const ArgSpec* arg_spec(const CommandSpec& command, std::string_view name);
std::string_view arg_type_name(ArgType type);
std::string_view command_kind_name(CommandKind kind);

// The pages' `CommandMap` (TypeScript) for the commands the workbench's own pages may call.
std::string own_pages_command_map();

} // namespace qb
