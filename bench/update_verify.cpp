// Reads a file, its minisign signature and a public key, and checks the signature `runs` times
// two ways. Prints one JSON line: the bytes and the wall time of each run of each way:
// - "verify_ms": the verification alone, as `minisign -V` does it: the file read in 64 KiB
//   pieces, each hashed as it comes (the prehashed form), or checked whole (the legacy form);
// - "ms": as the update does with a download: each piece also kept in a spool, the signature
//   checked at the end over what the spool holds.
//   update_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE [runs]

#include "minisign_format.h"
#include "signature_check.h"
#include "spool.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Reads the file in pieces, each handed to `on_piece` as it comes.
template <typename OnPiece>
void read_in_pieces(const char* path, OnPiece on_piece) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    static char piece[64 * 1024];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;)
        if (!on_piece(std::string_view(piece, n))) break;
    std::fclose(f);
}

// The file mapped: the whole for the legacy form's check, read only by it.
struct Mapped {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    explicit Mapped(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            size = static_cast<std::size_t>(st.st_size);
            data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        }
        if (fd >= 0) ::close(fd);
    }
    ~Mapped() {
        if (data != MAP_FAILED) ::munmap(data, size);
    }
    std::string_view view() const { return data == MAP_FAILED ? std::string_view() : std::string_view(static_cast<const char*>(data), size); }
};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
    if (!key || !sig) {
        std::fprintf(stderr, "update_verify: unreadable key or signature\n");
        return 1;
    }
    const qb::MinisignPublicKey keys[] = {*key};
    std::size_t bytes = 0;
    std::string verify_ms, update_ms;
    for (int i = 0; i < runs; ++i) {
        qb::Result<void> checked;
        auto start = Clock::now();
        {
            auto check = std::move(qb::MinisignCheck::start(*sig, keys).value());
            const Mapped file(argv[1]);
            read_in_pieces(argv[1], [&check](std::string_view piece) {
                check.add(piece);
                return true;
            });
            checked = check.finish(file.view());
            bytes = file.size;
        }
        verify_ms += (i ? "," : "") + std::to_string(ms_since(start));

        start = Clock::now();
        if (checked.ok()) {
            auto check = std::move(qb::MinisignCheck::start(*sig, keys).value());
            qb::Spool spool = std::move(qb::Spool::create().value());
            read_in_pieces(argv[1], [&](std::string_view piece) {
                check.add(piece);
                return spool.append(piece).ok();
            });
            checked = check.finish(spool.bytes().value());
        }
        update_ms += (i ? "," : "") + std::to_string(ms_since(start));
        if (!checked.ok()) {
            std::fprintf(stderr, "update_verify: %s\n", checked.failure().text.c_str());
            return 1;
        }
    }
    std::printf("{\"verify_ms\":[%s],\"ms\":[%s],\"bytes\":%zu}\n", verify_ms.c_str(), update_ms.c_str(), bytes);
    return 0;
}
