// What both controls share: the fresh state, refusals of null out pointers, members that are not
// implemented, the error texts, object safety, the version, and the library's entry points.
#include <gtest/gtest.h>

#include <string>

#include "CKZ4XADES.h"
#include "CKZ4XMLDSIG.h"
#include "ControlTestSupport.h"

namespace {

using namespace activextest;
namespace dsp = kz4::dispatch;
using kz4::activex::CKZ4XADES;
using kz4::activex::CKZ4XMLDSIG;

// A fresh control has to read as success before any member has run, because callers tell success
// from failure by this record. Both classes give the same starting code and text.
TEST(ControlFrame, FreshControlsReportSuccess) {
  for (const char* classId : {kXadesClass, kXmlDsigClass}) {
    SCOPED_TRACE(classId);
    const ControlPtr control = MakeControl(classId);
    // The out slot is seeded with -1, which would read as 0xFFFFFFFF below, so a call that returns
    // S_OK without writing the code cannot pass.
    const Called code = Call(*control, "GetErrorCode", {OutLong(-1)});
    EXPECT_EQ(code.result, dsp::S_OK);
    EXPECT_EQ(static_cast<uint32_t>(code.LongAt(0)), 0x20000000u);
    const Called text = Call(*control, "GetErrorDescription", {OutText()});
    EXPECT_EQ(text.result, dsp::S_OK);
    EXPECT_EQ(text.TextAt(0), "OK!");
  }
}

// In each row Null() stands where the member's out pointer goes, last in the list, and the
// arguments before it are ordinary values, so the null is what gets the call refused.
TEST(ControlFrame, NullOutPointersAreRefusedWithInvalidArgument) {
  struct Case {
    const char* classId;
    const char* member;
    std::vector<DispatchVariant> arguments;
  };
  const Case cases[] = {
      {kXadesClass, "GetSigned", {Null()}},
      {kXadesClass, "GetBase64Signed", {Null()}},
      {kXadesClass, "GetNumberOfSignatures", {Null()}},
      {kXadesClass, "VerifySignature", {Short(0), Null()}},
      {kXadesClass, "VerifyCertificate", {Short(0), Text(""), Null()}},
      {kXadesClass, "GetCertificate", {Short(0), Null()}},
      {kXadesClass, "GetReferenceURI", {Null()}},
      {kXadesClass, "GetErrorDescription", {Null()}},
      {kXadesClass, "Version", {Null()}},
      {kXmlDsigClass, "GetNumberOfSignatures", {Null()}},
      {kXmlDsigClass, "VerifySignature", {Short(0), Null()}},
      {kXmlDsigClass, "VerifyCertificate", {Short(0), Text(""), Null()}},
      {kXmlDsigClass, "GetCertificate", {Short(0), Null()}},
      // Left open for these members; refused the same way rather than written through.
      {kXadesClass, "GetCommitmentType", {Null()}},
      {kXadesClass, "GetTSCertificate", {Short(-1), Null()}},
      {kXadesClass, "GetTSDate", {Short(-1), Null()}},
      {kXmlDsigClass, "GetSigned", {Null()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // A new control for each row starts at the success code, so the error read below comes from
    // this call and not from the row before.
    const ControlPtr control = MakeControl(c.classId);
    // S_FALSE counts as success under the usual COM check for a negative result, so a caller
    // learns of the refusal only by comparing with S_OK or by reading the error record.
    EXPECT_EQ(Call(*control, c.member, c.arguments).result, dsp::S_FALSE);
    EXPECT_EQ(ErrorCode(*control), 0xA0000002u);
    EXPECT_EQ(ErrorDescription(*control), "Invalid argument");
  }
}

// The arguments are well formed and hold no null, so the record must show 0xA0000004 and not the
// invalid argument code 0xA0000002.
TEST(ControlFrame, MembersNotImplementedReportSo) {
  struct Case {
    const char* classId;
    const char* member;
    std::vector<DispatchVariant> arguments;
  };
  const Case cases[] = {
      {kXadesClass, "SetFileToVerify", {Short(0), Text("a.xml"), Text("<a/>")}},
      {kXmlDsigClass, "SetFileToSign", {Short(4), Text("a.bin"), Text("AAAA")}},
      {kXmlDsigClass, "JustBSTR", {Text("a"), Text("b")}},
      {kXmlDsigClass, "JustSHORT", {Short(1), Short(2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const ControlPtr control = MakeControl(c.classId);
    EXPECT_EQ(Call(*control, c.member, c.arguments).result, dsp::S_FALSE);
    EXPECT_EQ(ErrorCode(*control), 0xA0000004u);
    EXPECT_EQ(ErrorDescription(*control), "Not implemented yet");
  }
}

// Both controls return S_FALSE and record the same code; they differ only in whether the out text
// is written. With a null out pointer the XADES control records 0xA0000002 instead, as the null
// table above expects, so its null check takes precedence over this answer.
TEST(ControlFrame, ReferenceUriAnswersBrakOnlyThroughTheXadesControl) {
  const ControlPtr xades = MakeControl(kXadesClass);
  const Called brak = Call(*xades, "GetReferenceURI", {OutText()});
  EXPECT_EQ(brak.result, dsp::S_FALSE);
  EXPECT_EQ(brak.TextAt(0), "brak");
  EXPECT_EQ(ErrorCode(*xades), 0xA0000004u);

  const ControlPtr xmldsig = MakeControl(kXmlDsigClass);
  // The out argument already holds a text, so any write by the member would show as a change.
  const Called untouched = Call(*xmldsig, "GetReferenceURI", {Text("unchanged")});
  EXPECT_EQ(untouched.result, dsp::S_FALSE);
  EXPECT_EQ(untouched.TextAt(0), "unchanged");
  EXPECT_EQ(ErrorCode(*xmldsig), 0xA0000004u);
}

TEST(ControlFrame, VersionIsZeroPointFour) {
  const ControlPtr control = MakeControl(kXadesClass);
  const Called version = Call(*control, "Version", {OutText()});
  EXPECT_EQ(version.result, dsp::S_OK);
  EXPECT_EQ(version.TextAt(0), "0.4");
}

// The two controls look codes up in different tables: the first three codes have a text only in
// the XADES control, the next two read the same in both, and the last is known to neither. The
// trailing space in "Capicom. Private key. " is part of the expected text.
TEST(ControlFrame, ErrorTextsFollowEachControlsTable) {
  struct Case {
    uint32_t code;
    const char* xades;
    const char* xmldsig;
  };
  const Case cases[] = {
      {0xA0000013, "Unable to delete CRL", "Unknown error code"},
      {0xA0000012, "Unable to delete CRL (read only)", "Unknown error code"},
      {0xA0000014, "No valid OCSP", "Unknown error code"},
      {0xA0010009, "Capicom. Private key. ", "Capicom. Private key. "},
      {0xA0040008, "DB get desc", "DB get desc"},
      {0xA0000099, "Unknown error code", "Unknown error code"},
  };
  const ControlPtr xades = MakeControl(kXadesClass);
  const ControlPtr xmldsig = MakeControl(kXmlDsigClass);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The controls are shared by all rows, which works because each recorded code replaces the one
    // before. Reading the code does not clear it, so the description read afterwards still
    // matches.
    xades->RecordError(c.code);
    xmldsig->RecordError(c.code);
    EXPECT_EQ(ErrorCode(*xades), c.code);
    EXPECT_EQ(ErrorDescription(*xades), c.xades);
    EXPECT_EQ(ErrorDescription(*xmldsig), c.xmldsig);
  }
}

// Reading the error must not overwrite it: a null here returns E_POINTER and keeps the recorded
// code, where other members would put 0xA0000002 in its place.
TEST(ControlFrame, ErrorPropertiesWithANullOutPointerLeaveTheRecordAlone) {
  for (const char* classId : {kXadesClass, kXmlDsigClass}) {
    SCOPED_TRACE(classId);
    const ControlPtr control = MakeControl(classId);
    control->RecordError(0xA0000013);
    EXPECT_EQ(Call(*control, "GetErrorCode", {Null()}).result, dsp::E_POINTER);
    EXPECT_EQ(ErrorCode(*control), 0xA0000013u);
  }
  // Only the XMLDSIG control is checked for the description. The XADES control treats a null there
  // like any other null out pointer, with S_FALSE and 0xA0000002, as the table above expects.
  const ControlPtr xmldsig = MakeControl(kXmlDsigClass);
  xmldsig->RecordError(0xA0000005);
  EXPECT_EQ(Call(*xmldsig, "GetErrorDescription", {Null()}).result, dsp::E_POINTER);
  EXPECT_EQ(ErrorCode(*xmldsig), 0xA0000005u);
}

// The codes have their top bit set, so a signed 32-bit reader sees them as negative: 0xA0000002
// arrives as -1610612734. Tests against the hexadecimal constants therefore cast to unsigned
// first.
TEST(ControlFrame, ErrorCodeArrivesAsASignedNumber) {
  const ControlPtr control = MakeControl(kXadesClass);
  control->RecordError(0xA0000002);
  EXPECT_EQ(Call(*control, "GetErrorCode", {OutLong()}).LongAt(0), static_cast<int32_t>(0xA0000002u));
  EXPECT_LT(Call(*control, "GetErrorCode", {OutLong()}).LongAt(0), 0);
}

TEST(ObjectSafety, OptionsFollowTheInterfaceTable) {
  const ControlPtr made = MakeControl(kXadesClass);
  // The cast is unchecked, so the class id passed to MakeControl must match the type named here.
  // The reference is valid only while the control pointer lives.
  auto& xades = static_cast<CKZ4XADES&>(*made);
  uint32_t supported = 99;
  uint32_t enabled = 99;
  // Before anything is set the interfaces are supported but not enabled.
  EXPECT_EQ(xades.GetInterfaceSafetyOptions(dsp::IID_IDispatch, &supported, &enabled), dsp::S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(xades.SetInterfaceSafetyOptions(dsp::IID_IDispatch, 1, 1), dsp::S_OK);
  EXPECT_EQ(xades.GetInterfaceSafetyOptions(dsp::IID_IDispatch, &supported, &enabled), dsp::S_OK);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(enabled, 1u);
  // Zero enabled options fail and clear nothing.
  EXPECT_EQ(xades.SetInterfaceSafetyOptions(dsp::IID_IDispatch, 1, 0), dsp::E_FAIL);
  EXPECT_EQ(xades.GetInterfaceSafetyOptions(dsp::IID_IDispatch, &supported, &enabled), dsp::S_OK);
  EXPECT_EQ(enabled, 1u);

  struct Case {
    const char* name;
    dsp::Guid iid;
    dsp::HRESULT get;
    // The word expected after a read that was seeded with 99: 99 means the call left it untouched,
    // as for an interface that is not answered, while 0 means it was written even though the call
    // failed.
    uint32_t supported;
    dsp::HRESULT set;  // mask 2, enabled 2
  };
  const Case cases[] = {
      {"IPersistStreamInit", dsp::IID_IPersistStreamInit, dsp::S_OK, 2, dsp::S_OK},
      {"IPersistStorage (not answered)", dsp::IID_IPersistStorage, dsp::E_NOINTERFACE, 99, dsp::E_NOINTERFACE},
      {"IPersistPropertyBag (not answered)", dsp::IID_IPersistPropertyBag, dsp::E_NOINTERFACE, 99,
       dsp::E_NOINTERFACE},
      {"IOleObject (answered, not safe)", dsp::IID_IOleObject, dsp::E_FAIL, 0, dsp::E_FAIL},
      {"unknown interface", "{00000000-1111-2222-3333-444444444444}", dsp::E_NOINTERFACE, 99, dsp::E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeding again for each row keeps a value written for the previous interface from passing as
    // this one's.
    supported = 99;
    enabled = 99;
    EXPECT_EQ(xades.GetInterfaceSafetyOptions(c.iid, &supported, &enabled), c.get);
    EXPECT_EQ(supported, c.supported);
    EXPECT_EQ(xades.SetInterfaceSafetyOptions(c.iid, 2, 2), c.set);
  }
  // IPersistStreamInit was set above (bit 2 joined bit 1).
  EXPECT_EQ(xades.GetInterfaceSafetyOptions(dsp::IID_IPersistStreamInit, &supported, &enabled), dsp::S_OK);
  // The 1 enabled through IDispatch does not show here: the result is 2, not 3.
  EXPECT_EQ(enabled, 2u);
}

// The XADES control refuses a null word with E_FAIL and records the invalid argument. The XMLDSIG
// control accepts it, leaves its error record at success, and still answers E_NOINTERFACE for an
// unknown interface.
TEST(ObjectSafety, NullOutWordsDifferBetweenTheControls) {
  const ControlPtr madeXades = MakeControl(kXadesClass);
  auto& xades = static_cast<CKZ4XADES&>(*madeXades);
  uint32_t word = 0;
  EXPECT_EQ(xades.GetInterfaceSafetyOptions(dsp::IID_IDispatch, nullptr, &word), dsp::E_FAIL);
  EXPECT_EQ(ErrorCode(*madeXades), 0xA0000002u);

  const ControlPtr madeXmlDsig = MakeControl(kXmlDsigClass);
  auto& xmldsig = static_cast<CKZ4XMLDSIG&>(*madeXmlDsig);
  EXPECT_EQ(xmldsig.GetInterfaceSafetyOptions(dsp::IID_IDispatch, nullptr, &word), dsp::S_OK);
  EXPECT_EQ(xmldsig.GetInterfaceSafetyOptions(dsp::IID_IOleObject, &word, nullptr), dsp::S_OK);
  EXPECT_EQ(xmldsig.GetInterfaceSafetyOptions("{00000000-1111-2222-3333-444444444444}", nullptr, nullptr),
            dsp::E_NOINTERFACE);
  EXPECT_EQ(ErrorCode(*madeXmlDsig), 0x20000000u);
}

TEST(ControlFrame, InterfaceMapAnswersTheControlsInterfaces) {
  const ControlPtr xades = MakeControl(kXadesClass);
  const ControlPtr xmldsig = MakeControl(kXmlDsigClass);
  EXPECT_EQ(xades->QueryInterface("{47819123-24d4-430c-9328-6fb827ef8a80}"), dsp::S_OK);
  EXPECT_EQ(xades->QueryInterface("{19D05750-4150-492B-8283-E124DE7D5F45}"), dsp::E_NOINTERFACE);
  EXPECT_EQ(xmldsig->QueryInterface("{19D05750-4150-492B-8283-E124DE7D5F45}"), dsp::S_OK);
  for (const dsp::Guid iid : {dsp::IID_IDispatch, dsp::IID_IObjectSafety, dsp::IID_IProvideClassInfo,
                              dsp::IID_IViewObjectEx, dsp::IID_IOleInPlaceObjectWindowless}) {
    EXPECT_EQ(xades->QueryInterface(iid), dsp::S_OK) << iid;
    EXPECT_EQ(xmldsig->QueryInterface(iid), dsp::S_OK) << iid;
  }
}

// The unload answer depends on controls alive in the whole process, so a control kept by an
// earlier test would break the first S_OK check. That check also shows that the two refused
// requests left nothing counted.
TEST(ModuleEntries, ClassObjectEntryMakesEachControlAndCountsThem) {
  dsp::DispatchObject* control = nullptr;
  EXPECT_EQ(DllGetClassObject("{00000000-0000-0000-0000-000000000000}", &control), dsp::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(DllGetClassObject(kXadesClass, nullptr), dsp::E_POINTER);
  EXPECT_EQ(DllCanUnloadNow(), dsp::S_OK);
  {
    // The inner scope destroys the control before the last check; held any longer, it would keep
    // DllCanUnloadNow at S_FALSE.
    const ControlPtr lower = MakeControl("{330288cb-4eec-4c6a-b001-bd4fd0356e91}");
    // This must stop the test on failure, since the next line dereferences the pointer.
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->GetTypeInfo().name, "IKZ4XADES");
    EXPECT_EQ(DllCanUnloadNow(), dsp::S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), dsp::S_OK);
}

}  // namespace
