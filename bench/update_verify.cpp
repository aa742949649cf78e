// Reads a file, its minisign signature and a public key, and checks the signature as the
// update does (the file read into memory, then checked), `runs` times. Prints one JSON line:
// the bytes, the wall time of each run with the reading ("ms") and of the check alone
// ("check_ms", what the update spends on a download already in memory).
//   update_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE [runs]

#include "minisign_format.h"
#include "signature_check.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The file in a buffer that is not filled with zeros first (as a download's buffer is not).
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

FileBytes read_file(const char* path) {
    FileBytes out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    std::fseek(f, 0, SEEK_END);
    out.size = static_cast<std::size_t>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    out.data.reset(new char[out.size]);
    out.size = std::fread(out.data.get(), 1, out.size, f);
    std::fclose(f);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: update_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE [runs]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::stoi(argv[4]) : 5;
    auto key = qb::parse_minisign_public_key(read_all(argv[3]));
    auto sig = qb::parse_minisign_signature(read_all(argv[2]));
    if (key.index() != 0 || sig.index() != 0) {
        std::fprintf(stderr, "update_verify: unreadable key or signature\n");
        return 1;
    }
    const qb::MinisignPublicKey keys[] = {std::get<0>(key)};
    std::size_t bytes = 0;
    std::string check_ms;
    std::printf("{\"ms\":[");
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const FileBytes data = read_file(argv[1]);
        const auto read = std::chrono::steady_clock::now();
        auto error = qb::check_minisign(data.view(), std::get<0>(sig), keys);
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        check_ms += (i ? "," : "") + std::to_string(std::chrono::duration<double, std::milli>(end - read).count());
        if (error) {
            std::fprintf(stderr, "update_verify: %s\n", error->c_str());
            return 1;
        }
        bytes = data.size;
        std::printf("%s%.2f", i ? "," : "", ms);
    }
    std::printf("],\"check_ms\":[%s],\"bytes\":%zu}\n", check_ms.c_str(), bytes);
    return 0;
}
