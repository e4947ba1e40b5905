// The schema check of the loaded signature against the XML-DSig and XAdES schemas shipped in
// the program's data folder.
#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KZ4XML.h"
#include "ProgramValues.h"
#include "TextConversions.h"

namespace {

constexpr int kDsigSchemaMissing = -2;
constexpr int kXadesSchemaMissing = -3;
// Entries of the analysis object's language texts.
constexpr int kDsigSchemaQuestion = 0;
constexpr int kXadesSchemaQuestion = 1;
constexpr int kSchemaCaption = 2;

// Only the program's own copies are read: never a location the document names.
std::string SchemaAddress(const char* file) {
  return "file:///" + NarrowFromWide(g_szProgramDir) + "/korvandelData/" + file;
}

}  // namespace

int AnalizeSign::Parse() {
  LogAnalizeStart(u"Parse", u"1.1041");
  const std::string signature = GetXmlSign();
  const std::string dsigSchema = SchemaAddress("xmldsig-core-schema.xsd");
  const std::string xadesSchema = SchemaAddress("XAdES.xsd");
  const ScreenTexts& texts = g_pScreenTexts[ScreenTextKind::AnalizeSignMessages];
  KZ4XML validator;
  int result = 0;
  for (;;) {
    result = validator.Parse2(signature.c_str(), dsigSchema.c_str(), xadesSchema.c_str());
    if (result != kDsigSchemaMissing && result != kXadesSchemaMissing) {
      break;
    }
    MessageRequest question;
    question.text =
        texts[result == kDsigSchemaMissing ? kDsigSchemaQuestion : kXadesSchemaQuestion].text;
    question.caption = texts[kSchemaCaption].text;
    question.buttons = MessageButtons::YesNo;
    question.icon = MessageIcon::Question;
    if (CurrentDialogServices().Message(question) == MessageAnswer::No) {
      break;
    }
  }
  LogAnalizeEnd(u"Parse", u"1.1076", LogNumber(result));
  return result;
}
