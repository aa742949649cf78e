#pragma once

// The bottom of the host: the application handle with each feature's state, and the event
// channel every module publishes to pages through. The composition of the features (start-up,
// command registration, the main window's rules) is startup.h, at the top.

#include "commands.h"
#include "access.h"
#include "clipboard/state.h"
#include "build_config.h"
#include "collect/state.h"
#include "desktop/state.h"
#include "downloads/state.h"
#include "events.h"
#include "dialogs/state.h"
#include "assistant/state.h"
#include "locked.h"
#include "shell.h"
#include "sidecar/state.h"
#include "site/state.h"
#include "tabs/state.h"
#include "update/state.h"
#include "whatsapp/state.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qb {

inline constexpr std::string_view product_name = "翠屿引擎工作台";

// The program's own page and its routes.
std::string own_page_url(std::string_view route = {});

// The application handle: reachable from every command, handler and task. It owns one state
// struct per feature; each piece of state has its own lock, and no code holds two at once.
struct App {
    explicit App(Shell& shell);

    Shell& shell;
    CommandTable commands;
    Locked<GrantTable> grants;
    TabsState tabs;
    SiteState site;
    SidecarState sidecar;
    WhatsAppState whatsapp;
    UpdateState update;
    CollectState collect;
    DownloadsState downloads;
    DialogsState dialogs;
    std::atomic<bool> quitting{false};
    DesktopState desktop;
    // What lower features tell higher ones, wired by the start-up.
    HostEvents events;
    // Where page scripts are looked for instead of the usual places (tests).
    std::vector<std::filesystem::path> page_script_folders;
    AssistantState assistant;
    // Last, so that the watch's thread has ended before any other state goes.
    ClipboardState clipboard;
};

// The scripts the host puts into pages (page-scripts/: agent-inject.js, collector-inject.js,
// prospect-inject.js, wa-inject.js), read at each use from page-scripts/ beside the program,
// else the source tree's (a build), or from app.page_script_folders alone when it is set
// (tests). Empty, and logged, when none has it.
std::string page_script(App& app, std::string_view name);
// Adds the access row `name` (for `origin` where the row names none) the first time it is needed
// in this run.
void grant_once(App& app, std::string_view name, std::string_view origin = {});

// Hands an address to the system's default handler without holding the caller; a failure is
// logged.
void open_outside(App& app, std::string url);

// Events to pages. Only views whose grant allows listening at their current address get them.
void emit_event(App& app, std::string_view event, std::string_view payload_json);
void emit_event_to(App& app, std::string_view label, std::string_view event, std::string_view payload_json);

} // namespace qb
