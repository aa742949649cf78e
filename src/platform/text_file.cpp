/*
 * Reads a regular file whole, in binary mode so that line endings stay as stored, and refuses
 * content above the limit.
 */
#include "text_file.h"

#include <fstream>
#include <sstream>

namespace qb {

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > max_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Checked again after reading, because the file may have grown since its size was taken.
    if (in.bad() || text.str().size() > max_bytes) return std::nullopt;
    return std::move(text).str();
}

} // namespace qb
