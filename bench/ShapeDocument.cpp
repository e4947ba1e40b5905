/*
 * Grows synthetic XML documents to a wanted size from a table of shapes. Each shape is a fixed
 * head, a function that writes record n, and a fixed tail; Make joins them, adding records until
 * the size is reached, and Names lists the same table. Output depends only on the shape and the
 * size, so repeated runs get identical bytes. A new shape needs only a new table entry whose tail
 * closes what its head opens.
 */
#include "ShapeDocument.h"

#include <functional>
#include <stdexcept>

namespace kz4bench {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct Shape {
  std::string name;
  // Everything before the first record, with its elements left open for the tail to close.
  std::string head;
  std::function<std::string(size_t)> record;  // record number n, from 1
  std::string tail;
};

std::string Number(size_t n) { return std::to_string(n); }

// 76 base64 characters, as MIME writes its lines; they vary so that no two lines are equal.
std::string Base64Line(size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line(76, 'A');
  // Seeding from n makes each line reproducible on its own, whatever was made before it. The shift
  // by 58 takes the top six bits of a 64-bit state, an index from 0 to 63; the low bits of such a
  // generator repeat after short cycles.
  size_t state = n * 2654435761u + 1;
  for (char& c : line) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    c = kAlphabet[(state >> 58) & 63];
  }
  return line;
}

std::string UblLine(size_t n) {
  const std::string no = Number(n);
  return "<cac:InvoiceLine><cbc:ID>" + no +
         "</cbc:ID><cbc:InvoicedQuantity unitCode=\"C62\">3</cbc:InvoicedQuantity>"
         "<cbc:LineExtensionAmount currencyID=\"PLN\">" + Number(100 + n % 900) +
         ".00</cbc:LineExtensionAmount><cac:Item><cbc:Name>Towar " + no +
         "</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>23</cbc:Percent>"
         "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>"
         "</cac:Item><cac:Price><cbc:PriceAmount currencyID=\"PLN\">100.00</cbc:PriceAmount>"
         "</cac:Price></cac:InvoiceLine>\n";
}

std::string FacturaeLine(size_t n) {
  // The literal is split after \xAD because a hex escape takes every hex digit that follows, and
  // the letter a of the word would be read as part of it.
  return "<InvoiceLine><ItemDescription>Servicio de consultor\xC3\xAD" "a " + Number(n) +
         "</ItemDescription><Quantity>1.0</Quantity><UnitOfMeasure>01</UnitOfMeasure>"
         "<UnitPriceWithoutTax>100.000000</UnitPriceWithoutTax><TotalCost>100.000000</TotalCost>"
         "<GrossAmount>100.000000</GrossAmount><TaxesOutputs><Tax><TaxTypeCode>01</TaxTypeCode>"
         "<TaxRate>21.00</TaxRate><TaxableBase><TotalAmount>100.00</TotalAmount></TaxableBase>"
         "<TaxAmount><TotalAmount>21.00</TotalAmount></TaxAmount></Tax></TaxesOutputs>"
         "</InvoiceLine>\n";
}

// A ledger record, its line ended as given.
std::string LedgerRecord(size_t n, const std::string& party, const std::string& lineEnd) {
  const std::string no = Number(n);
  // The party goes in as raw markup, not escaped, which lets the charrefs shape pass character
  // references through; a caller must give well-formed text.
  return "<Record id=\"r" + no + "\" no=\"" + no + "\"><Date>2026-11-" + Number(1 + n % 28) +
         "</Date><Party>" + party + " " + no + "</Party><Amount currency=\"PLN\">" +
         Number(100 + n % 9000) + ".45</Amount><Note>Zaplata za towar wedlug faktury " + no +
         "</Note></Record>" + lineEnd;
}

// Forty levels of nesting per record, each level with an attribute.
std::string DeepRecord(size_t n) {
  constexpr int kLevels = 40;
  std::string text;
  for (int level = 0; level < kLevels; ++level) {
    text += "<Level d=\"" + Number(level) + "\">";
  }
  text += "Pozycja " + Number(n);
  for (int level = 0; level < kLevels; ++level) {
    text += "</Level>";
  }
  return text + "\n";
}

