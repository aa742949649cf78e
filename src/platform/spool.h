#pragma once

// A download kept in a temporary file without a name, written piece by piece as it arrives and
// then read as one block through a mapping of the file. Writing through the system's file cache
// is several times faster than growing a block of the program's own memory, the package does
// not stay in the program's memory while it waits to be installed, and the file is gone when
// the spool or the program ends, however it ends (spool_posix.cpp, spool_win.cpp).

#include "result.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

inline constexpr std::string_view cannot_create_text = "无法建立临时文件";
inline constexpr std::string_view cannot_read_text = "无法读取临时文件";
inline constexpr std::string_view cannot_write_text = "无法写入临时文件";

class Spool {
public:
    // A new empty spool in the system's temporary folder.
    static Result<Spool> create();

    // Nothing can be added once bytes() was called.
    Result<void> append(std::string_view piece);
    std::size_t size() const;

    // Everything written, in order; the view lives as long as the spool.
    Result<std::string_view> bytes();

    Spool(Spool&&) noexcept;
    Spool& operator=(Spool&&) noexcept;
    ~Spool();

private:
    // The system's file handle and mapping (spool_posix.cpp, spool_win.cpp).
    struct File;
    static Result<Spool> create_in(const std::filesystem::path& folder);
    static Result<void> write_file(File& file, std::string_view bytes);
    static Result<std::string_view> map_file(File& file, std::size_t size);

    explicit Spool(std::unique_ptr<File> file);

    std::unique_ptr<File> file_;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace qb
