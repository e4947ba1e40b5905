// The certificate database for key names, over unixODBC and the SQLite ODBC driver with
// databases made by the sqlite3 tool: KeyName signatures verify through it; the key name is a
// bound value; the lookups that find nothing or fail; the setting, the status texts and the
// error dump; the password never reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bstr.h"
#include "CertificateDatabase.h"
#include "CertificateRecordset.h"
#include "ErrorRecordText.h"
#include "KZ4LogFile.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

using kz4::xmldsig::CertificateDatabase;
using kz4::xmldsig::CertificateRecordset;
using kz4test::Replaced;

// Distinctive on purpose: the tests search logs and status texts for it, and a common word could
// turn up there by chance.
constexpr char kPassword[] = "pw-never-logged-7Qz";

// A KeyName signature by the suite's signer and one by xmlsec1 with the same key name.
struct KeyNameSignatures {
  std::string signer;
  std::string xmlsec;
};

// The xmlsec1 template holds an empty KeyName element and the name goes in as the last argument.
// It is derived from signer.der, so one database row can serve both signatures.
KeyNameSignatures MakeKeyNameSignatures(const std::filesystem::path& pki) {
  const kz4test::SignerStore store(pki);
  kz4test::XmlsecTemplate keyName;
  keyName.keyInfo = "<KeyName/>";
  return {kz4test::SignerSigned(store, KZ4XMLDSIG_KEYINFO_KEYNAME),
          kz4test::XmlsecSigned(pki, "signer", keyName, {},
                                kz4test::KeyNameOf(pki, "signer.der"))};
}

TEST(CertificateDatabaseTest, KeyNameSignaturesVerifyThroughTheDatabase) {
  KZ4_REQUIRE_PKI(pki);
  const KeyNameSignatures signatures = MakeKeyNameSignatures(pki);
  const std::string name = kz4test::KeyNameOf(pki, "signer.der");
  const std::string certificate = kz4test::CertificateBase64(pki, "signer.der");
  // Shows that the signer writes the same name that KeyNameOf computes. If the two differed, the
  // row below would not be found and the failure would look like a database error.
  ASSERT_NE(signatures.signer.find("<ds:KeyName>" + name + "</ds:KeyName>"), std::string::npos);
  // The revoked signer's row comes first, so a lookup that ignored the name and took the first row
  // would get the wrong key.
  const kz4test::SqliteDatabase database(kz4test::CertificateTable(
      {{kz4test::KeyNameOf(pki, "signer-revoked.der"),
        kz4test::CertificateBase64(pki, "signer-revoked.der")},
       {name, certificate}}));
  for (const std::string& text : {signatures.signer, signatures.xmlsec}) {
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetDatabase(database.Connection().c_str(), "user", kPassword));
    const kz4test::Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_TRUE(verdict.ran) << std::hex << verdict.code << " " << verdict.description;
    EXPECT_TRUE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_OK);
    // Two calls: with a null buffer the length includes the terminator, and after the copy it does
    // not. A certificate of 1000 characters gives 1001, then 1000, so the resize drops the
    // trailing zero.
    uint32_t length = 0;
    ASSERT_TRUE(verifier.GetCertificateNumber(0, nullptr, &length))
        << std::hex << verifier.GetLastError();
    std::string reported(length, '\0');
    ASSERT_TRUE(verifier.GetCertificateNumber(0, reported.data(), &length));
    reported.resize(length);
    EXPECT_EQ(reported, certificate);
  }
}

