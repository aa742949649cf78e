#pragma once

// A started workbench on the in-memory shell, with its data and log folders in a fresh
// temporary directory: what host tests drive commands and page events through.

#include "sidecar/sidecar.h"
#include "startup.h"
#include "log.h"
#include "fake/fake_shell.h"

#include <functional>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qb::test {

class TempHome {
  public:
    TempHome() {
        char pattern[] = "/tmp/qb-host-XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        log_reset_for_tests();
    }
    ~TempHome() {
        log_reset_for_tests();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path config_file() const {
        return m_root / "config/cn.fernvale.quillbeam.workbench/config.json";
    }
    void write_config(const std::string& text) const {
        std::filesystem::create_directories(config_file().parent_path());
        std::ofstream(config_file()) << text;
    }
    Json read_config() const {
        std::ifstream in(config_file());
        return in ? Json::parse(in, nullptr, false) : Json();
    }

  private:
    std::filesystem::path m_root;
};

// What the workbench has logged so far in this test's folder.
inline std::string log_text() {
    const auto folder = log_folder();
    if (!folder) return {};
    std::ifstream in(*folder / "workbench.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Workbench {
    FakeShell shell;
    App app{shell};

    /// `tab_bar_loads`: the tab bar's page finishes loading right after the start-up, as in
    /// the engine (the other fixed pages and the sidecar wait for it).
    /// `prepare`: what a test puts in place of the build's own configuration before the start.
    explicit Workbench(StartOptions options = {false, {}, false, false}, bool tab_bar_loads = true,
                       const std::function<void(App&)>& prepare = {}) {
        // Without a sidecar, requests give up after 0.3 s instead of 15 s.
        if (!options.start_sidecar) app.sidecar.port_polls = 3;
        if (prepare) prepare(app);
        register_commands(app);
        connect_channel(app);
        if (auto started = start_up(app, options); !started.ok()) ADD_FAILURE() << failure_line(started.failure());
        shell.drain();
        if (tab_bar_loads) tab_bar_loaded();
    }

    void tab_bar_loaded() { page_loaded("tabbar"); }
    static constexpr const char* tab_bar_url = "quillbeam-app://workbench/index.html#/tabs";

    /// Plays the engine loading the view's page to its end.
    void page_loaded(const std::string& label) {
        const std::string url = view(label).url;
        auto& load = view(label).handlers.load;
        load(true, url);
        load(false, url);
        shell.drain();
    }

    ~Workbench() { sidecar_stop(app); }

    FakeShell::Reply call(std::string_view command, const Json& args = Json::object(),
                          std::string_view label = "tabbar") {
        return shell.invoke(label, command, args);
    }
    Json ok(std::string_view command, const Json& args = Json::object(), std::string_view label = "tabbar") {
        auto reply = call(command, args, label);
        EXPECT_TRUE(reply.ok) << command << ": " << reply.payload;
        return reply.ok ? reply.json() : Json();
    }
    std::string error(std::string_view command, const Json& args = Json::object(),
                      std::string_view label = "tabbar") {
        auto reply = call(command, args, label);
        EXPECT_FALSE(reply.ok) << command << " succeeded: " << reply.payload;
        return reply.payload;
    }
    Json snapshot() { return ok("tabs_state"); }
    // The snapshot's entry of tab `id`; null when there is none.
    Json tab_entry(const std::string& id) {
        const Json state = snapshot();
        for (const Json& tab : state["tabs"])
            if (tab["id"] == id) return tab;
        return Json();
    }
    FakeView& view(std::string_view label) {
        auto it = shell.views.find(label);
        if (it == shell.views.end()) throw std::runtime_error("no view " + std::string(label));
        return it->second;
    }
};

} // namespace qb::test
