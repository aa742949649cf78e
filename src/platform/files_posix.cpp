/*
 * Writes files through raw POSIX calls and keeps no state between them. A whole-file write fills a
 * new temporary, syncs and closes it, then renames it over the target, so a reader finds either
 * the old content or the new. An append is a single open, write and close.
 */
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace fs = std::filesystem;

namespace {

std::string system_message(int code) {
    return std::system_category().message(code);
}

} // namespace

std::string error_text(const std::error_code& ec) {
    return ec.message();
}

Result<void> replace_file(const fs::path& target, const fs::path& temp, std::string_view bytes) {
    // O_EXCL refuses a name already in use, so another save's temporary is never truncated; this
    // early return also leaves that file alone.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Failure{"io", std::string(cannot_save_text), system_message(errno)};
    // Takes the code by value: errno is read before close and unlink can change it.
    auto fail = [&](int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return Failure{"io", std::string(cannot_save_text), system_message(code)};
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A write may be short: if 4 of 10 bytes went out, the next pass sends 6 from offset 4.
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
    return {};
}

void append_to_file(const fs::path& file, std::string_view text) noexcept {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace qb
