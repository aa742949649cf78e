// Installing an update on Windows: the package is the installer. It is written to the
// temporary folder and started; it replaces the program's files once this process has ended
// and starts the program again itself.

#include "package_install.h"

#include "files.h"

#include <cstdlib>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qb {

namespace fs = std::filesystem;

namespace {

// The version becomes part of a file name and a quoted command line, so separators, quotes and
// spaces are refused: "1.4.0-rc+2" passes, "1/2" does not. Length must be 1 to 64.
bool version_text_ok(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (char c : version)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

} // namespace

Result<InstalledUpdate> install_update(const fs::path& folder, std::string_view package, std::string_view version) {
    if (!version_text_ok(version)) return Failure{"bad-package", "更新包的版本号不对"};
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return Failure{"io", "找不到临时文件夹", error_text(ec)};
    // Version 1.4.0 gives "quillbeam-workbench-1.4.0-setup.exe".
    const fs::path installer = temp / ("quillbeam-workbench-" + std::string(version) + "-setup.exe");
    if (auto written = replace_file(installer, fs::path(installer.wstring() + L".part"), package); !written.ok())
        return Failure{"io", "写不进安装程序", written.failure().detail};
    // "/UPDATE": the installer waits for the running program to end, replaces it in place and
    // starts it again.
    std::wstring command = L"\"" + installer.wstring() + L"\" /UPDATE";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The command must be a writable buffer, as CreateProcessW may modify it. Leaving this
    // process's job keeps the installer from being ended along with it.
    if (!CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS, nullptr, nullptr, &startup, &info))
        return Failure{"cannot-start", "无法启动安装程序",
                       error_text({static_cast<int>(GetLastError()), std::system_category()})};
    // Closing the handles only gives up this process's references; the installer keeps running.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    InstalledUpdate done;
    done.folder = folder;
    // `previous` and `program` stay empty here, so this flag tells the caller that there is
    // nothing for it to start.
    done.restarts_itself = true;
    return done;
}

Result<void> undo_update(const InstalledUpdate&) {
    return {}; // the installer has not touched the program while this process runs
}

// No old folder was set aside, so there is nothing to remove.
void finish_update(const InstalledUpdate&) {}

Result<void> start_replacement(const fs::path& program) {
    const std::wstring value = std::to_wstring(GetCurrentProcessId());
    // The child receives a copy of this process's environment, so the id is set here just for the
    // start and removed afterwards.
    SetEnvironmentVariableW(L"QUILLBEAM_REPLACES_PID", value.c_str());
    std::wstring command = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                                   CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(L"QUILLBEAM_REPLACES_PID", nullptr);
    if (!ok)
        return Failure{"cannot-start", "无法启动新版本", error_text({static_cast<int>(GetLastError()), std::system_category()})};
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
}

bool wait_for_replaced_process(std::chrono::milliseconds limit) {
    // 32 characters are ample for a process id, which has at most 10 digits.
    wchar_t value[32] = {};
    if (GetEnvironmentVariableW(L"QUILLBEAM_REPLACES_PID", value, 32) == 0) return true;
    // Removed before any return below, so programs started later do not inherit it and wait for an
    // unrelated process.
    SetEnvironmentVariableW(L"QUILLBEAM_REPLACES_PID", nullptr);
    const DWORD pid = static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
    // Text that is not a number parses as 0 and means there is nothing to wait for.
    if (pid == 0 || pid == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A process that can no longer be opened is taken as ended.
    if (!process) return true;
    const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
    CloseHandle(process);
    // Only running out of time gives false: with the default limit, that is after 60,000 ms.
    return waited != WAIT_TIMEOUT;
}

} // namespace qb
