/*
 * Backs the spool with a nameless file descriptor and a shared read-only mapping. Writes go to the
 * descriptor in order, the first read maps the file from its start, and later reads return the
 * same view. File owns both resources and releases them with the spool.
 */
#include "spool.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qb {

namespace {

std::string system_message(int code) {
    return std::system_category().message(code);
}

// A file nobody else can open by name: O_TMPFILE where the file system has it, else a file
// made with a random name and unlinked at once.
int open_unnamed(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These three codes can mean that O_TMPFILE is not supported here, so the named fallback is
    // tried. Other errors, such as a missing permission, go back with errno untouched for
    // create_in to report.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = (folder / "quillbeam-download-XXXXXX").string();
    // Replaces the six X characters in place, so name holds the real file name for the unlink.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

} // namespace

struct Spool::File {
    int fd = -1;
    void* mapped = nullptr;
    std::size_t mapped_size = 0;
    ~File() {
        if (mapped) ::munmap(mapped, mapped_size);
        if (fd >= 0) ::close(fd);
    }
};

Spool::Spool(std::unique_ptr<File> file) : file_(std::move(file)) {}
Spool::Spool(Spool&&) noexcept = default;
Spool& Spool::operator=(Spool&&) noexcept = default;
Spool::~Spool() = default;

Result<Spool> Spool::create_in(const std::filesystem::path& folder) {
    auto file = std::make_unique<File>();
    file->fd = open_unnamed(folder);
    if (file->fd < 0) return Failure{"io", std::string(cannot_create_text), system_message(errno)};
    return Spool(std::move(file));
}

Result<void> Spool::write_file(File& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(file.fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return Failure{"io", std::string(cannot_write_text), system_message(errno)};
        }
        // A write may take only part: if 4 of 10 bytes went out, the loop goes on with the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return {};
}

Result<std::string_view> Spool::map_file(File& file, std::size_t size) {
    if (!file.mapped) {
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd, 0);
        // mmap signals failure with MAP_FAILED, not null; returning before the assignment keeps
        // the destructor from unmapping it.
        if (mapped == MAP_FAILED) return Failure{"io", std::string(cannot_read_text), system_message(errno)};
        file.mapped = mapped;
        file.mapped_size = size;
    }
    return std::string_view(static_cast<const char*>(file.mapped), file.mapped_size);
}

} // namespace qb
