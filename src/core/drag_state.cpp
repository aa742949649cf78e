/*
 * Turns the text of a divider's split id into a number, giving parse_decimal the u32 maximum as
 * its limit.
 */
#include "drag_state.h"

#include "decimal.h"

#include <limits>

namespace qb {

std::optional<std::uint32_t> parse_split_id(std::string_view text) {
    auto value = parse_decimal(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

} // namespace qb
