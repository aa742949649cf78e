#pragma once

// What a step that can fail gives back: its value, or a Failure. A failure's text is ours and
// written for the person (Chinese); what a library said goes to the log, never into `text`.
// The code is what callers (and pages) decide by.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qb {

struct Failure {
    std::string code; // a short machine word: "sidecar-down", "sidecar-busy", "timeout", …
    std::string text; // for the person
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

    const Failure& failure() const { return std::get<1>(m_value); }

  private:
    std::variant<T, Failure> m_value;
};

} // namespace qb
