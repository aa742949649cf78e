#pragma once

#include "result.h"

#include <string>

// What a step gave, as one string a test compares: "ok" when it went well, else its failure's
// text.
inline std::string outcome(const qb::Result<void>& result) {
    return result.ok() ? "ok" : result.failure().text;
}
