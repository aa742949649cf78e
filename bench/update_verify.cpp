// Reads a file, its minisign signature and a public key, and checks the signature as the
// update does with a download (each piece kept in a spool and hashed as it arrives, the
// signature checked at the end), `runs` times. Prints one JSON line: the bytes, the wall time
// of each run ("ms") and of the same reading without the check ("read_ms", what the download
// costs anyway).
//   update_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE [runs]

#include "minisign_format.h"
#include "signature_check.h"
#include "spool.h"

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

// Reads the file the way a download arrives: piece by piece, each piece put in a spool (where
// the update keeps the package until it installs) and handed to `on_piece` as it comes.
template <typename OnPiece>
qb::Spool read_in_pieces(const char* path, OnPiece on_piece) {
    qb::Spool spool = std::get<qb::Spool>(qb::Spool::create());
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return spool;
    static char piece[64 * 1024];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) {
        on_piece(std::string_view(piece, n));
        if (spool.append(std::string_view(piece, n))) break;
    }
    std::fclose(f);
    return spool;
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
    std::string read_ms;
    std::printf("{\"ms\":[");
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto check = std::get<qb::MinisignCheck>(qb::MinisignCheck::start(std::get<0>(sig), keys));
        qb::Spool spool = read_in_pieces(argv[1], [&check](std::string_view piece) { check.add(piece); });
        const std::string_view data = std::get<std::string_view>(spool.bytes());
        auto error = check.finish(data);
        const auto end = std::chrono::steady_clock::now();
        if (error) {
            std::fprintf(stderr, "update_verify: %s\n", error->c_str());
            return 1;
        }
        bytes = data.size();
        std::printf("%s%.2f", i ? "," : "", std::chrono::duration<double, std::milli>(end - start).count());

        const auto read_start = std::chrono::steady_clock::now();
        const qb::Spool again = read_in_pieces(argv[1], [](std::string_view) {});
        const auto read_end = std::chrono::steady_clock::now();
        read_ms += (i ? "," : "") + std::to_string(std::chrono::duration<double, std::milli>(read_end - read_start).count());
    }
    std::printf("],\"read_ms\":[%s],\"bytes\":%zu}\n", read_ms.c_str(), bytes);
    return 0;
}
