// Child processes on Windows: CreateProcess in a job object that ends with the workbench.

#include "child_process.h"

#include "files.h"

#include <cstdlib>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qb {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(c);
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out.push_back(c);
            backslashes = 0;
        }
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string last_error_text() {
    return error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

} // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnSpec& spec) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0))
        return Failure{"spawn", std::string(cannot_start_text), last_error_text()};
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = INVALID_HANDLE_VALUE;
    if (spec.stderr_file)
        err = CreateFileW(spec.stderr_file->wstring().c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (err == INVALID_HANDLE_VALUE)
        err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command = quote_argument(spec.program.wstring());
    for (const auto& a : spec.args)
        command += L" " + quote_argument(widen(a));
    for (const auto& [name, value] : spec.extra_env)
        SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | CREATE_SUSPENDED |
                                       (spec.background ? BELOW_NORMAL_PRIORITY_CLASS : 0),
                                   nullptr, nullptr, &startup, &info);
    const std::string error = ok ? std::string() : last_error_text();
    for (const auto& [name, value] : spec.extra_env)
        SetEnvironmentVariableW(widen(name).c_str(), nullptr);
    CloseHandle(out_write);
    CloseHandle(in_read);
    CloseHandle(err);
    if (!ok) {
        CloseHandle(out_read);
        CloseHandle(in_write);
        return Failure{"spawn", std::string(cannot_start_text), error};
    }
    // The job is closed with the workbench, and the system then ends the sidecar with it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) {
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, info.hProcess);
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    ChildProcess child;
    child.m_pid = static_cast<long>(info.dwProcessId);
    child.m_process = info.hProcess;
    child.m_job = job;
    child.m_stdout = reinterpret_cast<std::intptr_t>(out_read);
    child.m_stdin = reinterpret_cast<std::intptr_t>(in_write);
    return child;
}

bool ChildProcess::running() const {
    DWORD code = 0;
    return m_process && GetExitCodeProcess(m_process, &code) && code == STILL_ACTIVE;
}

void ChildProcess::terminate() {
    if (m_process) TerminateProcess(m_process, 1);
    m_pid = -1;
    close_handles();
}

void ChildProcess::kill() {
    if (m_process) TerminateProcess(m_process, 1);
}

bool end_process(long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    const bool ended = TerminateProcess(process, 1) != 0;
    CloseHandle(process);
    return ended;
}

std::optional<ChildExit> ChildProcess::wait() {
    if (!m_process) return std::nullopt;
    WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    const bool known = GetExitCodeProcess(m_process, &code);
    m_pid = -1;
    close_handles();
    if (!known) return std::nullopt;
    return ChildExit{static_cast<int>(code), 0};
}

void ChildProcess::close_handles() {
    if (m_stdout != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(m_stdout, -1)));
    if (m_stdin != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(m_stdin, -1)));
    if (m_process) CloseHandle(std::exchange(m_process, nullptr));
    // The job handle stays open for the life of the workbench: closing it would end the child.
    m_job = nullptr;
}

long read_pipe(std::intptr_t handle, char* buffer, std::size_t size) {
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, static_cast<DWORD>(size), &n, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(n);
}

void close_pipe(std::intptr_t handle) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::optional<std::filesystem::path> program_folder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n == std::size(path)) return std::nullopt;
    return std::filesystem::path(path).parent_path();
}

} // namespace qb
