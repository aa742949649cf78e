// Child processes on POSIX systems: vfork + exec, a parent-death signal, pipes.

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
extern char** environ;

namespace qb {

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

Result<ChildProcess> ChildProcess::spawn(const SpawnSpec& spec) {
    const std::optional<std::string> program = find_on_path(spec.program);
    if (!program) return Failure{"no-program", "找不到程序 " + spec.program.string()};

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
    if (::pipe2(out, O_CLOEXEC) != 0) return Failure{"spawn", std::string(cannot_start_text), std::strerror(errno)};
    if (::pipe2(in, O_CLOEXEC) != 0) {
        const std::string error = std::strerror(errno);
        ::close(out[0]), ::close(out[1]);
        return Failure{"spawn", std::string(cannot_start_text), error};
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
        return Failure{"spawn", std::string(cannot_start_text), std::strerror(fork_errno)};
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

bool end_process(long pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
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

} // namespace qb
