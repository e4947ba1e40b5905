// The XAdES control's members by number, with the help texts its type information gives.
#include "CKZ4XADES.h"
#include "SharedMembers.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

const dsp::DispatchTable<CKZ4XADES>& CKZ4XADES::Table() {
  using T = dsp::DispatchTable<CKZ4XADES>;
  using C = CKZ4XADES;
  constexpr auto M = dsp::MemberKind::Method;
  constexpr auto P = dsp::MemberKind::PropertyGet;
  static const T table = [] {
    std::vector<T::Entry> entries = {
        T::Member<&C::SetSignatureFile>(0, "SetSignatureFile",
                                        "Przeslanie do kontrolki pliku w którym jest lub zostanie umieszczony podpis",
                                        M, {"nMode", "bstrData"}),
        T::Member<&C::SetXMLToSign>(1, "SetXMLToSign", "Przeslanie do kontrolki pliku do podpisu", M,
                                    {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::SetXMLToSignU>(2, "SetXMLToSignU", "Przeslanie do kontrolki pliku do podpisu (wersja UNICODE)",
                                     M, {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::Sign>(3, "Sign", "Zlozenie podpisu (nMode okresla tryb)", M, {"nMode"}),
        T::Member<&C::SetFileToSign>(5, "SetFileToSign", "Przeslanie do kontrolki pliku binarnego do podpisu", M,
                                     {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::GetSigned>(6, "GetSigned", "Zwraca dokument z podpisem", M, {"pbstrDocument"}),
        T::Member<&C::GetBase64Signed>(15, "GetBase64Signed", "Zwraca dokument z podpisem - wersja base64", M,
                                       {"pbstrDocument"}),
        T::Member<&C::SetXMLToVerify>(7, "SetXMLToVerify", "Przeslanie do kontrolki pliku do werfyikacji ", M,
                                      {"nMode", "bstrURIorData"}),
        T::Member<&C::SetXMLToVerifyU>(8, "SetXMLToVerifyU",
                                       "Przeslanie do kontrolki pliku do werfyikacji (wersja UNICODE)", M,
                                       {"nMode", "bstrURIorData"}),
        T::Member<&C::SetFileToVerify>(9, "SetFileToVerify", "Przeslanie do kontrolki pliku binarnego do weryfikacji",
                                       M, {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::GetNumberOfSignatures>(10, "GetNumberOfSignatures",
                                             "Podaj liczbe podpisow (wezlow podpisu) w dokumencie", M, {"pNumber"}),
        T::Member<&C::VerifySignature>(11, "VerifySignature", "Sprawdz czy podpis jest wazny (numerowany od 0)", M,
                                       {"nNumber", "pbStatus"}),
        T::Member<&C::VerifyCertificate>(12, "VerifyCertificate",
                                         "Sprawdz czy certyfikat jest wazny (numerowany od 0)", M,
                                         {"nNumber", "bstrDate", "pbStatus"}),
        T::Member<&C::VerifyCertificateEx>(
            13, "VerifyCertificateEx",
            "Sprawdz czy certyfikat jest wazny (numerowany od 0). Ustaw czy ma być odczytany adres OCSP ( i "
            "sprawdzona ważność certyfikatu) i CRL (i pobrana i zainstalowana lista)",
            M, {"nNumber", "bstrDate", "bInstallCRl", "bCheckOCSP", "nLimit", "pbCheckCerts"}),
        T::Member<&C::GetCertificate>(14, "GetCertificate", "Wez certyfikat z podpis", M, {"nNumber", "pbstrCert"}),
        T::Member<&C::SetFileContent>(16, "SetFileContent", "Przeslanie zawartosci nierozwiazywalnego uri", M,
                                      {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::SetOCSPAddress>(17, "SetOCSPAddress", "Przesłanie certyfikatów i adresów OCSP", M,
                                      {"nMode", "bstrCertificate", "bstrOCSPAddress"}),
        T::Member<&C::SignXadesXL>(18, "SignXadesXL", "Dodanie do podpisu pelnego zestawu danych", M,
                                   {"nMode", "bstrData"}),
        T::Member<&C::SignXadesA>(19, "SignXadesA", "Dodanie do podpisu okresowowego stempla czasowego", M,
                                  {"nMode", "bstrData", "bstrServer", "bstrLogin", "bstrPassword"}),
        T::Member<&C::SetCommitmentType>(20, "SetCommitmentType", "Dodanie informacji o rodzaju złożonego podpisu",
                                         M, {"nMode"}),
        T::Member<&C::GetCommitmentType>(21, "GetCommitmentType", "Pobranie informacji o rodzaju złożonego podpisu",
                                         M, {"nMode"}),
        T::Member<&C::GetTSCertificate>(22, "GetTSCertificate", "Pobranie certyfikatu ze znacznika czasu", M,
                                        {"nMode", "cert"}),
        T::Member<&C::GetTSDate>(23, "GetTSDate", "Odczytanie daty ze znacznika czasu", M, {"nMode", "date"}),
    };
    for (T::Entry& shared : SharedMembers<C>()) {
      entries.push_back(std::move(shared));
    }
    entries.insert(entries.end(), {
        T::Member<&C::SignXadesT>(108, "SignXadesT", "Dodanie do podpisu stempla czasowego", M,
                                  {"nMode", "bstrData", "bstrServer", "bstrLogin", "bstrPassword"}),
        T::Member<&C::LogAllOperations>(200, "LogAllOperations", "Aktywuje logowanie", M, {"bstrLogFileName"}),
        T::Member<&C::get_Version>(201, "Version", "Pobranie wersji biblioteki KZ4ActiveX", P, {"pVal"}),
    });
    return T({IID_IKZ4XADES, "IKZ4XADES", "IKZ4XADES Interface", {}}, std::move(entries));
  }();
  return table;
}

}  // namespace kz4::activex
