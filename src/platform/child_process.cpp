#include "child_process.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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

} // namespace qb
