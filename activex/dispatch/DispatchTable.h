// The member table of one control class: numbers to names (compared without regard to case) and
// the call of a typed member by number with variants. Entries are made from the member's own
// pointer, so the parameter types of the type information are the method's.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ArgumentSlot.h"
#include "AsciiCase.h"
#include "DispatchVariant.h"
#include "TypeInformation.h"

namespace kz4::dispatch {

namespace detail {

template <class M>
struct MemberTraits;

template <class C, class... A>
struct MemberTraits<HRESULT (C::*)(A...)> {
  using Class = C;
  static constexpr size_t kArity = sizeof...(A);

  static std::vector<ParameterInfo> Parameters(std::initializer_list<const char*> names) {
    std::vector<ParameterInfo> parameters;
    auto name = names.begin();
    ((parameters.push_back({name != names.end() ? *name++ : "", ArgumentSlot<A>::kType, ArgumentSlot<A>::kDirection})),
     ...);
    return parameters;
  }

  template <HRESULT (C::*Method)(A...)>
  static HRESULT Call(C& object, std::vector<DispatchVariant>& arguments) {
    if (arguments.size() != sizeof...(A)) {
      return DISP_E_BADPARAMCOUNT;
    }
    return CallWith<Method>(object, arguments, std::index_sequence_for<A...>{});
  }

  template <HRESULT (C::*Method)(A...), size_t... I>
  static HRESULT CallWith(C& object, std::vector<DispatchVariant>& arguments, std::index_sequence<I...>) {
    std::tuple<ArgumentSlot<A>...> slots{static_cast<const DispatchVariant&>(arguments[I])...};
    if (!(std::get<I>(slots).ok && ...)) {
      return (std::get<I>(slots).overflow || ...) ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
    const HRESULT result = (object.*Method)(std::get<I>(slots).Get()...);
    (std::get<I>(slots).WriteBack(arguments[I]), ...);
    return result;
  }
};

}  // namespace detail

template <class C>
class DispatchTable {
 public:
  using Caller = HRESULT (*)(C&, std::vector<DispatchVariant>&);
  struct Entry {
    MemberInfo info;
    Caller call;
  };

  // One member: its number, name, help text and kind, and the names of its parameters.
  template <auto Method>
  static Entry Member(DISPID dispid, std::string name, std::string help, MemberKind kind,
                      std::initializer_list<const char*> parameterNames) {
    using Traits = detail::MemberTraits<decltype(Method)>;
    return {{dispid, std::move(name), std::move(help), kind, Traits::Parameters(parameterNames)},
            &Traits::template Call<Method>};
  }

  DispatchTable(InterfaceInfo interface, std::vector<Entry> entries) : m_entries(std::move(entries)) {
    m_interface = std::move(interface);
    for (const Entry& entry : m_entries) {
      m_interface.members.push_back(entry.info);
    }
  }

  const InterfaceInfo& Interface() const { return m_interface; }

  // The member's number, whatever the case of the name's letters; DISPID_UNKNOWN when none.
  DISPID IdOfName(std::string_view name) const {
    for (const Entry& entry : m_entries) {
      if (text::ToLowerAscii(entry.info.name) == text::ToLowerAscii(name)) {
        return entry.info.dispid;
      }
    }
    return DISPID_UNKNOWN;
  }

  const MemberInfo* Find(DISPID dispid) const {
    const Entry* entry = FindEntry(dispid);
    return entry == nullptr ? nullptr : &entry->info;
  }

  // Calls the member with the arguments in declaration order; out parameters are written back
  // into their slots.
  HRESULT Invoke(C& object, DISPID dispid, std::vector<DispatchVariant>& arguments) const {
    const Entry* entry = FindEntry(dispid);
    return entry == nullptr ? DISP_E_MEMBERNOTFOUND : entry->call(object, arguments);
  }

 private:
  const Entry* FindEntry(DISPID dispid) const {
    for (const Entry& entry : m_entries) {
      if (entry.info.dispid == dispid) {
        return &entry;
      }
    }
    return nullptr;
  }

  InterfaceInfo m_interface;
  std::vector<Entry> m_entries;
};

}  // namespace kz4::dispatch
