#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace db {

// One slot of an insert or update record: absent (left out of the statement), present with
// null (writes NULL), or present with a value. Default-constructed slots are absent.
template<typename T>
class Value {
public:
    enum class State { Absent, Null, Present };

    Value() = default;
    Value(std::nullopt_t) : m_state(State::Null) {}
    Value(const T &value) : m_state(State::Present), m_value(value) {}
    Value(T &&value) : m_state(State::Present), m_value(std::move(value)) {}
    template<typename U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Value> && !std::is_same_v<std::remove_cvref_t<U>, T>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>
                 && !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>
                 && std::is_constructible_v<T, U &&>)
    Value(U &&value) : m_state(State::Present), m_value(T(std::forward<U>(value)))
    {
    }
    // A present value, or a present null when the optional is empty.
    Value(const std::optional<T> &value)
        : m_state(value ? State::Present : State::Null), m_value(value.value_or(T()))
    {
    }

    static Value absent() { return Value(); }
    static Value null() { return Value(std::nullopt); }

    State state() const { return m_state; }
    bool isPresent() const { return m_state != State::Absent; }
    bool isAbsent() const { return m_state == State::Absent; }
    bool isNull() const { return m_state == State::Null; }
    bool hasValue() const { return m_state == State::Present; }
    const T &value() const { return m_value; }
    std::optional<T> toOptional() const { return hasValue() ? std::optional<T>(m_value) : std::nullopt; }

    friend bool operator==(const Value &a, const Value &b)
    {
        if (a.m_state != b.m_state)
            return false;
        return a.m_state != State::Present || a.m_value == b.m_value;
    }

private:
    State m_state = State::Absent;
    T m_value{};
};

} // namespace db