// Each row: the database, the key name written into the signature, and what verification and
// analysis give. The password of the setting never shows in the log or a description.
TEST(CertificateDatabaseTest, Lookups) {
  KZ4_REQUIRE_PKI(pki);
  const KeyNameSignatures signatures = MakeKeyNameSignatures(pki);
  const std::string name = kz4test::KeyNameOf(pki, "signer.der");
  const std::string otherName = kz4test::KeyNameOf(pki, "signer-revoked.der");
  const std::string certificate = kz4test::CertificateBase64(pki, "signer.der");
  const std::string otherCertificate = kz4test::CertificateBase64(pki, "signer-revoked.der");
  // The "x" row is bait for the two quoting cases. Were the name pasted into the statement, "x';
  // drop table" would select this row and the signer's certificate would verify instead of giving
  // "not found".
  const std::string rows = kz4test::CertificateTable(
      {{otherName, otherCertificate}, {name, certificate}, {"x", certificate}});
  const std::string keyNameElement = "<ds:KeyName>" + name + "</ds:KeyName>";
  // Two codes are kept because the paths report differently. Verification answers "signature not
  // found" for each lookup that yields no certificate, while the analysis tells a missing row, a
  // failed query, a failed connection and an unreadable field apart.
  struct Case {
    const char* name;
    std::string sql;         // the database
    std::string keyName;     // written into the signature's KeyName
    std::string connection;  // empty: the database's
    const char* password;
    uint32_t verifyCode;
    uint32_t analyzeCode;
    std::string prefix = {};  // KeyInfo content put before the KeyName
  };
  const std::string badDriver = "Driver=/nonexistent/libnothing-odbc.so;Database=/tmp/none.db";
  // The two long-name rows work as a pair. In the first, cutting name + "0123" back to name would
  // find the signer's row and wrongly verify. In the second, the short key holds the other
  // certificate, so the same cut would give "not valid" instead of OK.
  const Case cases[] = {
      {"the signer's row", rows, name, "", kPassword, KZ4ER_OK, KZ4ER_OK},
      {"an empty password", rows, name, "", "", KZ4ER_OK, KZ4ER_OK},
      {"no row", rows, std::string(40, '0'), "", kPassword, KZ4ER_DSIG_SIGNATURE_NOT_FOUND,
       KZ4ER_CERTIFICATE_NOT_FOUND},
      {"base64 and a rest after a blank",
       kz4test::CertificateTable({{name, certificate + " issued to Jan Kowalski"}}), name, "",
       kPassword, KZ4ER_OK, KZ4ER_OK},
      // The whole name is the value looked up, however long.
      {"a longer name that begins with a row's key", rows, name + "0123", "", kPassword,
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_CERTIFICATE_NOT_FOUND},
      {"a row keyed by a name longer than 40 characters",
       kz4test::CertificateTable({{name, otherCertificate}, {name + "0123", certificate}}),
       name + "0123", "", kPassword, KZ4ER_OK, KZ4ER_OK},
      {"a name that would close the quote", rows, "x' OR '1'='1", "", kPassword,
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_CERTIFICATE_NOT_FOUND},
      {"a name that would add a statement", rows, "x'; drop table t_certyfikaty; --", "",
       kPassword, KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_CERTIFICATE_NOT_FOUND},
      {"a key name pointing to another certificate", rows, otherName, "", kPassword,
       KZ4ER_DSIG_SIGNATURE_NOT_VALID, KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"no table", "create table other (hash text);", name, "", kPassword,
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_DSIG_DATABASE_QUERY},
      {"a driver that does not exist", rows, name, badDriver, kPassword,
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_DSIG_DATABASE_CONNECTION},
      {"a NULL certificate", kz4test::CertificateTable({}) +
                                 "insert into t_certyfikaty values ('" + name + "', NULL);",
       name, "", kPassword, KZ4ER_DSIG_SIGNATURE_NOT_FOUND, KZ4ER_DSIG_DATABASE_FIELD},
      // While a database is set only key names give keys; the certificate reported must be the
      // one whose key verified, not the first one the KeyInfo offers.
      {"someone else's certificate before the key name", rows, name, "", kPassword, KZ4ER_OK,
       KZ4ER_DSIG_SIGNATURE_NOT_VALID,
       "<ds:X509Data><ds:X509Certificate>" + otherCertificate +
           "</ds:X509Certificate></ds:X509Data>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kz4test::SqliteDatabase database(c.sql);
    // A dump of the whole database, compared after both checks, so a dropped table or a changed
    // row would show.
    const std::string before = database.Query(".dump");
    // The KeyName can be rewritten after signing because the signature does not cover it: rows
    // with altered KeyInfo still expect KZ4ER_OK. The names are inserted as raw XML text, so a new
    // row must not use "<" or "&" unescaped.
    const std::string text = Replaced(signatures.signer, keyNameElement,
                                      c.prefix + "<ds:KeyName>" + c.keyName + "</ds:KeyName>");
    kz4test::TempDir dir;
    const std::string logPath = (dir.path() / "db.log").string();
    // Declared before the verifier, which is given its address, so the log is destroyed after it.
    // Keep this order.
    KZ4LogFile log(logPath.c_str());
    KZ4XMLDSig verifier;
    // The log is attached before SetDatabase, so anything written while the connection string and
    // password are set is searched too.
    ASSERT_TRUE(verifier.SetLogFile(&log));
    const std::string connection = c.connection.empty() ? database.Connection() : c.connection;
    ASSERT_TRUE(verifier.SetDatabase(connection.c_str(), "user", c.password));
    const kz4test::Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_EQ(verdict.code, c.verifyCode) << verdict.description;
    EXPECT_EQ(verdict.ran && verdict.valid, c.verifyCode == KZ4ER_OK);
    // Three outcomes are told apart: OK means ran and valid, "not valid" means ran with a false
    // result, and "not found" means it did not run because no key was available.
    EXPECT_EQ(verdict.ran, c.verifyCode != KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
    EXPECT_EQ(verifier.AnalyzeSignedDocument(), c.analyzeCode == KZ4ER_OK);
    EXPECT_EQ(verifier.GetLastError(), c.analyzeCode);
    if (c.analyzeCode == KZ4ER_OK) {
      // In the row with text after a blank, this also requires that only the base64 part is
      // reported, not the whole field.
      EXPECT_EQ(verifier.SignatureNodes()->certificate->Base64Encoded(), certificate);
    }
    // Read after the analysis, so it holds that call's error text. The verification's text was
    // kept in verdict.
    const std::string description = kz4test::ErrorRecordText(verifier);
    // The statement took the name as a value: the table is as it was.
    EXPECT_EQ(database.Query(".dump"), before);
    EXPECT_EQ(kz4test::ReadFileBytes(logPath).find(kPassword), std::string::npos);
    EXPECT_EQ(verdict.description.find(kPassword), std::string::npos);
    EXPECT_EQ(description.find(kPassword), std::string::npos);
  }
}

// A null argument is refused and the previous setting stays; an empty password is a setting.
TEST(CertificateDatabaseTest, Setting) {
  KZ4_REQUIRE_PKI(pki);
  const KeyNameSignatures signatures = MakeKeyNameSignatures(pki);
  const kz4test::SqliteDatabase database(kz4test::CertificateTable(
      {{kz4test::KeyNameOf(pki, "signer.der"), kz4test::CertificateBase64(pki, "signer.der")}}));
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetDatabase(database.Connection().c_str(), "user", ""));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(verifier.SetDatabase(database.Connection().c_str(), "user", nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_FALSE(verifier.SetDatabase(nullptr, "user", "pw"));
  EXPECT_FALSE(verifier.SetDatabase("Driver=x", nullptr, "pw"));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // Succeeds only if none of the refused calls replaced any part of the first setting, "Driver=x"
  // included.
  const kz4test::Verdict kept = kz4test::VerifyText(verifier, signatures.signer);
  EXPECT_TRUE(kept.ran && kept.valid) << std::hex << kept.code;

  // clear() forgets the setting: the key name has no database any more.
  verifier.clear();
  // The document is set again so that the analysis fails for want of a database and not for want
  // of a file.
  ASSERT_TRUE(verifier.SetSignatureFile(1, signatures.signer.c_str()));
  EXPECT_FALSE(verifier.AnalyzeSignedDocument());
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_DSIG_KEYNAME_NO_DATABASE);
  const kz4test::Verdict none = kz4test::VerifyText(verifier, signatures.signer);
  EXPECT_FALSE(none.ran);
  EXPECT_EQ(none.code, KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
}

// The two wrappers on their own: status texts, the error dump's layout, the field-name line.
TEST(CertificateDatabaseTest, StatusTextsAndErrorDump) {
  // Two rows for the field reads: "k" has text longer than the small buffer used below, and "n"
  // has a NULL certificate.
  const kz4test::SqliteDatabase database(
      kz4test::CertificateTable({{"k", "QUJD rest"}}) + "insert into t_certyfikaty values ('n', NULL);");
  CertificateDatabase connection;
  CertificateRecordset records;
  EXPECT_EQ(connection.Status(), "NULL POINTER");
  EXPECT_EQ(records.Status(), "NULL POINTER");
  // Asking AtEnd without a recordset changes the status, so the "NULL POINTER" check has to come
  // before it.
  EXPECT_EQ(records.AtEnd(), CertificateRecordset::kNoRecordset);
  EXPECT_EQ(records.Status(), "Invalid Record");
  EXPECT_EQ(records.MoveFirst(), CertificateRecordset::kNoRecordset);

  EXPECT_FALSE(connection.Open("user", kPassword, "Driver=/nonexistent/libnothing-odbc.so"));
  const std::string dump = connection.Status();
  // rfind with position 0 can match only at the start, so this is a prefix test. The dump is
  // checked by its labels because the code and the description come from the driver manager.
  EXPECT_EQ(dump.rfind("Error:\nCode = ", 0), 0u) << dump;
  EXPECT_NE(dump.find("\nCode meaning = SQLSTATE "), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nSource = [unixODBC]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nDescription = "), std::string::npos) << dump;
  EXPECT_EQ(dump.find(kPassword), std::string::npos);
  // The failed Open left no connection, so Execute must fail too. The next line shows that a null
  // password is refused even with a usable connection string.
  EXPECT_FALSE(connection.Execute("select 1 where 1=?", "1", records));
  EXPECT_FALSE(connection.Open("user", nullptr, database.Connection().c_str()));

  // The same object opens after the failures, and its status must no longer show the old error.
  ASSERT_TRUE(connection.Open("user", kPassword, database.Connection().c_str()))
      << connection.Status();
  EXPECT_EQ(connection.Status(), "Success");
  // A failed statement is reported by the connection, not by the recordset. The table's name in
  // the text shows that the driver's own description is passed on.
  EXPECT_FALSE(connection.Execute("select * from missing where hash=?", "k", records));
  EXPECT_EQ(connection.Status().rfind("Error:\nCode = ", 0), 0u);
  EXPECT_NE(connection.Status().find("missing"), std::string::npos) << connection.Status();

  ASSERT_TRUE(connection.Execute("select * from t_certyfikaty where hash=?", "k", records));
  EXPECT_EQ(records.AtEnd(), 0);
  EXPECT_EQ(records.MoveFirst(), 0);
  EXPECT_EQ(records.Status(), "Success");
  // Room for two characters and the terminator, so "QUJD rest" comes back as "QU" and the read
  // still counts as a success.
  char small[3];
  ASSERT_TRUE(records.ReadField("CERTIFICATE", small, sizeof(small)));
  EXPECT_STREQ(small, "QU");  // a longer value is cut to the buffer
  char field[32];
  // Field errors are kept by the recordset, with a last line naming the field that was asked for.
  EXPECT_FALSE(records.ReadField("nofield", field, sizeof(field)));
  EXPECT_EQ(records.Status().rfind("Error:\nCode = ", 0), 0u);
  EXPECT_NE(records.Status().find("\n**For Field Name:nofield"), std::string::npos)
      << records.Status();

  // The row exists but its value is NULL: the read fails instead of giving an empty string, so
  // callers can tell the two apart.
  ASSERT_TRUE(connection.Execute("select * from t_certyfikaty where hash=?", "n", records));
  EXPECT_FALSE(records.ReadField("certificate", field, sizeof(field)));
  EXPECT_NE(records.Status().find("**For Field Name:certificate"), std::string::npos);

  // A query that matches nothing still succeeds. Only AtEnd returning 1 shows that there is no
  // row, so callers must check it as well as the result of Execute.
  ASSERT_TRUE(connection.Execute("select * from t_certyfikaty where hash=?", "none", records));
  EXPECT_EQ(records.AtEnd(), 1);
  EXPECT_FALSE(records.ReadField("certificate", field, sizeof(field)));
}

// UID and PWD are added in braces unless the connection string names them.
TEST(CertificateDatabaseTest, ConnectionText) {
  struct Case {
    const char* connection;
    const char* user;
    const char* password;
    const char* text;
  };
  // A closing brace inside a value is doubled, so "p}w;x=y" becomes "{p}}w;x=y}" and its semicolon
  // cannot start a new keyword. Existing keywords are recognised in any case and with blanks
  // around them, as "uid" and " Pwd " show. "UID" inside the braces of Database is part of a
  // value, so UID is still added, and the doubled brace in "{x;y}};z}" does not end that value. No
  // semicolon is added after an existing one or to an empty string.
  const Case cases[] = {
      {"DSN=certs", "jan", "pw", "DSN=certs;UID={jan};PWD={pw}"},
      {"DSN=certs;", "jan", "", "DSN=certs;UID={jan};PWD={}"},
      {"DSN=certs", "a;b", "p}w;x=y", "DSN=certs;UID={a;b};PWD={p}}w;x=y}"},
      {"DSN=certs;uid=other", "jan", "pw", "DSN=certs;uid=other;PWD={pw}"},
      {"DSN=certs; Pwd = {x;y}};z}", "jan", "pw", "DSN=certs; Pwd = {x;y}};z};UID={jan}"},
      {"DSN=certs;Database={a;UID=b}", "jan", "pw",
       "DSN=certs;Database={a;UID=b};UID={jan};PWD={pw}"},
      {"", "jan", "pw", "UID={jan};PWD={pw}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    EXPECT_EQ(CertificateDatabase::ConnectionText(c.connection, c.user, c.password), c.text);
  }
}

}  // namespace
