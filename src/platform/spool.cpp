#include "spool.h"

#include <system_error>

namespace qb {

std::variant<Spool, std::string> Spool::create() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return ec.message();
    return create_in(folder);
}

std::optional<std::string> Spool::append(std::string_view piece) {
    if (mapped_) return std::string("the download was already read");
    if (auto error = write_file(*file_, piece)) return error;
    size_ += piece.size();
    return std::nullopt;
}

std::size_t Spool::size() const {
    return size_;
}

std::variant<std::string_view, std::string> Spool::bytes() {
    mapped_ = true;
    if (size_ == 0) return std::string_view();
    return map_file(*file_, size_);
}

} // namespace qb
