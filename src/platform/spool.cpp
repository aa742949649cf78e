/*
 * Holds the system-independent half of the spool: append writes through and counts, and bytes maps
 * what was counted. Calling bytes ends writing for good, even if the mapping then fails.
 */
#include "spool.h"

#include <system_error>

namespace qb {

Result<Spool> Spool::create() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return Failure{"io", std::string(cannot_create_text), ec.message()};
    return create_in(folder);
}

Result<void> Spool::append(std::string_view piece) {
    if (mapped_) return Failure{"internal", std::string(cannot_write_text), "the download was already read"};
    if (auto written = write_file(*file_, piece); !written.ok()) return written;
    size_ += piece.size();
    return {};
}

std::size_t Spool::size() const {
    return size_;
}

Result<std::string_view> Spool::bytes() {
    mapped_ = true;
    // Neither system can map an empty file.
    if (size_ == 0) return std::string_view();
    return map_file(*file_, size_);
}

} // namespace qb
