/*
 * Does whole-file writes and appends through Win32 calls, with error texts converted from UTF-16
 * to UTF-8. A replacement is written to a new temporary, flushed and closed before it is moved
 * over the target. Each append opens its own handle and drops any failure.
 */
#include "files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace qb {

namespace fs = std::filesystem;

namespace {

std::string system_message(DWORD code) {
    LPWSTR buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer here, hence the cast, and
    // LocalFree must release it. On failure the pointer stays null, which LocalFree accepts.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0) {
        // The first call only measures, the second converts. The explicit length keeps a
        // terminating zero out of the count.
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(size > 0 ? size : 0);
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                                nullptr);
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

} // namespace

std::string error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return system_message(static_cast<DWORD>(ec.value()));
    return ec.message();
}

Result<void> replace_file(const fs::path& target, const fs::path& temp, std::string_view bytes) {
    HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{"io", std::string(cannot_save_text), system_message(GetLastError())};
    // The file was opened without sharing, so it has to be closed before DeleteFileW can remove
    // it.
    auto fail = [&](DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temp.c_str());
        return Failure{"io", std::string(cannot_save_text), system_message(code)};
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a 32-bit count, so large content goes in pieces of at most 1 GiB: 2.5
        // GiB takes three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) return fail(GetLastError());
        written += done;
    }
    if (!FlushFileBuffers(file)) return fail(GetLastError());
    const BOOL closed = CloseHandle(file);
    // Keeps `fail` from closing the same handle twice if the move fails.
    file = INVALID_HANDLE_VALUE;
    if (!closed) return fail(GetLastError());
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(GetLastError());
    return {};
}

void append_to_file(const fs::path& file, std::string_view text) noexcept {
    // FILE_APPEND_DATA without general write access puts each write at the end of the file; the
    // share flags let other threads append meanwhile.
    HANDLE handle =
        CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(handle);
}

} // namespace qb
