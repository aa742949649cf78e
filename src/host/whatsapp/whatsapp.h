#pragma once

// The WhatsApp pane: WhatsApp Web in the view "whatsapp" laid over the main tab where the back
// office asks for it, driven by the back office (chats, text, pictures), with the page
// script's reports turned into the "wa-unread" event, desktop notifications and a watch on
// the page script itself ("wa-health").

#include "geometry.h"
#include "result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qb {

struct App;

// Points the pane at a WhatsApp Web other than the real one (the tests' stand-in), for this
// run; ignored unless set. Its value is an https start address ("https://web.whatsapp.test:8443/").
inline constexpr const char* wa_home_variable = "QUILLBEAM_WA_HOME";

void register_whatsapp_commands(App& app);

// Makes the view at `address`: over the main tab at `bounds` (relative to the main tab's page),
// or off-screen when `hidden` or the main tab is not shown.
Result<void> create_wa_view(App& app, const std::string& address, const Rect& bounds, bool hidden);
// Puts an existing view where the pane belongs now: over the main tab when the pane is open and
// the main tab is shown, else off-screen.
void place_wa_view(App& app);

} // namespace qb
