#pragma once

// A value behind its own mutex. The lock is held only for one short read or change and
// never across I/O, a wait or a shell call; `with` runs a function under it for the
// multi-step changes of one piece of state.

#include <mutex>
#include <utility>

namespace qb {

template <class T> class Locked {
  public:
    Locked() = default;
    explicit Locked(T value) : m_value(std::move(value)) {}

    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    T take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, T{});
    }
    template <class F> auto with(F&& f) {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_value);
    }
    template <class F> auto with(F&& f) const {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(f)(m_value);
    }

  private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace qb
