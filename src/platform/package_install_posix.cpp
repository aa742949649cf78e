/*
 * Replaces the program's folder with the contents of a gzip-compressed tar, and hands over from
 * the old process to the new one. install_update unpacks and checks the package in memory, writes
 * it to a staging folder and swaps that with the live one, after which the staging path holds the
 * old version. The caller then uses start_replacement, followed by finish_update to delete the old
 * version or undo_update to swap it back. The new process calls wait_for_replaced_process, which
 * learns the old process's id from an environment variable.
 */
#include "package_install.h"

#include "files.h"
#include "tar_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

extern char** environ;

namespace qb {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_unpacked = std::size_t{2} << 30;
constexpr std::string_view program_name = "quillbeam-workbench";

const Failure damaged{"bad-package", "更新包已损坏"};

// Appends the unpacked bytes to `out` in chunks of up to 1 MiB. Reading stops at the end of the
// first gzip stream; on failure `out` may hold a partial result.
Result<void> gunzip(std::string_view package, std::string& out) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib accept only a gzip header and check its
    // trailer.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return damaged;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(package.data()));
    z.avail_in = static_cast<uInt>(package.size());
    std::vector<char> chunk(1 << 20);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(chunk.data(), chunk.size() - z.avail_out);
        if (out.size() > max_unpacked) rc = Z_MEM_ERROR;
        // Only spare output room with no input left proves a truncated package. A chunk filled to
        // the brim may mean that inflate still holds output, so the loop goes round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_DATA_ERROR; // ended before the stream did
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return damaged;
    return {};
}

// Writes entries in their given order and stops at the first failure, leaving clean-up to the
// caller. Permissions are masked: a file with 0777 gets 0755, and a folder with 0555 gets 0755,
// because the owner must be able to write later entries into it.
Result<void> write_entries(const fs::path& root, const std::vector<TarEntry>& entries) {
    std::error_code ec;
    for (const TarEntry& entry : entries) {
        // An empty path stands for the root folder itself.
        const fs::path target = entry.path.empty() ? root : root / fs::path(entry.path);
        if (entry.folder) {
            fs::create_directories(target, ec);
        } else {
            // Creates the parent too, so a file may come before its folder's entry or have none.
            fs::create_directories(target.parent_path(), ec);
            if (!ec) {
                std::ofstream out(target, std::ios::binary | std::ios::trunc);
                out.write(entry.data.data(), static_cast<std::streamsize>(entry.data.size()));
                // Closing flushes the buffer, so a full disk may show only now; the stream is
                // therefore tested after it.
                out.close();
                if (!out) return Failure{"io", "写不进文件 " + target.string()};
            }
        }
        if (ec) return Failure{"io", "写不进文件 " + target.string(), error_text(ec)};
        // The package's own permissions, never set-id or writable by others.
        ::chmod(target.c_str(), entry.folder ? ((entry.mode & 0755) | 0700) : (entry.mode & 0755));
    }
    return {};
}

// Both paths must exist on the same file system. Where the system call is unknown at build time,
// ENOSYS sends swap_folders down the same path as an old kernel would.
bool exchange(const fs::path& a, const fs::path& b) {
#ifdef SYS_renameat2
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

// Swaps the two folders: in one step where the file system can, else by two renames that are
// undone when the second fails.
Result<void> swap_folders(const fs::path& folder, const fs::path& other) {
    const auto failed = [](const std::error_code& ec) { return Failure{"io", "替换程序文件夹失败", error_text(ec)}; };
    if (exchange(other, folder)) return {};
    // These two codes mean that the kernel or file system lacks the exchange; others, such as a
    // missing permission, would stop plain renames as well.
    if (errno != ENOSYS && errno != EINVAL) return failed({errno, std::generic_category()});
    const fs::path aside = fs::path(other.string() + ".swap");
    std::error_code ec;
    // Renaming a folder onto one that is not empty fails, so a leftover must go first.
    fs::remove_all(aside, ec);
    fs::rename(folder, aside, ec);
    if (ec) return failed(ec);
    fs::rename(other, folder, ec);
    if (ec) {
        std::error_code ignored;
        // The program's path is vacant at this point, so the old folder goes back before the
        // failure is reported.
        fs::rename(aside, folder, ignored);
        return failed(ec);
    }
    fs::rename(aside, other, ec);
    return {};
}

} // namespace

