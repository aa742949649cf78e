#include "config.h"

#include "paths.h"
#include "random_token.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qb {

namespace {

namespace fs = std::filesystem;

// Held for each whole read-modify-write cycle, so two writers on different threads cannot
// both load the old document and then drop each other's key when saving.
std::mutex config_mutex;

#ifdef _WIN32

std::string system_message(DWORD code) {
    LPWSTR buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0) {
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

std::string error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return system_message(static_cast<DWORD>(ec.value()));
    return ec.message();
}

#else

std::string system_message(int code) {
    return std::system_category().message(code);
}
std::string error_text(const std::error_code& ec) {
    return ec.message();
}

#endif

// A fresh name in the target's own folder: the rename that publishes it must not cross
// file systems, and the random part keeps concurrent saves (even from two processes) apart.
fs::path temp_path_beside(const fs::path& target) {
    return target.parent_path() / (target.filename().string() + "." + random_token().substr(0, 16) + ".tmp");
}

#ifdef _WIN32

std::optional<std::string> replace_file(const fs::path& target, std::string_view bytes) {
    const fs::path temp = temp_path_beside(target);
    HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_message(GetLastError());
    auto fail = [&](DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temp.c_str());
        return std::optional<std::string>(system_message(code));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr)) return fail(GetLastError());
        written += done;
    }
    if (!FlushFileBuffers(file)) return fail(GetLastError());
    const BOOL closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return fail(GetLastError());
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(GetLastError());
    return std::nullopt;
}

#else

std::optional<std::string> replace_file(const fs::path& target, std::string_view bytes) {
    const fs::path temp = temp_path_beside(target);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return system_message(errno);
    auto fail = [&](int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::optional<std::string>(system_message(code));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(done);
    }
    // Without the sync a crash shortly after the rename can leave an empty "config.json".
    if (::fsync(fd) != 0) return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    // Make the rename itself durable; the file is already whole either way, so a failure is moot.
    const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

#endif

std::optional<std::string> save_unlocked(const Json& document) {
    const auto path = config_file_path();
    if (!path) return std::string(config_folder_missing_error);
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return error_text(ec);
    std::string text;
    try {
        // Strict: a string that is not UTF-8 is refused rather than silently rewritten, so
        // what is saved always reads back as it was given.
        text = document.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::string(config_invalid_text_error);
    }
    try {
        return replace_file(*path, text);
    } catch (const std::exception& e) { // no random source for the temporary name
        return std::string(e.what());
    }
}

} // namespace

std::optional<std::filesystem::path> config_file_path() {
    auto folder = data_folder();
    if (!folder) return std::nullopt;
    return *folder / config_file_name;
}

Json config_load() {
    try {
        const auto path = config_file_path();
        if (!path) return Json::object();
        std::ifstream in(*path, std::ios::binary);
        if (!in) return Json::object();
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded()) return Json::object();
        return document;
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::optional<std::string> config_save(const Json& document) {
    std::lock_guard lock(config_mutex);
    return save_unlocked(document);
}

std::optional<std::string> config_modify(const std::function<void(Json& document)>& modify) {
    std::lock_guard lock(config_mutex);
    Json document = config_load();
    if (!document.is_object()) document = Json::object();
    modify(document);
    return save_unlocked(document);
}

std::optional<std::string> config_write_key(const std::string& key, Json value) {
    return config_modify([&](Json& document) { document[key] = std::move(value); });
}

Json settings_effective() {
    return settings_from_document(config_load());
}

std::optional<std::string> settings_update(const Json& patch) {
    return config_modify([&](Json& document) {
        document["settings"] = settings_apply_patch(settings_from_document(document), patch);
    });
}

} // namespace qb
