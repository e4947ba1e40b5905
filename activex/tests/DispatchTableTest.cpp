// The dispatch layer over both controls: member numbers and names, help texts, parameter types
// from the typed members, and calls that do not fit a member.
#include <gtest/gtest.h>

#include "AsciiCase.h"
#include "CKZ4XADES.h"
#include "CKZ4XMLDSIG.h"
#include "ControlTestSupport.h"

namespace {

using namespace activextest;
namespace dsp = kz4::dispatch;

// One expected member; parameters is a count. The kind defaults to Method, so only the property
// rows have to name theirs.
struct MemberRow {
  dsp::DISPID dispid;
  const char* name;
  size_t parameters;
  dsp::MemberKind kind = dsp::MemberKind::Method;
};

constexpr auto kProperty = dsp::MemberKind::PropertyGet;

// Slot order of the XAdES control's interface.
const MemberRow kXadesMembers[] = {
    {0, "SetSignatureFile", 2},       {1, "SetXMLToSign", 3},          {2, "SetXMLToSignU", 3},
    {3, "Sign", 1},                   {5, "SetFileToSign", 3},         {6, "GetSigned", 1},
    {15, "GetBase64Signed", 1},       {7, "SetXMLToVerify", 2},        {8, "SetXMLToVerifyU", 2},
    {9, "SetFileToVerify", 3},        {10, "GetNumberOfSignatures", 1}, {11, "VerifySignature", 2},
    {12, "VerifyCertificate", 3},     {13, "VerifyCertificateEx", 6},  {14, "GetCertificate", 2},
    {16, "SetFileContent", 3},        {17, "SetOCSPAddress", 3},       {18, "SignXadesXL", 2},
    {19, "SignXadesA", 5},            {20, "SetCommitmentType", 1},    {21, "GetCommitmentType", 1},
    {22, "GetTSCertificate", 2},      {23, "GetTSDate", 2},            {30, "SetCertificateSHA1", 1},
    {31, "SetCertificateDatabase", 3}, {32, "InstallCRL", 2},          {104, "GetReferenceURI", 1, kProperty},
    {106, "GetErrorCode", 1, kProperty}, {107, "GetErrorDescription", 1, kProperty},
    {108, "SignXadesT", 5},           {200, "LogAllOperations", 1},    {201, "Version", 1, kProperty},
};

// Slot order of the XML-DSig control's interface.
const MemberRow kXmlDsigMembers[] = {
    {0, "SetSignatureFile", 2},   {1, "SetXMLToSign", 3},       {2, "SetXMLToSignU", 3},
    {3, "SetFileToSign", 3},      {4, "Sign", 1},               {5, "GetSigned", 1},
    {6, "SetXMLToVerify", 2},     {7, "SetXMLToVerifyU", 2},    {8, "GetNumberOfSignatures", 1},
    {9, "VerifySignature", 2},    {10, "VerifyCertificate", 3}, {11, "GetCertificate", 2},
    {30, "SetCertificateSHA1", 1}, {31, "SetCertificateDatabase", 3}, {32, "InstallCRL", 2},
    {104, "GetReferenceURI", 1, kProperty}, {106, "GetErrorCode", 1, kProperty},
    {107, "GetErrorDescription", 1, kProperty}, {1000, "JustBSTR", 2}, {1001, "JustSHORT", 2},
};

// Compares a control's type information with the rows index by index, so the order is tested along
// with the content. The order is not numeric: in the XAdES rows 5 follows 3, and 15 stands between
// 6 and 7. A member added to a control needs its row at the same position here.
void ExpectMembers(const char* classId, std::span<const MemberRow> rows) {
  const ControlPtr control = MakeControl(classId);
  const dsp::InterfaceInfo& info = control->GetTypeInfo();
  // The loop indexes info.members by row number, so a differing count has to end the helper before
  // it reads past the end.
  ASSERT_EQ(info.members.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const MemberRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const dsp::MemberInfo& member = info.members[i];
    EXPECT_EQ(member.dispid, row.dispid);
    EXPECT_EQ(member.name, row.name);
    EXPECT_EQ(member.parameters.size(), row.parameters);
    EXPECT_EQ(member.kind, row.kind);
    // Help texts and parameter names are only required to be present here; the exact wording of a
    // few is compared in the type information test.
    EXPECT_FALSE(member.help.empty());
    for (const dsp::ParameterInfo& parameter : member.parameters) {
      EXPECT_FALSE(parameter.name.empty());
    }
    // The lookup must ignore ASCII case, as scripts may spell a member's name in any case: the
    // declared, lower and upper spellings all give the same number.
    EXPECT_EQ(control->GetIDOfName(row.name), row.dispid);
    EXPECT_EQ(control->GetIDOfName(kz4::text::ToLowerAscii(row.name)), row.dispid);
    EXPECT_EQ(control->GetIDOfName(kz4::text::ToUpperAscii(row.name)), row.dispid);
  }
}

TEST(DispatchTable, XadesMembersByNumberAndNameInSlotOrder) { ExpectMembers(kXadesClass, kXadesMembers); }

TEST(DispatchTable, XmlDsigMembersByNumberAndNameInSlotOrder) { ExpectMembers(kXmlDsigClass, kXmlDsigMembers); }

TEST(DispatchTable, TypeInformationCarriesHelpTextsAndParameterTypes) {
  // The table is reached through the class itself, so no control has to be made for this test.
  const dsp::InterfaceInfo& xades = kz4::activex::CKZ4XADES::Table().Interface();
  EXPECT_EQ(xades.help, "IKZ4XADES Interface");
  const dsp::MemberInfo* verifyEx = kz4::activex::CKZ4XADES::Table().Find(13);
  ASSERT_NE(verifyEx, nullptr);
  // The text is compared exactly, and its spelling mixes words with and without Polish letters
  // ("wazny" beside "ważność"). Evening it out here alone would fail the test.
  EXPECT_EQ(verifyEx->help,
            "Sprawdz czy certyfikat jest wazny (numerowany od 0). Ustaw czy ma być odczytany adres OCSP ( i "
            "sprawdzona ważność certyfikatu) i CRL (i pobrana i zainstalowana lista)");
  // Type and direction of the six parameters in call order; only the last one carries a result
  // back.
  const std::vector<std::pair<dsp::ParameterType, dsp::ParameterDirection>> expected = {
      {dsp::ParameterType::Short, dsp::ParameterDirection::In}, {dsp::ParameterType::Text, dsp::ParameterDirection::In},
      {dsp::ParameterType::Long, dsp::ParameterDirection::In},  {dsp::ParameterType::Long, dsp::ParameterDirection::In},
      {dsp::ParameterType::Long, dsp::ParameterDirection::In},  {dsp::ParameterType::Long, dsp::ParameterDirection::Out}};
  // The size is asserted first because the loop and the nLimit check below index the parameters
  // directly.
  ASSERT_EQ(verifyEx->parameters.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(verifyEx->parameters[i].type, expected[i].first) << i;
    EXPECT_EQ(verifyEx->parameters[i].direction, expected[i].second) << i;
  }
  EXPECT_EQ(verifyEx->parameters[4].name, "nLimit");
  // Find goes by member number, not by position: 17 is SetOCSPAddress, which stands at index 16 of
  // the XAdES rows.
  EXPECT_EQ(kz4::activex::CKZ4XADES::Table().Find(17)->help, "Przesłanie certyfikatów i adresów OCSP");
  EXPECT_EQ(kz4::activex::CKZ4XMLDSIG::Table().Find(5)->help, "zwraca dokument z podpisem");
  EXPECT_EQ(kz4::activex::CKZ4XMLDSIG::Table().Interface().help, "IKZ4XMLDSIG Interface");
}

TEST(DispatchTable, CallsThatDoNotFitAMemberAreRefusedBeforeItRuns) {
  const ControlPtr control = MakeControl(kXadesClass);
  struct Case {
    const char* name;
    dsp::DISPID dispid;
    std::vector<DispatchVariant> arguments;
    HRESULT expected;
  };
  // Each row breaks one rule. Number 4 is a gap in the XAdES members; member 0 takes two arguments
  // and 201 takes one. Member 3 takes a short, so text is a type mismatch, while 70000 is an
  // integer but exceeds 32767 and is reported as an overflow instead.
  const Case cases[] = {
      {"no such number", 4, {}, dsp::DISP_E_MEMBERNOTFOUND},
      {"too few arguments", 0, {Short(1)}, dsp::DISP_E_BADPARAMCOUNT},
      {"too many arguments", 201, {OutText(), OutText()}, dsp::DISP_E_BADPARAMCOUNT},
      {"text for a short", 3, {Text("0")}, dsp::DISP_E_TYPEMISMATCH},
      {"integer for a text", 30, {Long(5)}, dsp::DISP_E_TYPEMISMATCH},
      {"short out of range", 3, {Long(70000)}, dsp::DISP_E_OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Invoke works on a vector it may change, and the cases are const, so each call gets a copy.
    std::vector<DispatchVariant> arguments = c.arguments;
    EXPECT_EQ(control->Invoke(c.dispid, arguments), c.expected);
    // Nothing ran, so the record is still the fresh control's.
    EXPECT_EQ(ErrorCode(*control), 0x20000000u);
  }
  // An unknown name is answered with a reserved number rather than an error code, which is why the
  // Call helper checks for it before invoking.
  EXPECT_EQ(control->GetIDOfName("NoSuchMember"), dsp::DISPID_UNKNOWN);
}

// The first call also spells the name in lower case, so it passes only if the lookup ignores case.
TEST(DispatchTable, IntegersWidenAndBooleansCountAsIntegers) {
  const ControlPtr control = MakeControl(kXadesClass);
  // SetCommitmentType takes a 32-bit integer: a short and a boolean both reach it.
  EXPECT_EQ(Call(*control, "setcommitmenttype", {Short(6)}).result, dsp::S_OK);
  // A boolean is converted instead of being refused as a type mismatch, the way text for a short
  // is.
  EXPECT_EQ(Call(*control, "SetCommitmentType", {DispatchVariant::Bool(true)}).result, dsp::S_OK);
  // The value 7 fits the parameter's type, so the call gets through to the member, which turns it
  // down itself: the result is S_FALSE instead of a DISP_E code, and the error record changes.
  // Calls refused by the dispatch layer leave that record at 0x20000000.
  EXPECT_EQ(Call(*control, "SetCommitmentType", {Long(7)}).result, dsp::S_FALSE);
  EXPECT_EQ(ErrorCode(*control), 0xA0000002u);
}

}  // namespace
