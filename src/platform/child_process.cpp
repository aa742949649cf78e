#include "child_process.h"

#include <cstdlib>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
extern char** environ;
#endif

namespace qb {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this == &other) return *this;
    close_handles();
    m_pid = std::exchange(other.m_pid, -1);
    m_stdout = std::exchange(other.m_stdout, -1);
    m_stdin = std::exchange(other.m_stdin, -1);
#ifdef _WIN32
    m_process = std::exchange(other.m_process, nullptr);
    m_job = std::exchange(other.m_job, nullptr);
#endif
    return *this;
}

ChildProcess::~ChildProcess() {
    close_handles();
}

std::intptr_t ChildProcess::take_stdout() {
    return std::exchange(m_stdout, -1);
}

#ifndef _WIN32

namespace {

std::optional<std::string> find_on_path(const std::filesystem::path& program) {
    if (program.has_parent_path()) return program.string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::variant<ChildProcess, std::string> ChildProcess::spawn(const SpawnSpec& spec) {
    const std::optional<std::string> program = find_on_path(spec.program);
    if (!program) return std::string("找不到程序 ") + spec.program.string();

    // Everything the child needs is prepared before vfork: after it only system calls.
    std::vector<std::string> argv_text{*program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : spec.extra_env)
            replaced |= entry.starts_with(name + "=");
        if (!replaced) env_text.push_back(std::move(entry));
    }
    for (const auto& [name, value] : spec.extra_env)
        env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
    if (::pipe2(in, O_CLOEXEC) != 0) {
        const std::string error = std::strerror(errno);
        ::close(out[0]), ::close(out[1]);
        return error;
    }
    const int err_fd = [&] {
        int fd = -1;
        if (spec.stderr_file)
            fd = ::open(spec.stderr_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        return fd >= 0 ? fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }();
    const pid_t parent = ::getpid();
    const bool background = spec.background;

    // vfork, not fork: the workbench maps hundreds of MiB, and copying its page tables (and
    // then taking a copy-on-write fault on every page it touches next) cost over 100 ms of
    // start-up. The child shares the parent's memory until execve, so it only makes system
    // calls, with every signal blocked until it has put the handlers back to the defaults
    // (a handler run in the child would run on the parent's memory).
    sigset_t all_signals, parent_mask;
    ::sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &parent_mask);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0) continue;
            if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            ::sigaction(sig, &defaults, nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &parent_mask, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (background) ::setpriority(PRIO_PROCESS, 0, 10);
        if (::getppid() != parent) ::_exit(1); // the workbench is already gone
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        // Descriptors the engine opened without close-on-exec (listening sockets among them)
        // stay with the workbench.
        if (::close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &parent_mask, nullptr);
    ::close(out[1]);
    ::close(in[0]);
    ::close(err_fd);
    if (pid < 0) {
        ::close(out[0]), ::close(in[1]);
        return std::string(std::strerror(fork_errno));
    }
    ChildProcess child;
    child.m_pid = pid;
    child.m_stdout = out[0];
    child.m_stdin = in[1];
    return child;
}

bool ChildProcess::running() const {
    return m_pid > 0 && ::kill(static_cast<pid_t>(m_pid), 0) == 0;
}

void ChildProcess::terminate() {
    if (m_pid <= 0) return;
    const pid_t pid = static_cast<pid_t>(std::exchange(m_pid, -1));
    ::kill(pid, SIGKILL);
    // Reaped on the side so no zombie is left; the caller does not wait.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    close_handles();
}

void ChildProcess::kill() {
    if (m_pid > 0) ::kill(static_cast<pid_t>(m_pid), SIGKILL);
}

std::optional<ChildExit> ChildProcess::wait() {
    if (m_pid <= 0) return std::nullopt;
    const pid_t pid = static_cast<pid_t>(std::exchange(m_pid, -1));
    close_handles();
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) return std::nullopt;
    if (WIFSIGNALED(status)) return ChildExit{128 + WTERMSIG(status), WTERMSIG(status)};
    return ChildExit{WEXITSTATUS(status), 0};
}

void ChildProcess::close_handles() {
    if (m_stdout >= 0) ::close(static_cast<int>(std::exchange(m_stdout, -1)));
    if (m_stdin >= 0) ::close(static_cast<int>(std::exchange(m_stdin, -1)));
}

long read_pipe(std::intptr_t handle, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void close_pipe(std::intptr_t handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

std::optional<std::filesystem::path> program_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

#else // _WIN32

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
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (text) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
        LocalFree(text);
    }
    return out;
}

} // namespace

std::variant<ChildProcess, std::string> ChildProcess::spawn(const SpawnSpec& spec) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0))
        return last_error_text();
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
        return error;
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

#endif

} // namespace qb
