// Field lists: every record that the state dump and the replay checkpoints
// read names its fields once, beside its struct, in declaration order and
// under the member's own name:
//
//   template <typename V>
//   constexpr void VisitFields(const Flash& f, V& v) {
//     v("active", f.active);
//     ...
//   }
//   static_assert(ListsEveryMember<Flash>());
//
// The assertion stops the build when a member is added to the struct and not
// to its list, so neither reader can silently miss it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace field_list {

// Converts to any member's type; only named in unevaluated checks.
struct AnyMember {
  template <typename T>
  operator T() const;
};

// The number of members of aggregate T: the most braced initialisers T{{a}, {b}, ...}
// accepts. Each initialiser is itself braced, so an array member takes one, not one
// per element.
template <typename T, typename... A>
constexpr size_t MemberCount() {
  if constexpr (requires { T{{A{}}..., {AnyMember{}}}; }) {
    return MemberCount<T, A..., AnyMember>();
  } else {
    return sizeof...(A);
  }
}

struct NameCollector {
  std::string_view* names;
  size_t size;
  size_t n = 0;
  template <typename F>
  constexpr void operator()(const char* name, const F&) {
    if (n < size) names[n] = name;
    n++;
  }
};

// How many fields T's list visits (at compile time, on a zeroed record).
template <typename T>
constexpr size_t ListedCount() {
  const T r{};
  NameCollector c{nullptr, 0};
  VisitFields(r, c);
  return c.n;
}

}  // namespace field_list

template <typename T>
constexpr bool ListsEveryMember() {
  return field_list::ListedCount<T>() == field_list::MemberCount<T>();
}

// T's field names in list order, at compile time.
template <typename T>
constexpr std::array<std::string_view, field_list::MemberCount<T>()> FieldNames() {
  std::array<std::string_view, field_list::MemberCount<T>()> names{};
  const T r{};
  field_list::NameCollector c{names.data(), names.size()};
  VisitFields(r, c);
  return names;
}

// Compile-time lookups by name, for readers that take some of a record's fields
// or take them in an order of their own. A name missing from the list, or given
// twice, stops the build.
template <typename T>
constexpr int FieldIndex(std::string_view name) {
  const auto names = FieldNames<T>();
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == name) return static_cast<int>(i);
  }
  throw "no field of that name in the record's list";
}

// The named fields as a set: bit i for the list's field i.
template <typename T, size_t N>
constexpr uint64_t FieldSet(const std::string_view (&names)[N]) {
  static_assert(field_list::MemberCount<T>() <= 64);
  uint64_t set = 0;
  for (std::string_view name : names) {
    const uint64_t bit = uint64_t{1} << FieldIndex<T>(name);
    if (set & bit) throw "a field named twice";
    set |= bit;
  }
  return set;
}

// The positions of the named fields, in the order given.
template <typename T, size_t N>
constexpr std::array<int, N> FieldOrder(const std::string_view (&take)[N]) {
  FieldSet<T>(take);
  std::array<int, N> order{};
  for (size_t i = 0; i < N; i++) order[i] = FieldIndex<T>(take[i]);
  return order;
}

// As above, with the rest of the list named too: every field is either taken or
// named in `rest`, so a field added to the list has to be placed or left out on purpose.
template <typename T, size_t N, size_t M>
constexpr std::array<int, N> FieldOrder(const std::string_view (&take)[N],
                                        const std::string_view (&rest)[M]) {
  const uint64_t taken = FieldSet<T>(take);
  const uint64_t left = FieldSet<T>(rest);
  if (taken & left) throw "a field both taken and left out";
  if (std::popcount(taken | left) != static_cast<int>(field_list::MemberCount<T>())) {
    throw "a field neither taken nor left out";
  }
  return FieldOrder<T>(take);
}

// Whether the lists between them name every field of T exactly once: for code that
// treats each field in one of a few ways, so that a field added to T has to be put
// in one of them.
template <typename T, size_t... N>
constexpr bool SplitsEveryField(const std::string_view (&... lists)[N]) {
  uint64_t seen = 0;
  for (const uint64_t set : {FieldSet<T>(lists)...}) {
    if (seen & set) return false;
    seen |= set;
  }
  return std::popcount(seen) == static_cast<int>(field_list::MemberCount<T>());
}
