/*
 * Reads trusted-list XML into plain structures and answers two narrower questions on the same
 * text: which certificates follow a name, and where a country's list is. Each entry point goes
 * through WithListRoot, which parses, checks the root element and runs a reader while the document
 * still exists. The readers descend by namespace and local name through Child and ForChildren,
 * both of which accept a null parent, so a missing branch ends as empty text or an empty list.
 * Only text that is no readable list gives nothing at all.
 */
#include "TrustedListReader.h"

#include <cstdio>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLException.hpp>

#include "XmlParserSafety.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"
#include "XmlUris.h"

namespace kz4::core {
namespace {

using xercesc::DOMElement;

// Converted once, on first use, because the name comparisons ask for it at nearly every element.
const std::u16string& ListNs() {
  static const std::u16string ns = kz4::xml::ToXml(kTrustedListNamespace);
  return ns;
}

const std::u16string& EccNs() {
  static const std::u16string ns = kz4::xml::ToXml(kQualificationsNamespace);
  return ns;
}

// Both names must be present: an element without a namespace, or one parsed without namespace
// support, never matches.
bool Is(const DOMElement* element, const std::u16string& ns, std::u16string_view local) {
  const XMLCh* uri = element->getNamespaceURI();
  const XMLCh* name = element->getLocalName();
  return uri != nullptr && name != nullptr && ns == uri && local == name;
}

template <typename Visit>
void ForChildren(const DOMElement* parent, Visit visit) {
  // A null parent has no children to visit, which lets lookups be chained without a check between
  // the steps.
  for (const DOMElement* child = parent == nullptr ? nullptr : parent->getFirstElementChild();
       child != nullptr; child = child->getNextElementSibling()) {
    visit(child);
  }
}

// Looks at direct children only and keeps the first match.
const DOMElement* Child(const DOMElement* parent, const std::u16string& ns,
                        std::u16string_view local) {
  const DOMElement* found = nullptr;
  ForChildren(parent, [&](const DOMElement* child) {
    if (found == nullptr && Is(child, ns, local)) {
      found = child;
    }
  });
  return found;
}

// The element's text as written (character data and CDATA of its own and nested), untrimmed.
std::string Text(const DOMElement* element) {
  return element == nullptr ? std::string() : kz4::xml::FromXml(element->getTextContent());
}

// A missing attribute reads as an empty string, just like an empty one.
std::string Attribute(const DOMElement* element, std::u16string_view name) {
  const std::u16string key(name);
  return kz4::xml::FromXml(element->getAttribute(key.c_str()));
}

// Copies a criteria list without judging it. Trouble is recorded in two flags that Evaluate later
// turns into an open match: `unreadable` for content that breaks the schema, `unevaluated` for a
// criterion of an unknown kind. A nested list keeps its own flags, so its doubt counts only as one
// item of the outer list.
QualificationCriteria ReadCriteria(const DOMElement* list) {
  QualificationCriteria criteria;
  criteria.assert = Attribute(list, u"assert");
  // A missing `assert` ends here too, so Evaluate can take "none" for granted after the other two.
  if (criteria.assert != "all" && criteria.assert != "atLeastOne" && criteria.assert != "none") {
    criteria.unreadable = true;
  }
  const std::u16string& xades = [] () -> const std::u16string& {
    static const std::u16string ns = kz4::xml::ToXml(kz4::uri::kXades132);
    return ns;
  }();
  ForChildren(list, [&](const DOMElement* child) {
    if (Is(child, EccNs(), u"KeyUsage")) {
      std::vector<std::pair<std::string, bool>> bits;
      ForChildren(child, [&](const DOMElement* bit) {
        // The text is not trimmed, so "true" with a blank beside it is unreadable.
        const std::string value = Text(bit);
        if (!Is(bit, EccNs(), u"KeyUsageBit") || (value != "true" && value != "false")) {
          criteria.unreadable = true;
          return;
        }
        bits.emplace_back(Attribute(bit, u"name"), value == "true");
      });
      // The set is kept even when a bit in it was dropped; the `unreadable` flag stops Evaluate
      // from trusting what is left.
      criteria.keyUsages.push_back(std::move(bits));
    } else if (Is(child, EccNs(), u"PolicySet")) {
      std::vector<std::string> policies;
      ForChildren(child, [&](const DOMElement* policy) {
        // The identifier element belongs to the XAdES namespace, unlike its parent.
        const DOMElement* identifier = Child(policy, xades, u"Identifier");
        if (!Is(policy, EccNs(), u"PolicyIdentifier") || identifier == nullptr) {
          criteria.unreadable = true;
          return;
        }
        // An OID given as a URN ("urn:oid:1.2.3") names the same policy.
        std::string oid = Text(identifier);
        // The prefix is 8 characters long, so "urn:oid:1.2.3" becomes "1.2.3", the form
        // CertificatePolicyOids yields.
        if (oid.starts_with("urn:oid:")) {
          oid = oid.substr(8);
        }
        policies.push_back(std::move(oid));
      });
      criteria.policySets.push_back(std::move(policies));
    } else if (Is(child, EccNs(), u"CriteriaList")) {
      criteria.nested.push_back(ReadCriteria(child));
    } else if (!Is(child, EccNs(), u"Description")) {
      // A description says nothing about the certificate, so it alone among the other children
      // leaves the match decidable.
      criteria.unevaluated = true;
    }
  });
  return criteria;
}

std::vector<Qualification> ReadQualifications(const DOMElement* qualifications) {
  std::vector<Qualification> read;
  ForChildren(qualifications, [&](const DOMElement* element) {
    if (!Is(element, EccNs(), u"QualificationElement")) {
      return;
    }
    Qualification qualification;
    ForChildren(Child(element, EccNs(), u"Qualifiers"), [&](const DOMElement* qualifier) {
      if (Is(qualifier, EccNs(), u"Qualifier")) {
        qualification.qualifiers.push_back(Attribute(qualifier, u"uri"));
      }
    });
    const DOMElement* criteria = Child(element, EccNs(), u"CriteriaList");
    if (criteria == nullptr) {
      // Qualifiers without criteria apply to nobody for certain: the flag makes Evaluate answer
      // kOpen, and they count as perhaps applying.
      qualification.criteria.unreadable = true;
    } else {
      qualification.criteria = ReadCriteria(criteria);
    }
    read.push_back(std::move(qualification));
  });
  return read;
}

// The status elements of ServiceInformation or of a ServiceHistoryInstance.
ServiceInstance ReadInstance(const DOMElement* part) {
  ServiceInstance instance;
  instance.type = Text(Child(part, ListNs(), u"ServiceTypeIdentifier"));
  instance.status = Text(Child(part, ListNs(), u"ServiceStatus"));
  instance.since = Text(Child(part, ListNs(), u"StatusStartingTime"));
  instance.start = ListDateTime(instance.since);
  ForChildren(Child(part, ListNs(), u"ServiceInformationExtensions"),
              [&](const DOMElement* extension) {
    // The content sits one level below each extension. Several Qualifications elements are joined
    // into one list, in document order.
    ForChildren(extension, [&](const DOMElement* content) {
      if (Is(content, ListNs(), u"AdditionalServiceInformation")) {
        instance.additionalInformation.push_back(Text(Child(content, ListNs(), u"URI")));
      } else if (Is(content, EccNs(), u"Qualifications")) {
        for (Qualification& q : ReadQualifications(content)) {
          instance.qualifications.push_back(std::move(q));
        }
      }
    });
  });
  return instance;
}

ListedService ReadService(const DOMElement* service) {
  ListedService read;
  const DOMElement* information = Child(service, ListNs(), u"ServiceInformation");
  // Added even when ServiceInformation is missing, so `instances` is never empty and its first
  // entry is the current status.
  read.instances.push_back(ReadInstance(information));
  ForChildren(Child(information, ListNs(), u"ServiceDigitalIdentity"),
              [&](const DOMElement* digitalId) {
    ForChildren(digitalId, [&](const DOMElement* id) {
      // The inner walk runs over every child of the identity, so both levels are checked by name
      // here.
      if (Is(digitalId, ListNs(), u"DigitalId") && Is(id, ListNs(), u"X509Certificate")) {
        read.certificates.push_back(Text(id));
      }
    });
  });
  ForChildren(Child(service, ListNs(), u"ServiceHistory"), [&](const DOMElement* instance) {
    if (Is(instance, ListNs(), u"ServiceHistoryInstance")) {
      read.instances.push_back(ReadInstance(instance));
    }
  });
  return read;
}

TrustedListContent ReadContent(const DOMElement* root) {
  TrustedListContent content;
  const DOMElement* scheme = Child(root, ListNs(), u"SchemeInformation");
  // When any step of the path is missing the text is empty, and ListDateTime then gives no next
  // update.
  content.nextUpdateText = Text(Child(Child(scheme, ListNs(), u"NextUpdate"), ListNs(), u"dateTime"));
  content.nextUpdate = ListDateTime(content.nextUpdateText);
  ForChildren(Child(root, ListNs(), u"TrustServiceProviderList"), [&](const DOMElement* provider) {
    if (!Is(provider, ListNs(), u"TrustServiceProvider")) {
      return;
    }
    ForChildren(Child(provider, ListNs(), u"TSPServices"), [&](const DOMElement* service) {
      if (Is(service, ListNs(), u"TSPService")) {
        content.services.push_back(ReadService(service));
      }
    });
  });
  return content;
}

}  // namespace

// Accepts "YYYY-MM-DDThh:mm:ss", an optional fraction and a required zone, either "Z" or "+hh:mm"
// / "-hh:mm". The fraction is dropped; a time without a zone is refused, since it names no
// definite moment.
std::optional<std::time_t> ListDateTime(const std::string& text) {
  std::tm parts{};
  int read = 0;
  // `%n` stores how many characters were read and is not counted in the result, hence 6 for seven
  // targets. The full form is 19 long, so a shorter field, as in "2024-5-01T12:00:00", fails the
  // length test.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &read) != 6 ||
      read != 19) {
    return std::nullopt;
  }
  std::string_view zone = std::string_view(text).substr(19);
  if (zone.starts_with('.')) {
    const size_t digits = zone.find_first_not_of("0123456789", 1);
    // A point without digits, or digits without a zone behind them, leaves an empty zone, which is
    // refused below.
    const bool fraction = digits != 1 && digits != std::string_view::npos;
    zone = fraction ? zone.substr(digits) : std::string_view();
  }
  int offset = 0;
  int hours = 0;
  int minutes = 0;
  char sign = 0;
  // sscanf needs a terminated string; `zone` runs to the end of `text`, so its data is one. The
  // colon at index 3 holds the hours to two digits.
  if (zone.size() == 6 && std::sscanf(zone.data(), "%c%2d:%2d", &sign, &hours, &minutes) == 3 &&
      (sign == '+' || sign == '-') && zone[3] == ':') {
    offset = (sign == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  } else if (zone != "Z") {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0: May 2024 is 124 and 4.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm reads the fields as UTC, and the offset then comes off: 12:00:00+02:00 is 12:00 less
  // 7200 seconds, 10:00 UTC.
  return timegm(&parts) - offset;
}

namespace {

// Parses the text namespace-aware and answers read(root) for a TrustServiceStatusList root;
// nothing for any other text.
template <typename Result, typename Read>
std::optional<Result> WithListRoot(std::string_view text, Read read) {
  try {
    const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
    // Must come before parsing, because Is compares the namespace and local name this records.
    parser->setDoNamespaces(true);
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                           text.size(), "trusted-list");
    parser->parse(input);
    const xercesc::DOMDocument* dom = parser->getDocument();
    const DOMElement* root = dom == nullptr ? nullptr : dom->getDocumentElement();
    // Errors the parser counted without throwing make the whole text unusable, even if a tree was
    // built.
    if (parser->getErrorCount() != 0 || root == nullptr ||
        !Is(root, ListNs(), u"TrustServiceStatusList")) {
      return std::nullopt;
    }
    // The parser owns the document, so `read` must return copies and keep no element pointers.
    return read(root);
  } catch (const xercesc::XMLException&) {
  } catch (const xercesc::DOMException&) {
  }
  return std::nullopt;
}

// Calls visit(element) for every element below `root`, in document order.
template <typename Visit>
void ForEachElement(const DOMElement* root, Visit visit) {
  // The walk starts at `root`, so the root element is visited as well.
  for (const xercesc::DOMNode* node = root; node != nullptr;
       node = kz4::xml::NextInDocumentOrder(node, root)) {
    if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      visit(static_cast<const DOMElement*>(node));
    }
  }
}

// Changes only a-z, independent of the locale; other bytes stay as they are.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace

std::optional<TrustedListContent> ReadTrustedList(std::string_view text) {
  return WithListRoot<TrustedListContent>(text, ReadContent);
}

std::optional<std::vector<std::string>> CertificatesAfterName(std::string_view text,
                                                               const std::string& name) {
  return WithListRoot<std::vector<std::string>>(text, [&](const DOMElement* root) {
    std::vector<std::string> found;
    bool named = false;
    // `named` is set by a childless element whose text equals the name exactly, and the next
    // X509Certificate clears it. A name followed by two certificates therefore yields the first
    // only, until the name appears again. The pairing goes by document order alone.
    ForEachElement(root, [&](const DOMElement* element) {
      if (named && Is(element, ListNs(), u"X509Certificate")) {
        found.push_back(Text(element));
        named = false;
      } else if (element->getFirstElementChild() == nullptr && Text(element) == name) {
        named = true;
      }
    });
    return found;
  });
}

std::optional<std::string> CountryListLocation(std::string_view text, const std::string& country) {
  const std::string wanted = UpperAscii(country);
  return WithListRoot<std::string>(text, [&](const DOMElement* root) {
    std::string found;
    bool inCountry = false;
    ForEachElement(root, [&](const DOMElement* element) {
      if (Is(element, ListNs(), u"Name")) {
        const XMLCh* lang = element->getAttributeNS(kz4::xml::ToXml(kz4::uri::kXmlNamespace).c_str(),
                                                    u"lang");
        // The state lasts until the next Name element, so a location counts for the country of the
        // Name last seen before it.
        inCountry = UpperAscii(kz4::xml::FromXml(lang)) == wanted;
      } else if (inCountry && Is(element, ListNs(), u"TSLLocation")) {
        const std::string address = UpperAscii(Text(element));
        const size_t xml = address.find(".XML");
        // The first ".XML" must end the address: in "TL.XML" it is found at 2, and 2 + 4 is the
        // length 6. A later location that fits replaces an earlier one.
        if (address.starts_with("HTTPS:") && xml != std::string::npos && xml + 4 == address.size()) {
          found = address;
        }
      }
    });
    for (char& c : found) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    // Empty when the list is readable but holds no fitting location; nothing when the text is no
    // list.
    return found;
  });
}

}  // namespace kz4::core
