// Sets of flags as enum classes: the enumerators are single bits (and
// `none`, no bit), and a set of one enum never mixes with a number or with
// another enum's set.  An enum takes part by
//   template <> inline constexpr bool is_bit_set<E> = true;
// beside its definition, in the namespace velk.
#pragma once

#include <type_traits>

namespace velk {

template <typename E>
inline constexpr bool is_bit_set = false;

template <typename E>
concept bit_set = std::is_enum_v<E> && is_bit_set<E>;

template <bit_set E>
constexpr E operator|(E a, E b) {
  using bits = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<bits>(a) | static_cast<bits>(b));
}

template <bit_set E>
constexpr E operator&(E a, E b) {
  using bits = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<bits>(a) & static_cast<bits>(b));
}

template <bit_set E>
constexpr E& operator|=(E& a, E b) {
  return a = a | b;
}

// Whether `set` holds every bit of `bits` (always, for no bits).
template <bit_set E>
constexpr bool has_all(E set, E bits) {
  return (set & bits) == bits;
}

// `bits` when `condition` holds, else no bits.
template <bit_set E>
constexpr E bits_if(bool condition, E bits) {
  return condition ? bits : E{};
}

} // namespace velk
