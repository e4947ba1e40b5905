// The XAdES control's members by number, with the help texts its type information gives.
#include "CKZ4XADES.h"
#include "SharedMembers.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

namespace {

// Members by number whose calls sign or hand out the signed document.
constexpr dsp::DISPID kSign = 3;
// The same constants serve KindOfCall and Table, so a member's registered number and its
// classified number cannot drift apart.
constexpr dsp::DISPID kGetSigned = 6;
// This number lies apart from the 6 of GetSigned, but KindOfCall puts both in the same kind.
constexpr dsp::DISPID kGetBase64Signed = 15;
constexpr dsp::DISPID kSignXadesXL = 18;
constexpr dsp::DISPID kSignXadesA = 19;
// Follows the shared property numbers 104, 106 and 107, which SharedMembers supplies.
constexpr dsp::DISPID kSignXadesT = 108;
// SignXadesT's modes that stamp a signature that already exists; every other mode may first
// make a new one.
constexpr int32_t kStampHeldSignature = 0x20;
// Modes are compared as whole values, not tested as bits: 0x20 (32) and 0x40 (64) match, while
// 0x60 (96) or 0x21 (33) counts as a mode that may sign.
constexpr int32_t kStampGivenSignature = 0x40;

}  // namespace

// Tells what a call would do from its number and arguments, without running it. A number not
// listed falls to Other, so a new member that signs or returns the signed document needs its own
// case here.
dsp::CallKind CKZ4XADES::KindOfCall(dsp::DISPID dispid, const std::vector<dsp::DispatchVariant>& arguments) const {
  switch (dispid) {
    case kSign:
      return dsp::CallKind::UsesPrivateKey;
    case kSignXadesT: {
      // The first argument is taken as the mode, and the emptiness test prevents indexing an empty
      // vector. A missing or non-integer mode becomes nullopt, which equals neither constant, so
      // an unclear call is classed as using the private key.
      const std::optional<int32_t> mode = arguments.empty() ? std::nullopt : arguments[0].Integer();
      return mode == kStampHeldSignature || mode == kStampGivenSignature ? dsp::CallKind::MakesSigned
                                                                         : dsp::CallKind::UsesPrivateKey;
    }
    // Unlike SignXadesT, these two get their kind whatever mode is passed.
    case kSignXadesXL:
    case kSignXadesA:
      return dsp::CallKind::MakesSigned;
    case kGetSigned:
    case kGetBase64Signed:
      return dsp::CallKind::ReadsSigned;
    default:
      return dsp::CallKind::Other;
  }
}

// The one table behind names, calls by number and type information for every control of this
// class. It holds no control state, which is why DispatchControl passes the control itself to
// Invoke.
const dsp::DispatchTable<CKZ4XADES>& CKZ4XADES::Table() {
  using T = dsp::DispatchTable<CKZ4XADES>;
  using C = CKZ4XADES;
  constexpr auto M = dsp::MemberKind::Method;
  // Used directly only for Version; the other property entries come ready-made from SharedMembers.
  constexpr auto P = dsp::MemberKind::PropertyGet;
  // Built on the first call and only once, even if several threads arrive together. If building
  // throws, the table stays unset and the next call tries again.
  static const T table = [] {
    // Parameter names follow the order of the method's own parameters, so a changed signature
    // needs its list changed too; VerifyCertificateEx has six of each. Scripts and compiled
    // callers may hold the numbers, so existing ones must stay as they are. They are not
    // consecutive: 4 is not used, and GetBase64Signed (15) is listed before SetXMLToVerify (7).
    std::vector<T::Entry> entries = {
        T::Member<&C::SetSignatureFile>(0, "SetSignatureFile",
                                        "Przeslanie do kontrolki pliku w którym jest lub zostanie umieszczony podpis",
                                        M, {"nMode", "bstrData"}),
        T::Member<&C::SetXMLToSign>(1, "SetXMLToSign", "Przeslanie do kontrolki pliku do podpisu", M,
                                    {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::SetXMLToSignU>(2, "SetXMLToSignU", "Przeslanie do kontrolki pliku do podpisu (wersja UNICODE)",
                                     M, {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::Sign>(kSign, "Sign", "Zlozenie podpisu (nMode okresla tryb)", M, {"nMode"}),
        T::Member<&C::SetFileToSign>(5, "SetFileToSign", "Przeslanie do kontrolki pliku binarnego do podpisu", M,
                                     {"nMode", "bstrReferenceURI", "bstrData"}),
        T::Member<&C::GetSigned>(kGetSigned, "GetSigned", "Zwraca dokument z podpisem", M, {"pbstrDocument"}),
        T::Member<&C::GetBase64Signed>(kGetBase64Signed, "GetBase64Signed", "Zwraca dokument z podpisem - wersja base64", M,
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
        T::Member<&C::SignXadesXL>(kSignXadesXL, "SignXadesXL", "Dodanie do podpisu pelnego zestawu danych", M,
                                   {"nMode", "bstrData"}),
        T::Member<&C::SignXadesA>(kSignXadesA, "SignXadesA", "Dodanie do podpisu okresowowego stempla czasowego", M,
                                  {"nMode", "bstrData", "bstrServer", "bstrLogin", "bstrPassword"}),
        T::Member<&C::SetCommitmentType>(20, "SetCommitmentType", "Dodanie informacji o rodzaju złożonego podpisu",
                                         M, {"nMode"}),
        T::Member<&C::GetCommitmentType>(21, "GetCommitmentType", "Pobranie informacji o rodzaju złożonego podpisu",
                                         M, {"nMode"}),
        T::Member<&C::GetTSCertificate>(22, "GetTSCertificate", "Pobranie certyfikatu ze znacznika czasu", M,
                                        {"nMode", "cert"}),
        T::Member<&C::GetTSDate>(23, "GetTSDate", "Odczytanie daty ze znacznika czasu", M, {"nMode", "date"}),
    };
    // The vector returned by SharedMembers is a temporary that lives until the loop ends, so its
    // entries can be taken by non-const reference and moved out. Numbers 30 to 32, 104, 106 and
    // 107 come in here and must not be reused in the lists of this function.
    for (T::Entry& shared : SharedMembers<C>()) {
      entries.push_back(std::move(shared));
    }
    // Added after the shared entries, which keeps 108, 200 and 201 behind 107. Elements of an
    // initializer list are const, so these three are copied, not moved.
    entries.insert(entries.end(), {
        T::Member<&C::SignXadesT>(kSignXadesT, "SignXadesT", "Dodanie do podpisu stempla czasowego", M,
                                  {"nMode", "bstrData", "bstrServer", "bstrLogin", "bstrPassword"}),
        T::Member<&C::LogAllOperations>(200, "LogAllOperations", "Aktywuje logowanie", M, {"bstrLogFileName"}),
        T::Member<&C::get_Version>(201, "Version", "Pobranie wersji biblioteki KZ4ActiveX", P, {"pVal"}),
    });
    // The entries are given up to the table here. The identifier is the same constant that callers
    // query for, so type information and interface query agree.
    return T({IID_IKZ4XADES, "IKZ4XADES", "IKZ4XADES Interface", {}}, std::move(entries));
  }();
  // The table lives until the program's static objects are destroyed, so callers may keep the
  // reference, as GetTypeInfo does when it passes on the interface description.
  return table;
}

}  // namespace kz4::activex
