#pragma once

// Reading a tar archive (ustar, with GNU long names and pax path records) held in memory, for
// unpacking an update package. Only folders and regular files are accepted, every path must lie
// under `top` ("quillbeam-workbench/"), and no path may climb out with "..": a package that
// wants anything else is refused whole before a file is written.

#include "result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct TarEntry {
    std::string path; // relative to the folder `top` names, "/"-separated; empty for `top` itself
    bool folder = false;
    std::uint32_t mode = 0644;
    std::string_view data; // into the archive's bytes
};

Result<std::vector<TarEntry>> read_tar(std::string_view archive, std::string_view top);

} // namespace qb
