#pragma once
#include <chrono>
#include <cstdio>
inline void qb_trace(const char* what) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "QBTRACE %lld %s\n", static_cast<long long>(ms), what);
}
