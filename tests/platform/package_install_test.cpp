// Installing an update package in place of a program folder: the exchange, its undo, and every
// refusal leaving the running program's folder exactly as it was.

#include "package_install.h"
#include "result_text.h"
#include "update_fixtures.h"

#include <chrono>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qb {
namespace {

using namespace qb::test;

struct Install : ::testing::Test {
    TempFolder temp;
    fs::path folder = temp.path / "opt" / "quillbeam-workbench";
    void SetUp() override { make_program_folder(folder, "old"); }

    std::string marker() { return read_bytes(folder / "quillbeam-workbench"); }
    // Nothing but the program's folder is left beside it.
    std::vector<std::string> beside() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.parent_path())) names.push_back(e.path().filename());
        return names;
    }
};

TEST_F(Install, ExchangesTheFoldersAndCanUndoIt) {
    write_bytes(folder / "sidecar" / "only-in-old.js", "x");
    auto result = install_update(folder, make_package(temp.path, "new"), "2.3.0");
    ASSERT_TRUE(result) << result.failure().text;
    EXPECT_NE(marker().find("# new"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "sidecar" / "only-in-old.js")); // a folder replaced, not merged
    EXPECT_EQ(result->program, folder / "quillbeam-workbench");
    EXPECT_TRUE((fs::status(folder / "quillbeam-workbench").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_NE(read_bytes(result->previous / "quillbeam-workbench").find("# old"), std::string::npos);

    ASSERT_EQ(outcome(undo_update(*result)), "ok");
    EXPECT_NE(marker().find("# old"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "sidecar" / "only-in-old.js"));
    EXPECT_EQ(beside(), std::vector<std::string>{"quillbeam-workbench"});

    result = install_update(folder, make_package(temp.path, "new"), "2.3.0");
    ASSERT_TRUE(result) << result.failure().text;
    finish_update(*result);
    EXPECT_EQ(beside(), std::vector<std::string>{"quillbeam-workbench"});
    EXPECT_NE(marker().find("# new"), std::string::npos);
}

TEST_F(Install, RefusedPackagesLeaveTheProgramAlone) {
    const std::string good = make_package(temp.path, "new");
    // Archives a package must not be, made with Python's tarfile.
    auto python_tar = [&](const std::string& body) {
        const fs::path out = temp.path / ("evil-" + random_token().substr(0, 6) + ".tar.gz");
        const std::string script = "import tarfile, io\n"
                                   "t = tarfile.open('" + out.string() + "', 'w:gz')\n"
                                   "def add(name, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
                                   "    i = tarfile.TarInfo(name); i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                                   "    i.type = kind; i.linkname = link; i.mode = 0o755\n"
                                   "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
                                   "add('quillbeam-workbench/quillbeam-workbench')\n"
                                   "add('quillbeam-workbench/sidecar/main.mjs')\n" + body + "t.close()\n";
        write_bytes(temp.path / "make.py", script);
        run_or_fail("python3 " + quoted((temp.path / "make.py").string()));
        return read_bytes(out);
    };
    struct Row {
        const char* what;
        std::string package;
        std::string error_start;
    };
    const Row rows[] = {
        {"not gzip", "plain bytes", "更新包已损坏"},
        {"cut short", good.substr(0, good.size() / 2), "更新包已损坏"},
        {"climbs out", python_tar("add('quillbeam-workbench/../../escaped')\n"), "更新包里有安装文件夹以外的文件"},
        {"absolute", python_tar("add('/tmp/qb-absolute')\n"), "更新包里有安装文件夹以外的文件"},
        {"another top folder", python_tar("add('other/file')\n"), "更新包里有安装文件夹以外的文件"},
        {"a link", python_tar("add('quillbeam-workbench/link', kind=tarfile.SYMTYPE, link='/etc/passwd')\n"),
         "更新包里有不支持的文件类型"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto result = install_update(folder, row.package, "2.3.0");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.failure().text.starts_with(row.error_start)) << result.failure().text;
        EXPECT_NE(marker().find("# old"), std::string::npos);
        EXPECT_EQ(beside(), std::vector<std::string>{"quillbeam-workbench"});
    }
    // A package without the program in it.
    const fs::path root = temp.path / "partial";
    write_bytes(root / "quillbeam-workbench" / "readme.txt", "x");
    run_or_fail("tar -C " + quoted(root.string()) + " -czf " + quoted((root / "p.tar.gz").string()) +
                " quillbeam-workbench");
    auto result = install_update(folder, read_bytes(root / "p.tar.gz"), "2.3.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.failure().text, "更新包里缺少工作台程序");
    EXPECT_EQ(beside(), std::vector<std::string>{"quillbeam-workbench"});

    // A development build (no installed layout) is never replaced.
    const fs::path build = temp.path / "build";
    write_bytes(build / "quillbeam-workbench", "binary");
    auto development = install_update(build, good, "2.3.0");
    ASSERT_FALSE(development);
    EXPECT_EQ(development.failure().text, "这个工作台不是用安装包装的，不能自己更新");
}

TEST_F(Install, AnInterruptedInstallationIsClearedByTheNextOne) {
    // What a crash during unpacking leaves: a half-written hidden folder beside the program.
    write_bytes(folder.parent_path() / ".quillbeam-workbench.update" / "half", "x");
    auto result = install_update(folder, make_package(temp.path, "new"), "2.3.0");
    ASSERT_TRUE(result) << result.failure().text;
    EXPECT_FALSE(fs::exists(folder / "half"));
    finish_update(*result);
    EXPECT_EQ(beside(), std::vector<std::string>{"quillbeam-workbench"});
}

TEST(Replacement, TheNewProcessGoesOnOnlyOnceTheOldOneHasEnded) {
    // The "old process": a child that stays until it is ended.
    const pid_t old_process = ::fork();
    if (old_process == 0) {
        ::pause();
        ::_exit(0);
    }
    ::setenv(replaces_pid_variable, std::to_string(old_process).c_str(), 1);
    EXPECT_FALSE(wait_for_replaced_process(std::chrono::milliseconds(200))) << "went on while the old one ran";
    EXPECT_EQ(std::getenv(replaces_pid_variable), nullptr); // not passed on to its own children

    // Ended but not yet collected by its parent (the state the old workbench is in when the
    // process that started it has not looked yet): as good as gone.
    ::setenv(replaces_pid_variable, std::to_string(old_process).c_str(), 1);
    ::kill(old_process, SIGTERM);
    EXPECT_TRUE(wait_for_replaced_process(std::chrono::seconds(10)));
    ::waitpid(old_process, nullptr, 0);
    ::setenv(replaces_pid_variable, std::to_string(old_process).c_str(), 1);
    EXPECT_TRUE(wait_for_replaced_process(std::chrono::seconds(10)));
    EXPECT_TRUE(wait_for_replaced_process(std::chrono::milliseconds(0))); // not started by an update
}

} // namespace
} // namespace qb
