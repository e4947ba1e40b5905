// The XML-DSig control's members by number, with the help texts its type information gives.
#include "CKZ4XMLDSIG.h"
#include "SharedMembers.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

namespace {

// Members by number whose calls sign or hand out the signed document.
constexpr dsp::DISPID kSign = 4;
// The numbers differ from the XAdES control's: there Sign is 3 and GetSigned is 6, while 5 is
// SetFileToSign. Constants of the same name therefore stay private to each source, and a number
// means nothing without its control.
constexpr dsp::DISPID kGetSigned = 5;

}  // namespace

// The number alone decides, so the arguments are left unnamed: every Sign call counts as using the
// private key, whatever its mode.
dsp::CallKind CKZ4XMLDSIG::KindOfCall(dsp::DISPID dispid, const std::vector<dsp::DispatchVariant>&) const {
  switch (dispid) {
    case kSign:
      return dsp::CallKind::UsesPrivateKey;
    case kGetSigned:
      return dsp::CallKind::ReadsSigned;
    // Members that load documents, verify or read errors end up here, as do unknown numbers; this
    // method does not report an unknown number as an error.
    default:
      return dsp::CallKind::Other;
  }
}

// Gives the number-to-method map that DispatchControl uses through Control::Table(). All controls
// of the class share it, so it must not depend on any one control.
const dsp::DispatchTable<CKZ4XMLDSIG>& CKZ4XMLDSIG::Table() {
  using T = dsp::DispatchTable<CKZ4XMLDSIG>;
  using C = CKZ4XMLDSIG;
  // No property kind is needed here, because this control's property members all come from
  // SharedMembers.
  constexpr auto M = dsp::MemberKind::Method;
  // The lambda runs once, on first use, and its result initialises the static directly, so no
  // caller can see a half-filled table.
  static const T table = [] {
    // These entries use the numbers 0 to 11 without a gap. From 3 on they part from the XAdES
    // control's numbering, for example SetXMLToVerify is 6 here and 7 there, so entries cannot be
    // copied between the two tables unchanged.
    std::vector<T::Entry> entries = {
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
        T::Member<&C::Sign>(kSign, "Sign", "Zlozenie podpisu (nMode okresla tryb)", M, {"nMode"}),
        T::Member<&C::GetSigned>(kGetSigned, "GetSigned", "zwraca dokument z podpisem", M, {"pbstrDocument"}),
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
    };
    // Instantiating SharedMembers with this class binds the shared numbers to its own methods; a
    // control lacking one of those members would not compile.
    for (T::Entry& shared : SharedMembers<C>()) {
      entries.push_back(std::move(shared));
    }
    // The two test members sit at 1000 and 1001, well clear of the shared numbers, which end at
    // 107.
    entries.insert(entries.end(), {
        T::Member<&C::JustBSTR>(1000, "JustBSTR", "Test BSTR", M, {"bstr", "bstr1"}),
        T::Member<&C::JustSHORT>(1001, "JustSHORT", "Test SHORT", M, {"nNumber", "nNumber1"}),
    });
    // Moving hands the list over without copying it, so entries must not be read after this.
    return T({IID_IKZ4XMLDSIG, "IKZ4XMLDSIG", "IKZ4XMLDSIG Interface", {}}, std::move(entries));
  }();
  return table;
}

}  // namespace kz4::activex
