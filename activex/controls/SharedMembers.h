// Members both controls declare with the same numbers and help texts: the certificate choice,
// the certificate database, CRL installation and the three error and reference properties.
#pragma once

#include <vector>

#include "DispatchTable.h"

namespace kz4::activex {

template <class C>
std::vector<typename dispatch::DispatchTable<C>::Entry> SharedMembers() {
  using T = dispatch::DispatchTable<C>;
  constexpr auto M = dispatch::MemberKind::Method;
  constexpr auto P = dispatch::MemberKind::PropertyGet;
  return {
      T::template Member<&C::SetCertificateSHA1>(
          30, "SetCertificateSHA1", "Ustawia skrót SHA1 certyfikatu który zostanie użyty do złożenia podpisu", M,
          {"bstrCertSHA1"}),
      T::template Member<&C::SetCertificateDatabase>(
          31, "SetCertificateDatabase",
          "Przekazuje dane niezbędne do zestawienia połączenia do bazy danych w której są certyfikaty", M,
          {"bstrDBConnectionString", "bstrDBUsername", "bstrDBPassword"}),
      T::template Member<&C::InstallCRL>(32, "InstallCRL", "Instaluje listę CRL w systemie", M, {"nMode", "bstrCRL"}),
      T::template Member<&C::get_GetReferenceURI>(
          104, "GetReferenceURI", "pobierz URI zawarte w Reference w danym podpisie (numerowanie od 0)", P, {"pVal"}),
      T::template Member<&C::get_GetErrorCode>(106, "GetErrorCode", "pobierz kod bledu", P, {"pVal"}),
      T::template Member<&C::get_GetErrorDescription>(107, "GetErrorDescription", "pobierz opis bledu", P, {"pVal"}),
  };
}

}  // namespace kz4::activex
