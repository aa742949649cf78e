// One refresh's computation on a busy workspace (4 panes, 30 web tabs): the layout, the
// positioning plan and the snapshot serialised to text; and the same snapshot while a tab
// is being dragged, which tries every split on copies of the model.

#include "geometry.h"
#include "snapshot.h"
#include "tabs_model.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

// The split calls name tabs by literal id, so they depend on a new model numbering its web tabs
// web-1, web-2, web-3 in the order they are made. One pane and three splits give the four panes
// that BM_RefreshComputation checks for.
qb::TabsModel busy_workspace() {
    qb::TabsModel m;
    for (int i = 1; i <= 30; ++i) {
        const std::string id = m.new_web_tab(
            "https://shop" + std::to_string(i) + ".example.com/products?page=" + std::to_string(i), false);
        m.set_title(id, "商品列表 · 第 " + std::to_string(i) + " 页");
    }
    m.split_tab("web-1", 1, qb::Side::Right, 1280, 820);
    m.split_tab("web-2", 1, qb::Side::Bottom, 1280, 820);
    m.split_tab("web-3", 2, qb::Side::Bottom, 1280, 820);
    return m;
}

void BM_RefreshComputation(benchmark::State& state) {
    const qb::TabsModel model = busy_workspace();
    // After SkipWithError the timed loop runs no iterations, so a workspace of another shape
    // reports an error, not a misleading time.
    if (model.leaf_count() != 4) state.SkipWithError("workspace is not four panes");
    std::set<std::string, std::less<>> views{"tabbar",       "pane-0",    "pane-1",    "pane-2",
                                             "pane-3",       "divider-0", "divider-1", "divider-2",
                                             "dock-divider", "overlay",   "main"};
    // The tabs' own ids join the fixed labels, so the lookup below answers yes for web tabs too.
    for (const auto& info : model.infos)
        views.insert(info.id);
    // The input holds a pointer to the model and a lambda that refers to the set, so both must
    // outlive the loop.
    const qb::PositionInput input{{1280, 820}, &model, false,
                                  false,       {},     [&](std::string_view l) { return views.contains(l); }};
    for (auto _ : state) {
        qb::PositionPlan plan = qb::plan_positions(input);
        std::string text = qb::snapshot_text(qb::Size{1280, 820}, qb::DragState{}, model);
        benchmark::DoNotOptimize(plan);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RefreshComputation)->Unit(benchmark::kMicrosecond);

// The model and the drag are built before the loop, which leaves only the snapshot in the measured
// time.
void BM_SnapshotDuringTabDrag(benchmark::State& state) {
    const qb::TabsModel model = busy_workspace();
    const qb::DragState drag = qb::DragState::of_tab("web-3");
    for (auto _ : state) {
        std::string text = qb::snapshot_text(qb::Size{1280, 820}, drag, model);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SnapshotDuringTabDrag)->Unit(benchmark::kMicrosecond);

} // namespace
