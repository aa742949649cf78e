#pragma once

// The clipboard link watch: links to other sites that the user copies are offered to the
// back office in the main tab ("clipboard-links", a JSON array of the links, to "main" only).

#include <chrono>

namespace qb {

struct App;

inline constexpr std::chrono::milliseconds clipboard_watch_interval{1500};

// Starts the watch on a thread of its own. Every `interval` it reads the setting
// "clipboardWatch" (false: the clipboard is not read), has the window thread read the
// clipboard's text (the system's clipboard belongs to that thread) and sends the links of a
// text it has not just seen (extract_links, with the connected site's origin). It runs until
// clipboard_watch_stop or the end of the App; a watch already running is stopped first.
void clipboard_watch_start(App& app, std::chrono::milliseconds interval = clipboard_watch_interval);
// Stops the watch and waits for its thread, even while the window thread is not answering.
void clipboard_watch_stop(App& app);

} // namespace qb
