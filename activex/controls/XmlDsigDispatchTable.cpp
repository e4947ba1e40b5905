// The XML-DSig control's members by number, with the help texts its type information gives.
#include "CKZ4XMLDSIG.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

const dsp::DispatchTable<CKZ4XMLDSIG>& CKZ4XMLDSIG::Table() {
  using T = dsp::DispatchTable<CKZ4XMLDSIG>;
  using C = CKZ4XMLDSIG;
  constexpr auto M = dsp::MemberKind::Method;
  constexpr auto P = dsp::MemberKind::PropertyGet;
  static const T table(
      {IID_IKZ4XMLDSIG, "IKZ4XMLDSIG", "IKZ4XMLDSIG Interface", {}},
      {
          T::Member<&C::SetSignatureFile>(0, "SetSignatureFile",
                                          "Przeslanie do kontrolki pliku w którym zostanie umieszczony podpis", M,
                                          {"nMode", "bstrData"}),
          T::Member<&C::SetXMLToSign>(1, "SetXMLToSign", "Przeslanie do kontrolki pliku XML do podpisu", M,
                                      {"nMode", "bstrReferenceURI", "bstrData"}),
          T::Member<&C::SetXMLToSignU>(2, "SetXMLToSignU",
                                       "Przeslanie do kontrolki pliku XML do podpisu (wersja UNICODE)", M,
                                       {"nMode", "bstrReferenceURI", "bstrData"}),
          T::Member<&C::SetFileToSign>(3, "SetFileToSign", "Przeslanie do kontrolki pliku binarnego do podpisu", M,
                                       {"nMode", "bstrReferenceURI", "bstrData"}),
          T::Member<&C::Sign>(4, "Sign", "Zlozenie podpisu (nMode okresla tryb)", M, {"nMode"}),
          T::Member<&C::GetSigned>(5, "GetSigned", "zwraca dokument z podpisem", M, {"pbstrDocument"}),
          T::Member<&C::SetXMLToVerify>(6, "SetXMLToVerify", "Przeslanie do kontrolki pliku do werfyikacji ", M,
                                        {"nMode", "bstrURIorData"}),
          T::Member<&C::SetXMLToVerifyU>(7, "SetXMLToVerifyU",
                                         "Przeslanie do kontrolki pliku do werfyikacji (wersja UNICODE)", M,
                                         {"nMode", "bstrURIorData"}),
          T::Member<&C::GetNumberOfSignatures>(8, "GetNumberOfSignatures",
                                               "Podaj liczbe podpisow (wezlow podpisu) w dokumencie", M, {"pNumber"}),
          T::Member<&C::VerifySignature>(9, "VerifySignature", "Sprawdz czy podpis jest wazny (numerowany od 0)", M,
                                         {"nNumber", "pbStatus"}),
          T::Member<&C::VerifyCertificate>(10, "VerifyCertificate",
                                           "Sprawdz czy certyfikat jest wazny (numerowany od 0)", M,
                                           {"nNumber", "bstrDate", "pbStatus"}),
          T::Member<&C::GetCertificate>(11, "GetCertificate", "Wez certyfikat z podpis", M, {"nNumber", "pbstrCert"}),
          T::Member<&C::SetCertificateSHA1>(
              30, "SetCertificateSHA1", "Ustawia skrót SHA1 certyfikatu który zostanie użyty do złożenia podpisu", M,
              {"bstrCertSHA1"}),
          T::Member<&C::SetCertificateDatabase>(
              31, "SetCertificateDatabase",
              "Przekazuje dane niezbędne do zestawienia połączenia do bazy danych w której są certyfikaty", M,
              {"bstrDBConnectionString", "bstrDBUsername", "bstrDBPassword"}),
          T::Member<&C::InstallCRL>(32, "InstallCRL", "Instaluje listę CRL w systemie", M, {"nMode", "bstrCRL"}),
          T::Member<&C::get_GetReferenceURI>(
              104, "GetReferenceURI", "pobierz URI zawarte w Reference w danym podpisie (numerowanie od 0)", P,
              {"pVal"}),
          T::Member<&C::get_GetErrorCode>(106, "GetErrorCode", "pobierz kod bledu", P, {"pVal"}),
          T::Member<&C::get_GetErrorDescription>(107, "GetErrorDescription", "pobierz opis bledu", P, {"pVal"}),
          T::Member<&C::JustBSTR>(1000, "JustBSTR", "Test BSTR", M, {"bstr", "bstr1"}),
          T::Member<&C::JustSHORT>(1001, "JustSHORT", "Test SHORT", M, {"nNumber", "nNumber1"}),
      });
  return table;
}

}  // namespace kz4::activex