const std::vector<Shape>& Shapes() {
  const std::string ledgerHead = "<Ledger xmlns=\"urn:kz4:bench:ledger\" period=\"2026-11\">\n";
  const std::string attachmentHead =
      "<Attachment xmlns=\"urn:kz4:bench:attachment\"><Name>skan.pdf</Name>"
      "<MimeType>application/pdf</MimeType><Data>";
  // Built once, on the first call. The base64 shapes keep all their lines in one Data element, so
  // a single text node grows with the size. In base64-cr the carriage return is a character
  // reference and survives parsing, while the literal CR LF of the crlf shape is read as LF. The
  // byte order mark must come before the XML declaration, so bom puts it in front of everything.
  static const std::vector<Shape> shapes = {
      {"ubl",
       std::string(kDeclaration) +
           "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
           "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
           "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n"
           "<cbc:UBLVersionID>2.1</cbc:UBLVersionID><cbc:ID>FV/2026/11/0001</cbc:ID>"
           "<cbc:IssueDate>2026-11-30</cbc:IssueDate>"
           "<cbc:DocumentCurrencyCode>PLN</cbc:DocumentCurrencyCode>\n",
       UblLine, "</Invoice>"},
      {"facturae",
       std::string(kDeclaration) +
           "<fe:Facturae xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
           "xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">"
           "<FileHeader><SchemaVersion>3.2.2</SchemaVersion><Modality>I</Modality>"
           "<InvoiceIssuerType>EM</InvoiceIssuerType></FileHeader><Invoices><Invoice>"
           "<InvoiceHeader><InvoiceNumber>2026-0001</InvoiceNumber></InvoiceHeader><Items>\n",
       FacturaeLine, "</Items></Invoice></Invoices></fe:Facturae>"},
      {"base64-lf", std::string(kDeclaration) + attachmentHead,
       [](size_t n) { return Base64Line(n) + "\n"; }, "</Data></Attachment>"},
      {"base64-cr", std::string(kDeclaration) + attachmentHead,
       [](size_t n) { return Base64Line(n) + "&#13;\n"; }, "</Data></Attachment>"},
      {"crlf", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + ledgerHead,
       [](size_t n) { return LedgerRecord(n, "Kowalski i Synowie", "\r\n"); }, "</Ledger>\r\n"},
      {"non-ascii",
       std::string(kDeclaration) + "<Rejestr xmlns=\"urn:kz4:bench:rejestr\">\n",
       [](size_t n) {
         // Mixes two-byte Polish, Cyrillic and Greek letters with a three-byte dash, so the byte
         // count that Make works with is larger than the character count.
         return "<Wpis nr=\"" + Number(n) +
                "\"><Opis>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
                "ja\xC5\xBA\xC5\x84 \xE2\x80\x94 \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C "
                "\xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 "
                "\xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xCE\xB1\xCE\xB2\xCE\xB3"
                "</Opis></Wpis>\n";
       },
       "</Rejestr>"},
      {"deep", std::string(kDeclaration) + "<Tree xmlns=\"urn:kz4:bench:tree\">\n", DeepRecord,
       "</Tree>"},
      {"bom", "\xEF\xBB\xBF" + std::string(kDeclaration) + ledgerHead,
       [](size_t n) { return LedgerRecord(n, "Kowalski i Synowie", "\n"); }, "</Ledger>"},
      {"charrefs", std::string(kDeclaration) + ledgerHead,
       [](size_t n) {
         // Decimal, hexadecimal and named references together: canonical XML writes &#243; and
         // &#x142; as plain UTF-8 letters and &apos; as an apostrophe, but &#38; must stay
         // escaped, as &amp;.
         return LedgerRecord(n, "Kowalski &#38; Syn&#243;w Pawe&#322;a &apos;Ma&#x142;y&apos;",
                             "\n");
       },
       "</Ledger>"},
      {"single-quoted-tabs", std::string(kDeclaration) + ledgerHead,
       [](size_t n) {
         const std::string no = Number(n);
         // A literal tab in an attribute value would be normalised to a space, while &#9; stays a
         // tab. For n = 7 the note ends in "7" with its double quotes, which need escaping once
         // canonical XML puts the value in double quotes.
         return "<Record\tid='r" + no + "'\tno='" + no + "'\tnote='kol1&#9;kol2&#9;\"" + no +
                "\"'><Party\tkind='firma'>Kowalski i Synowie " + no +
                "</Party><Amount\tcurrency='PLN'>" + Number(100 + n % 9000) +
                ".45</Amount></Record>\n";
       },
       "</Ledger>"},
  };
  return shapes;
}

}  // namespace

const std::vector<std::string>& ShapeDocument::Names() {
  // Taken from the table itself, so the list cannot drift from what Make accepts.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Shape& shape : Shapes()) {
      all.push_back(shape.name);
    }
    return all;
  }();
  return names;
}

std::string ShapeDocument::Make(size_t size, const std::string& name) {
  for (const Shape& shape : Shapes()) {
    if (shape.name != name) {
      continue;
    }
    std::string text = shape.head;
    text.reserve(size + 4096);
    // The tail counts towards the size. With a head of 100 bytes, a tail of 10, records of 200 and
    // size 1000, four records give 910, so a fifth is added and the document has 1110 bytes. A
    // size below head plus tail gives a document with no records.
    for (size_t n = 1; text.size() + shape.tail.size() < size; ++n) {
      text += shape.record(n);
    }
    return text + shape.tail;
  }
  throw std::invalid_argument("no document shape " + name);
}

}  // namespace kz4bench
