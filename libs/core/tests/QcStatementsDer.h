// QC statements (ETSI EN 319 412-5) as an openssl configuration line writes them: the extension
// 1.3.6.1.5.5.7.1.3 as "DER:" hex, built here from the statements' parts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qcder {

// A DER element of the tag over the content (hex), with a short-form length (under 128 bytes).
inline std::string Tlv(const char* tag, const std::string& content) {
  char length[3];
  std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(content.size() / 2));
  return tag + std::string(length) + content;
}

inline std::string Sequence(const std::vector<std::string>& parts) {
  std::string content;
  for (const std::string& part : parts) {
    content += part;
  }
  return Tlv("30", content);
}

// The OIDs' encoded contents.
inline constexpr char kCompliance[] = "04008E460101";  // 0.4.0.1862.1.1
inline constexpr char kSscd[] = "04008E460104";        // 0.4.0.1862.1.4
inline constexpr char kType[] = "04008E460106";        // 0.4.0.1862.1.6
inline constexpr char kESign[] = "04008E46010601";     // 0.4.0.1862.1.6.1
inline constexpr char kESeal[] = "04008E46010602";     // 0.4.0.1862.1.6.2
inline constexpr char kWeb[] = "04008E46010603";       // 0.4.0.1862.1.6.3

inline std::string Oid(const char* content) { return Tlv("06", content); }
inline std::string Statement(const char* id) { return Sequence({Oid(id)}); }
inline std::string TypeStatement(const std::vector<const char*>& types) {
  std::vector<std::string> oids;
  for (const char* type : types) {
    oids.push_back(Oid(type));
  }
  return Sequence({Oid(kType), Sequence(oids)});
}

// The extension line for an openssl extensions section; empty statements: no line.
inline std::string Line(const std::vector<std::string>& statements) {
  return statements.empty() ? std::string()
                            : "1.3.6.1.5.5.7.1.3 = DER:" + Sequence(statements) + "\n";
}

// A qualified certificate for electronic signatures: QcCompliance and QcType esign.
inline std::string ESignLine() { return Line({Statement(kCompliance), TypeStatement({kESign})}); }

}  // namespace qcder
