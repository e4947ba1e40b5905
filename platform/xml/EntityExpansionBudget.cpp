#include "EntityExpansionBudget.h"

#include <xercesc/framework/XMLValidator.hpp>

#include <algorithm>
#include <vector>

#include "LibrarySettings.h"
#include "XmlParserSafety.h"

namespace kz4::xml {
namespace {

// Names the scanner getter through a derived class, where a protected member may be named.
struct ValidatorScannerAccess : xercesc::XMLValidator {
  static xercesc::XMLScanner* Of(xercesc::XMLValidator& validator) {
    xercesc::XMLScanner* (xercesc::XMLValidator::*get)() = &ValidatorScannerAccess::getScanner;
    return (validator.*get)();
  }
};

}  // namespace

uint64_t MaxEntityExpansionBytes() {
  return kz4::settings::LookupPositive("KZ4_XML_MAX_ENTITY_BYTES").value_or(kDefaultMaxEntityBytes);
}

xercesc::XMLScanner* ScannerOf(xercesc::XMLValidator* validator) {
  return validator != nullptr ? ValidatorScannerAccess::Of(*validator) : nullptr;
}

void EntityExpansionBudget::Start(xercesc::XMLScanner& scanner) {
  m_longestText = 0;
  m_generalEntities.clear();
  m_expandedUnits.clear();
  m_unchecked.clear();
  m_manager.setEntityExpansionLimit(kEntityExpansionLimit);
  scanner.setSecurityManager(&m_manager);
}

void EntityExpansionBudget::Declared(const xercesc::DTDEntityDecl& entity) {
  // An external entity resolves to nothing (SafeEntityResolver).
  if (entity.isExternal() || entity.getValue() == nullptr) {
    return;
  }
  m_longestText = std::max(m_longestText, entity.getValueLen());
  if (!entity.getIsParameter()) {
    std::u16string name(reinterpret_cast<const char16_t*>(entity.getName()));
    const auto* text = reinterpret_cast<const char16_t*>(entity.getValue());
    // The first declaration of a name is the one that holds.
    if (m_generalEntities.emplace(name, std::u16string(text, entity.getValueLen())).second) {
      m_unchecked.push_back(std::move(name));
    }
  }
}

uint64_t EntityExpansionBudget::ExpandedUnits(const std::u16string& name, uint64_t cap,
                                              unsigned depth, bool& provisional) {
  if (const auto known = m_expandedUnits.find(name); known != m_expandedUnits.end()) {
    return known->second;
  }
  const auto entity = m_generalEntities.find(name);
  if (entity == m_generalEntities.end()) {
    provisional = true;  // may be declared later: not kept
    return name.size() + 2;
  }
  // Deeper chains than any real DTD, and references that come round again (which Xerces
  // refuses itself), count as too long.
  if (depth > kMaxReferenceDepth || m_inProgress.count(name) != 0) {
    return cap;
  }
  m_inProgress.insert(name);
  const std::u16string& text = entity->second;
  bool undeclaredInside = false;
  uint64_t units = 0;
  for (size_t i = 0; i < text.size() && units < cap;) {
    const size_t end = text[i] == u'&' ? text.find(u';', i) : std::u16string::npos;
    if (end == std::u16string::npos || (i + 1 < text.size() && text[i + 1] == u'#')) {
      ++units;
      ++i;
      continue;
    }
    units += ExpandedUnits(text.substr(i + 1, end - i - 1), cap, depth + 1, undeclaredInside);
    i = end + 1;
  }
  m_inProgress.erase(name);
  units = std::min(units, cap);
  if (undeclaredInside) {
    provisional = true;
  } else {
    m_expandedUnits[name] = units;
  }
  return units;
}

bool EntityExpansionBudget::AttributeListAllowed() {
  // The share of the byte limit one reference may have when the count limit's worth are used.
  const uint64_t shareUnits = MaxEntityExpansionBytes() / 2 / kEntityExpansionLimit;
  std::vector<std::u16string> stillOpen;
  for (const std::u16string& name : m_unchecked) {
    bool provisional = false;
    if (ExpandedUnits(name, shareUnits + 1, 0, provisional) > shareUnits) {
      return false;
    }
    if (provisional) {
      stillOpen.push_back(name);  // checked again once what it names may be declared
    }
  }
  m_unchecked = std::move(stillOpen);
  return true;
}

std::string EntityExpansionBudget::AttributeListRefusal() {
  return "attribute-list declaration after an entity too long for default values (limit " +
         std::to_string(MaxEntityExpansionBytes()) + " bytes of entity text)";
}

void EntityExpansionBudget::EndOfDeclarations(xercesc::XMLScanner& scanner) {
  if (m_longestText == 0) {
    return;
  }
  // Replacement text is counted in UTF-16 units; a unit is at most three bytes of UTF-8, and
  // the parsers keep two bytes per unit, so units are weighed as two bytes.
  const uint64_t allowed = MaxEntityExpansionBytes() / (2 * static_cast<uint64_t>(m_longestText));
  // Zero lets no reference of the document be expanded: the first one is the fatal error.
  m_manager.setEntityExpansionLimit(
      static_cast<XMLSize_t>(std::min<uint64_t>(allowed, kEntityExpansionLimit)));
  scanner.setSecurityManager(&m_manager);
}

}  // namespace kz4::xml
