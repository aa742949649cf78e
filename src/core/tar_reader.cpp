/*
 * Reads a tar archive held in memory into a list of files and folders, with paths relative to one
 * expected top folder. The main loop checks a header, steps over its padded data and then either
 * keeps a long name for the entry that follows or turns the block into an entry. A damaged header,
 * a path outside the folder or an unsupported type fails the whole read, so the caller never gets
 * a partial list.
 */
#include "tar_reader.h"

#include "text.h"

#include <optional>

namespace qb {

namespace {

constexpr std::size_t block = 512;

// Skips leading spaces and zero bytes and stops at the first one after a digit; "0000644" gives
// 420. A blank field gives 0, and any other byte gives none.
std::optional<std::uint64_t> octal(std::string_view field) {
    std::uint64_t value = 0;
    bool any = false;
    for (char c : field) {
        if (c == '\0' || c == ' ') {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '7') return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(c - '0');
        any = true;
        // Tested after each digit, so the value cannot overflow however long the field is.
        if (value > (std::uint64_t{1} << 40)) return std::nullopt;
    }
    return value;
}

std::string_view c_string(std::string_view field) {
    return field.substr(0, field.find('\0'));
}

// The sum covers the header's 512 unsigned bytes, with the eight bytes of the checksum field
// counted as spaces, since the sum was formed before it was written there.
bool checksum_ok(std::string_view header) {
    auto stored = octal(header.substr(148, 8));
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

// The "path" record of a pax extended header ("<len> path=<value>\n" records).
std::optional<std::string> pax_path(std::string_view records) {
    while (!records.empty()) {
        const auto space = records.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        std::size_t len = 0;
        for (char c : records.substr(0, space)) {
            if (c < '0' || c > '9') return std::nullopt;
            len = len * 10 + static_cast<std::size_t>(c - '0');
        }
        // The length counts its own digits, the space and the line end: "12 path=a/b\n" is 12
        // bytes. A smaller value would make the subtraction below wrap, and a larger one would
        // read past the records.
        if (len <= space + 1 || len > records.size()) return std::nullopt;
        std::string_view record = records.substr(space + 1, len - space - 1);
        if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
        if (record.starts_with("path=")) return std::string(record.substr(5));
        records.remove_prefix(len);
    }
    return std::nullopt;
}

// `path` inside `top`, without "./", trailing "/" and empty parts; none when it leaves it.
std::optional<std::string> inside(std::string_view path, std::string_view top) {
    // For the top folder "app", "./app/bin//x/" becomes "bin/x", and "app" alone becomes an empty
    // path, the top folder itself.
    while (path.starts_with("./"))
        path.remove_prefix(2);
    std::string_view base = top;
    while (base.ends_with('/'))
        base.remove_suffix(1);
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::string out;
    bool first = true;
    for (std::size_t at = 0; at <= path.size();) {
        auto slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        // Refuses ".." wherever it stands, even where the path would end up inside again, and the
        // backslash, which Windows takes as a separator.
        if (part == ".." || part.find('\\') != std::string_view::npos) return std::nullopt;
        if (first) {
            // The first real part must equal the top folder's name; it is checked and left out of
            // the result.
            if (part != base) return std::nullopt;
            first = false;
            continue;
        }
        if (!out.empty()) out += '/';
        out += part;
    }
    if (first) return std::nullopt;
    return out;
}

} // namespace

Result<std::vector<TarEntry>> read_tar(std::string_view archive, std::string_view top) {
    const Failure broken{"bad-package", "更新包已损坏"};
    std::vector<TarEntry> entries;
    std::optional<std::string> long_name;
    std::size_t at = 0;
    for (;;) {
        if (at + block > archive.size()) return broken; // no end-of-archive blocks
        const std::string_view header = archive.substr(at, block);
        if (header.find_first_not_of('\0') == std::string_view::npos) break; // end of archive
        if (!checksum_ok(header)) return broken;
        auto size = octal(header.substr(124, 12));
        auto mode = octal(header.substr(100, 8));
        if (!size || !mode) return broken;
        // Data fills whole blocks: 513 bytes take up 1024, and 0 bytes take up none.
        const std::size_t padded = (*size + block - 1) / block * block;
        // Both tests come before the data is cut out, so an entry that claims more than the
        // archive holds is refused rather than shortened.
        if (*size > archive.size() || at + block + padded > archive.size()) return broken;
        const std::string_view data = archive.substr(at + block, *size);
        at += block + padded;
        const char type = header[156];
        if (type == 'L') { // GNU: the next entry's long name
            long_name = std::string(c_string(data));
            continue;
        }
        if (type == 'x') {
            // Without a path record this is none, and the next entry goes by the name in its own
            // header.
            long_name = pax_path(data);
            continue;
        }
        if (type == 'g') continue; // pax global header: nothing the package needs
        std::string name;
        if (long_name) {
            name = *long_name;
            // A long name applies to one entry only; kept longer, it would rename the following
            // ones too.
            long_name.reset();
        } else {
            name = std::string(c_string(header.substr(0, 100)));
            const std::string_view magic = header.substr(257, 5);
            const std::string_view prefix = c_string(header.substr(345, 155));
            // The ustar format splits a longer path in two: prefix "app/lib" and name "x.so" make
            // "app/lib/x.so".
            if (magic == "ustar" && !prefix.empty()) name = std::string(prefix) + "/" + name;
        }
        auto path = inside(name, top);
        if (!path) return Failure{"bad-package", "更新包里有安装文件夹以外的文件：" + name};
        TarEntry entry;
        entry.path = *path;
        // Keeps the nine permission bits and drops setuid, setgid and sticky: 04755 becomes 0755.
        entry.mode = static_cast<std::uint32_t>(*mode & 0777);
        if (type == '5') {
            entry.folder = true;
        } else if (type == '0' || type == '\0' || type == '7') {
            entry.data = data;
        } else {
            // Links and device entries end up here, so the list holds only plain files and
            // folders.
            return Failure{"bad-package", "更新包里有不支持的文件类型：" + name};
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return broken;
    return entries;
}

} // namespace qb
