/*
 * Backs the spool with a temporary file that Windows deletes when its handle closes, and with a
 * read-only mapping of it. Writes go to the handle in order, the first successful read creates the
 * mapping and its view, and later reads reuse that view. File owns the handles and the view.
 */
#include "spool.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qb {

namespace {

std::string system_message(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

} // namespace

struct Spool::File {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    std::size_t view_size = 0;
    // Releases in reverse order of creation, the file handle last.
    ~File() {
        if (view) ::UnmapViewOfFile(view);
        if (mapping) ::CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file); // deletes it
    }
};

Spool::Spool(std::unique_ptr<File> file) : file_(std::move(file)) {}
Spool::Spool(Spool&&) noexcept = default;
Spool& Spool::operator=(Spool&&) noexcept = default;
Spool::~Spool() = default;

Result<Spool> Spool::create_in(const std::filesystem::path& folder) {
    wchar_t name[MAX_PATH];
    // With 0 as the number, the call picks a free name and also creates an empty file under it.
    // That is why CREATE_ALWAYS must accept an existing file below, and why a failed open has to
    // delete it.
    if (::GetTempFileNameW(folder.c_str(), L"qbd", 0, name) == 0) return Failure{"io", std::string(cannot_create_text), system_message(::GetLastError())};
    auto file = std::make_unique<File>();
    // Shared with nobody, kept in the cache where it can be, and deleted when closed.
    file->file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file->file == INVALID_HANDLE_VALUE) {
        // Saved first, because DeleteFileW can overwrite the last error.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(name);
        return Failure{"io", std::string(cannot_create_text), system_message(error)};
    }
    return Spool(std::move(file));
}

Result<void> Spool::write_file(File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD done = 0;
        // WriteFile counts in a 32-bit DWORD, so large pieces go out in steps of at most 1 GiB:
        // 2.5 GiB takes 1, 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        if (!::WriteFile(file.file, bytes.data(), chunk, &done, nullptr))
            return Failure{"io", std::string(cannot_write_text), system_message(::GetLastError())};
        bytes.remove_prefix(done);
    }
    return {};
}

Result<std::string_view> Spool::map_file(File& file, std::size_t size) {
    if (!file.view) {
        // Zero sizes mean the file's current length, which is final because bytes has already
        // stopped further appends.
        file.mapping = ::CreateFileMappingW(file.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!file.mapping) return Failure{"io", std::string(cannot_read_text), system_message(::GetLastError())};
        file.view = ::MapViewOfFile(file.mapping, FILE_MAP_READ, 0, 0, 0);
        if (!file.view) return Failure{"io", std::string(cannot_read_text), system_message(::GetLastError())};
        file.view_size = size;
    }
    return std::string_view(static_cast<const char*>(file.view), file.view_size);
}

} // namespace qb
