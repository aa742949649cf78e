#pragma once

// What a step that can fail gives back: its value, or a Failure. A failure's text is ours and
// written for the person (Chinese); what the system or a library said goes into `detail`, for
// the log, never into `text`.
// The code is what callers (and pages) decide by.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qb {

struct Failure {
    Failure(std::string code, std::string text, std::string detail = {})
        : code(std::move(code)), text(std::move(text)), detail(std::move(detail)) {}

    std::string code;   // a short machine word: "sidecar-down", "timeout", "io", …
    std::string text;   // for the person
    std::string detail; // what the system or a library said, for the log only
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_value(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return m_value.index() == 0; }
    bool ok() const { return m_value.index() == 0; }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The value, or null when the step failed.
    T* value_if() { return std::get_if<0>(&m_value); }
    const T* value_if() const { return std::get_if<0>(&m_value); }

    const Failure& failure() const { return std::get<1>(m_value); }

  private:
    std::variant<T, Failure> m_value;
};

// A step that gives nothing back but can fail: `return {};` when it went well. It has no truth
// value of its own, so a test of it always says which way it asks: `if (!r.ok())`.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure; }

    const Failure& failure() const { return *m_failure; }

  private:
    std::optional<Failure> m_failure;
};

// What a caller that only goes on logs when a step it did not need failed: "text — detail".
inline std::string failure_line(const Failure& failure) {
    return failure.detail.empty() ? failure.text : failure.text + " — " + failure.detail;
}

} // namespace qb
