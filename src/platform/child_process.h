#pragma once

// A child program with piped standard streams, as the sidecar needs: its standard output
// is read by the host, its standard error goes to a log file, and it never outlives the
// workbench (on Linux it gets a parent-death signal; on Windows it lives in a job object
// that is closed with the workbench).

#include "result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

inline constexpr std::string_view cannot_start_text = "无法启动程序";

struct SpawnSpec {
    std::filesystem::path program; // a bare name is looked up on the search path
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> extra_env;
    std::optional<std::filesystem::path> stderr_file; // appended to; none discards the stream
    // Runs below the normal CPU priority (nice 10; "below normal" on Windows): it gets the
    // processor whenever the window does not need it.
    bool background = false;
};

// How a child ended: its exit code, or on Linux the signal that ended it.
struct ChildExit {
    int code = 0;
    int signal = 0; // 0 when it exited by itself
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Drops the handles without ending the process.
    ~ChildProcess();

    // Must be called from a thread that lives as long as the program (the window thread):
    // on Linux the parent-death signal follows the thread that started the child.
    // Fails with the code "no-program" when the program is not found, else "spawn".
    static Result<ChildProcess> spawn(const SpawnSpec& spec);

    bool running() const;
    long pid() const { return m_pid; }
    // Hands the reading end of standard output to the caller, who then owns it.
    std::intptr_t take_stdout();
    // Ends the process at once (exit code 1 where the system lets us choose) without waiting;
    // it is reaped on the side.
    void terminate();
    // Sends the same end as terminate but keeps the process to be waited for.
    void kill();
    // Blocks until the process has ended, reaps it and drops its handles: how it ended. For a
    // process that was already waited for or terminated: nothing.
    std::optional<ChildExit> wait();

  private:
    void close_handles();

    long m_pid = -1;
    std::intptr_t m_stdout = -1;
    std::intptr_t m_stdin = -1;
#ifdef _WIN32
    void* m_process = nullptr;
    void* m_job = nullptr;
#endif
};

// Reads up to `size` bytes from a handle taken with take_stdout: the count, 0 at the end
// of the stream, -1 on an error. Retries interrupted reads.
long read_pipe(std::intptr_t handle, char* buffer, std::size_t size);
void close_pipe(std::intptr_t handle);

// Ends a process this program did not start itself (a web engine's renderer, say) at once.
// False when there is no such process or it may not be ended.
bool end_process(long pid);

// The folder of the running program (where an installed sidecar lives beside it).
std::optional<std::filesystem::path> program_folder();

} // namespace qb