Result<InstalledUpdate> install_update(const fs::path& folder, std::string_view package, std::string_view version) {
    std::error_code ec;
    // Both files must be present; an error while looking counts as absent, so a development build
    // is turned away before anything is written.
    if (!fs::is_regular_file(folder / program_name, ec) || !fs::is_regular_file(folder / "sidecar" / "main.mjs", ec))
        return Failure{"not-installed", "这个工作台不是用安装包装的，不能自己更新"};
    std::string tar;
    if (auto unpacked = gunzip(package, tar); !unpacked.ok()) return unpacked.failure();
    auto entries = read_tar(tar, program_name);
    if (!entries) return entries.failure();
    const std::vector<TarEntry>& list = *entries;
    bool has_program = false, has_sidecar = false;
    // Entry paths are relative to the program's folder here. A folder bearing one of these names
    // does not count as the file.
    for (const TarEntry& e : list) {
        has_program |= !e.folder && e.path == program_name;
        has_sidecar |= !e.folder && e.path == "sidecar/main.mjs";
    }
    if (!has_program || !has_sidecar) return Failure{"bad-package", "更新包里缺少工作台程序"};

    // A hidden folder beside the program's: same file system, so the exchange is one rename.
    // One left by an interrupted installation is cleared first.
    const fs::path staging = folder.parent_path() / ("." + folder.filename().string() + ".update");
    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    if (ec) return Failure{"io", "没有权限在程序文件夹旁边写文件", error_text(ec)};
    // Errors in the clean-up are dropped so the caller sees the failure that caused it.
    auto fail = [&](const Result<void>& step) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return step.failure();
    };
    if (auto written = write_entries(staging, list); !written.ok()) return fail(written);
    ::chmod((staging / program_name).c_str(), 0755);
    ::sync();
    // The sync above comes first so that the new files are on disk before the program's path
    // starts to name them.
    if (auto swapped = swap_folders(folder, staging); !swapped.ok()) return fail(swapped);
    InstalledUpdate done;
    done.folder = folder;
    // After the swap the staging path holds the old version; undo_update and finish_update rely on
    // this.
    done.previous = staging;
    done.program = folder / program_name;
    (void)version;
    return done;
}

Result<void> undo_update(const InstalledUpdate& update) {
    // Once swapped back, `previous` holds the new version that did not start, and that is what
    // gets deleted. If the swap fails, both folders are left alone.
    if (auto swapped = swap_folders(update.folder, update.previous); !swapped.ok()) return swapped;
    std::error_code ignored;
    fs::remove_all(update.previous, ignored);
    return {};
}

// Call this only when the new program has started: afterwards undo_update has nothing to put back.
void finish_update(const InstalledUpdate& update) {
    std::error_code ignored;
    fs::remove_all(update.previous, ignored);
}

Result<void> start_replacement(const fs::path& program) {
    std::vector<std::string> env_texts;
    const std::string marker = std::string(replaces_pid_variable) + "=";
    // Drops an inherited marker, so the new process finds exactly one, carrying this process's id.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with(marker)) env_texts.emplace_back(*e);
    env_texts.push_back(marker + std::to_string(::getpid()));
    std::vector<char*> envp;
    // Pointers are collected only once env_texts is complete; a later push_back could move the
    // strings and leave them dangling.
    for (std::string& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: it outlives this process and its terminal or process group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    // A blocked-signal mask survives exec, so the new program is given an empty one instead of the
    // calling thread's.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Only the standard streams go along: a listening socket of this process (the engine's
    // debugging port, say) kept open in the new one would keep it from listening there itself.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    // Returns the error number itself rather than setting errno, which is why `rc` goes into the
    // failure.
    const int rc = posix_spawn(&pid, path.c_str(), &files, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return Failure{"cannot-start", "无法启动新版本", error_text({rc, std::generic_category()})};
    return {};
}

bool wait_for_replaced_process(std::chrono::milliseconds limit) {
    const char* value = std::getenv(replaces_pid_variable);
    if (!value) return true;
    const long pid = std::strtol(value, nullptr, 10);
    ::unsetenv(replaces_pid_variable);
    // Unreadable text parses as 0. Zero and negative ids would make kill address process groups,
    // and 1 is the init process.
    if (pid <= 1 || pid == ::getpid()) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Signal 0 delivers nothing and only tests for existence. Other errors, such as EPERM,
        // mean the process is still there.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        // Ended but not yet collected by its parent: as good as gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (std::getline(stat, line)) {
            // The state letter follows the name in brackets, which may itself contain ")", so the
            // last one counts: in "42 (a) b) Z 1" it is at index 8 and the state at index 10.
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        }
        // Checked after the probe, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace qb
