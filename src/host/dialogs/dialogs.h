#pragma once

// Page dialogs (alert, confirm, prompt, the leave-page question, a site's sign-in) drawn in
// the tab's pane by its address strip; closing a tab and quitting through the pages'
// beforeunload handlers.

#include "shell.h"

#include <functional>
#include <string>

namespace qb {

struct App;

// The service under which remembered site sign-ins are kept in the credential store.
inline constexpr std::string_view site_login_service = "quillbeam-site-login";
// A page that does not answer the close request within this is closed anyway.
inline constexpr int close_answer_ms = 1500;

// Adds the dialog and close handlers to the handlers of a view that belongs to a tab (the
// tab's own views and the WhatsApp pane, which counts as "main"); others are left alone.
void add_dialog_handlers(App& app, const std::string& label, ViewHandlers& handlers);
// When the view took the keyboard while its tab shows a dialog: the card gets it instead.
// True when it did.
bool focus_dialog_instead(App& app, const std::string& tab);

// A tab the person asked to close: a web tab with a live page runs its beforeunload handlers
// first and may ask ("留下" keeps the tab); the tab closes once it agreed, and `after` runs
// then. False: nothing to ask, the tab may close at once.
bool ask_before_closing(App& app, const std::string& id, const std::function<void()>& after);
// A tab was closed: its dialogs and its waiting close go with it.
void dialogs_tab_closed(App& app, const std::string& id);
// The tray's quit: every web tab and "后台" may ask first; a "留下" cancels the quit.
void quit_asking(App& app);

void register_dialog_commands(App& app);

} // namespace qb
