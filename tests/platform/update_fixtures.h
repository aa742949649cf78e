#pragma once

// Real minisign keys and signatures, and update packages made with the system's tar, for the
// self-update's tests: each test gets a folder of its own that goes with it.

#include "random_token.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace qb::test {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Single-quoted for the shell.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline void run_or_fail(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
}

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("qb-update-" + random_token().substr(0, 12));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A key pair made by the minisign program (no password).
struct MinisignKeys {
    fs::path public_file, secret_file;
    std::string public_text; // the public key file's text

    MinisignKeys(const fs::path& folder, const std::string& name)
        : public_file(folder / (name + ".pub")), secret_file(folder / (name + ".key")) {
        run_or_fail("minisign -G -W -p " + quoted(public_file.string()) + " -s " + quoted(secret_file.string()));
        public_text = read_bytes(public_file);
    }

    // The signature file's text for `file`; `legacy` signs the file itself instead of its hash.
    std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
        const fs::path sig = file.string() + ".minisig";
        run_or_fail(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(secret_file.string()) +
                    " -m " + quoted(file.string()) + " -x " + quoted(sig.string()) + " -t " +
                    quoted(trusted_comment));
        return read_bytes(sig);
    }
};

// A program folder as the ".tar.gz" package installs it, with `marker` in its program file.
inline void make_program_folder(const fs::path& folder, const std::string& marker) {
    write_bytes(folder / "quillbeam-workbench", "#!/bin/sh\n# " + marker + "\n");
    fs::permissions(folder / "quillbeam-workbench", fs::perms(0755));
    write_bytes(folder / "sidecar" / "main.mjs", "// " + marker + "\n");
    write_bytes(folder / "page-scripts" / "wa-inject.js", "// page script\n");
}

// The ".tar.gz" package of a program folder: "quillbeam-workbench/" at its top.
inline std::string make_package(const fs::path& work, const std::string& marker) {
    const fs::path root = work / ("package-" + random_token().substr(0, 8));
    make_program_folder(root / "quillbeam-workbench", marker);
    const fs::path out = root / "package.tar.gz";
    run_or_fail("tar -C " + quoted(root.string()) + " -czf " + quoted(out.string()) + " quillbeam-workbench");
    return read_bytes(out);
}

} // namespace qb::test
