// Reads a file, its minisign signature and a public key, and checks the signature as the
// update does (the file read into memory, then checked), `runs` times. Prints one JSON line:
// the bytes and the wall time of each run, reading included.
//   update_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE [runs]

#include "minisign_format.h"
#include "signature_check.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    std::printf("{\"ms\":[");
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string data = read_all(argv[1]);
        auto error = qb::check_minisign(data, std::get<0>(sig), keys);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (error) {
            std::fprintf(stderr, "update_verify: %s\n", error->c_str());
            return 1;
        }
        bytes = data.size();
        std::printf("%s%.2f", i ? "," : "", ms);
    }
    std::printf("],\"bytes\":%zu}\n", bytes);
    return 0;
}
