// Restoring the workspace from a "tabs" entry of any shape, as config.json may hold it after
// a hand edit: no crash, and what is restored saves and restores to itself.

#include "fuzz_check.h"
#include "workspace.h"

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    // config.json is measured before it is parsed, as the host reads it.
    if (json_nests_deeper_than(text, 64)) return 0;
    const Json entry = Json::parse(text, nullptr, false);
    if (entry.is_discarded()) return 0;

    TabsModel current;
    current.dock_width = 420;
    current.dock_open = true;
    const TabsModel restored = restore_workspace_model(entry, current);
    FUZZ_CHECK(restored.dock_width == current.dock_width && restored.dock_open == current.dock_open);
    FUZZ_CHECK(restored.infos.size() <= restore_max_web_tabs);
    FUZZ_CHECK(restored.contains_pane(restored.focused_pane));

    const Json saved = workspace_entry(restored);
    const TabsModel again = restore_workspace_model(saved, current);
    FUZZ_CHECK(workspace_entry(again) == saved);
    (void)saved.dump();
    return 0;
}
