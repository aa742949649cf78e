// Where the program finds its sidecar: the installed folder beside it (with its own node or
// the system's), else the source tree it was built from.

#include "host_fixture.h"

#include <fstream>

#include <unistd.h>

namespace qb {
namespace {

using test::TempHome;

TEST(SidecarLocationTest, AnInstalledSidecarIsRunByItsOwnNodeOrTheSystemsOne) {
    TempHome home;
    const auto folder = std::filesystem::temp_directory_path() / ("qb-install-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "sidecar");
    const auto source_tree_script = std::filesystem::path(QB_SOURCE_DIR) / "sidecar" / "dist" / "main.mjs";

    // Nothing installed beside the program: the build tree's layout.
    auto found = locate_sidecar_in(folder);
    EXPECT_EQ(found.interpreter, "node");
    EXPECT_EQ(found.script, source_tree_script);
    found = locate_sidecar_in(std::nullopt);
    EXPECT_EQ(found.script, source_tree_script);

    // The installed script, no node of its own (the Debian package): the system's node.
    std::ofstream(folder / "sidecar" / "main.mjs") << "";
    found = locate_sidecar_in(folder);
    EXPECT_EQ(found.interpreter, "node");
    EXPECT_EQ(found.script, folder / "sidecar" / "main.mjs");

    // With a node of its own.
    std::filesystem::create_directories(folder / "node");
    std::ofstream(folder / "node" / "node") << "";
    found = locate_sidecar_in(folder);
    EXPECT_EQ(found.interpreter, folder / "node" / "node");
    EXPECT_EQ(found.script, folder / "sidecar" / "main.mjs");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace qb
