// kz4-bench: the benchmark program bench/run.sh drives. Each command does one kind of work so
// that the script can time it, and take its peak memory, in a process of its own:
//
//   make-store --pki DIR                    the signer into "MY" of KZ4_STORE_DIR
//   make-doc SIZE KIND OUT [TMPL]           a document (and the xmlsec1 template of it): a
//                                           ledger (plain, entities, subset: behind a document
//                                           type declaration of entities it names; its template
//                                           holds their values) or a shape (ShapeDocument)
//   sign engine|xmlsec_c --pki DIR IN OUT [--repeat N]
//   verify engine|xmlsec_c IN [--repeat N]  exit status 0 only when the signature verifies
//   sign-file engine --pki DIR IN OUT [--repeat N]
//                                           as sign, the document named to the engine by its
//                                           "file:///" address (a UTF-16 document goes so)
//   verify-file engine IN [--repeat N]      as verify, the signed document named by its address
//   sign-detached --pki DIR FILE OUT        an enveloping signature referencing the file
//   digest --pki DIR FILE                   the engine's digest of the file, nothing else
//   micro --pki DIR --document FILE [Google Benchmark flags]
//   stamped-text IN OUT                     the text a signature time stamp of IN covers
//   stored-doc KIND COUNT IN TOKEN CERT CRL OUT
//                                           IN with COUNT stored items (stamps, values, archives)
//   stored-read KIND IN [--repeat N]        the engine's pass over them; prints items=<n>
//   archive-check IN INDEX [--repeat N]     VerifyXadesT(INDEX) of IN alone; prints result=<r>
//   batch-doc references|signatures COUNT --pki DIR OUT
//                                           COUNT records signed by Id (IdBatchDocument)
//   verify-all engine|xmlsec_lib IN [--repeat N]
//                                           every signature of IN verified in one process;
//                                           prints "signatures=<n> verified=<n>", exit status 0
//                                           only when all verify
//
// With --repeat the operation runs N times on the text in memory; its CPU time per run (the
// mean) and its median wall time are printed as "op_cpu=<s> op_wall=<s>"; reading the input is
// not counted, writing the output is. The engine's sign and verify also print the routes its
// steps took and its whole-document passes per run ("route=load=one-pass sign=one-pass
// passes=1").

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchDocument.h"
#include "EngineRoutes.h"
#include "EngineSigner.h"
#include "IdBatchDocument.h"
#include "MicroBenchmarks.h"
#include "ShapeDocument.h"
#include "SignerFiles.h"
#include "StoredValues.h"
#include "XmlSecuritySigner.h"
#include "XmlsecLibVerifier.h"
#include "XmlSecurityStart.h"

namespace {

using kz4bench::EngineSigner;
using kz4bench::SignerFiles;
using kz4bench::XmlSecuritySigner;

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  if (!in || !in.seekg(0) || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    throw std::runtime_error("cannot read " + path);
  }
  return text;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The arguments after the command: positional ones in order, "--name value" options apart.
struct Arguments {
  std::vector<std::string> positional;
  std::string pki;
  int repeat = 1;

  Arguments(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--pki" || arg == "--repeat") {
        if (i + 1 >= argc) {
          throw UsageError(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--pki") {
          pki = value;
        } else {
          repeat = std::max(1, std::stoi(value));
        }
      } else {
        positional.push_back(arg);
      }
    }
  }
  const std::string& At(size_t index) const {
    if (index >= positional.size()) {
      throw UsageError("missing argument");
    }
    return positional[index];
  }
  SignerFiles Signer() const {
    if (pki.empty()) {
      throw UsageError("--pki is needed");
    }
    return SignerFiles(pki);
  }
};

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the operation the given number of times and prints its CPU time per run (the total
// divided by the runs: the process clock may tick in milliseconds) and the median wall time.
void Timed(int repeat, const std::function<void()>& operation) {
  std::vector<double> wall;
  const double cpuStart = CpuSeconds();
  for (int i = 0; i < repeat; ++i) {
    const auto wallStart = std::chrono::steady_clock::now();
    operation();
    wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  }
  std::printf("op_cpu=%.6f op_wall=%.6f\n", (CpuSeconds() - cpuStart) / repeat, Median(wall));
}

bool IsEngine(const std::string& tool) {
  if (tool != "engine" && tool != "xmlsec_c") {
    throw UsageError("unknown tool " + tool);
  }
  return tool == "engine";
}

int MakeDocument(const Arguments& args) {
  const size_t size = std::stoull(args.At(0));
  const std::string& kind = args.At(1);
  const auto& shapes = kz4bench::ShapeDocument::Names();
  std::string document;
  if (kind == "plain" || kind == "entities") {
    document = kz4bench::BenchDocument::Make(size, kind == "plain"
                                                        ? kz4bench::DocumentKind::kPlain
                                                        : kz4bench::DocumentKind::kEntities);
  } else if (kind == "subset") {
    document = kz4bench::BenchDocument::Make(size, kz4bench::DocumentKind::kSubset);
    WriteText(args.At(2), document);
    // xmlsec1 reads no entity reference: its template holds the values written out.
    if (args.positional.size() > 3) {
      WriteText(args.At(3), kz4bench::BenchDocument::WithXmlsecTemplate(
                                kz4bench::BenchDocument::SubsetExpanded(document)));
    }
    return 0;
  } else if (std::find(shapes.begin(), shapes.end(), kind) != shapes.end()) {
    document = kz4bench::ShapeDocument::Make(size, kind);
  } else {
    throw UsageError("kind is plain, entities, subset or a shape: ubl, facturae, base64-lf, base64-cr, "
                     "crlf, non-ascii, deep, bom, charrefs, single-quoted-tabs");
  }
  WriteText(args.At(2), document);
  if (args.positional.size() > 3) {
    WriteText(args.At(3), kz4bench::BenchDocument::WithXmlsecTemplate(document));
  }
  return 0;
}

int Sign(const Arguments& args) {
  const SignerFiles signer = args.Signer();
  const std::string document = ReadText(args.At(1));
  const std::string& out = args.At(2);
  if (IsEngine(args.At(0))) {
    const EngineSigner engine(signer);
    const kz4bench::EngineRoutes routes(document.size());
    Timed(args.repeat, [&] { WriteText(out, engine.SignEnveloped(document)); });
    std::printf("route=%s\n", routes.Describe(args.repeat).c_str());
  } else {
    const XmlSecuritySigner xmlSecurity(signer);
    Timed(args.repeat, [&] { xmlSecurity.SignEnveloped(document, out); });
  }
  return 0;
}

int Verify(const Arguments& args) {
  const bool engine = IsEngine(args.At(0));
  const std::string document = ReadText(args.At(1));
  bool verified = true;
  std::string why;
  const kz4bench::EngineRoutes routes(document.size());
  Timed(args.repeat, [&] {
    verified = verified && (engine ? EngineSigner::Verify(document, why)
                                   : XmlSecuritySigner::Verify(document, why));
  });
  if (engine) {
    std::printf("route=%s\n", routes.Describe(args.repeat).c_str());
  }
  if (!verified) {
    std::cerr << args.At(0) << ": " << args.At(1) << " does not verify: " << why << "\n";
    return 1;
  }
  return 0;
}

// The engine's enveloped signature of the document the file holds, the file named by its
// address: the engine reads it, so its reading is timed too.
int SignFile(const Arguments& args) {
  if (!IsEngine(args.At(0))) {
    throw UsageError("sign-file takes only the engine");
  }
  const EngineSigner engine(args.Signer());
  const std::filesystem::path in = args.At(1);
  const kz4bench::EngineRoutes routes(static_cast<size_t>(std::filesystem::file_size(in)));
  Timed(args.repeat, [&] { WriteText(args.At(2), engine.SignEnvelopedFile(in)); });
  std::printf("route=%s\n", routes.Describe(args.repeat).c_str());
  return 0;
}

int VerifyFile(const Arguments& args) {
  if (!IsEngine(args.At(0))) {
    throw UsageError("verify-file takes only the engine");
  }
  const std::filesystem::path in = args.At(1);
  bool verified = true;
  std::string why;
  const kz4bench::EngineRoutes routes(static_cast<size_t>(std::filesystem::file_size(in)));
  Timed(args.repeat, [&] { verified = verified && EngineSigner::VerifyFile(in, why); });
  std::printf("route=%s\n", routes.Describe(args.repeat).c_str());
  if (!verified) {
    std::cerr << "engine: " << in.string() << " does not verify: " << why << "\n";
    return 1;
  }
  return 0;
}

// Every signature of the document, verified by the engine or by libxmlsec1 in this process.
int VerifyAll(const Arguments& args) {
  const std::string& tool = args.At(0);
  if (tool != "engine" && tool != "xmlsec_lib") {
    throw UsageError("unknown tool " + tool);
  }
  const std::string document = ReadText(args.At(1));
  size_t signatures = 0;
  size_t verified = 0;
  if (tool == "engine") {
    Timed(args.repeat, [&] { verified = EngineSigner::VerifyAll(document, signatures); });
  } else {
    const kz4bench::XmlsecLibVerifier library;
    Timed(args.repeat, [&] { verified = library.VerifyAll(document, signatures); });
  }
  std::printf("signatures=%zu verified=%zu\n", signatures, verified);
  return signatures > 0 && verified == signatures ? 0 : 1;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    throw UsageError("no command");
  }
  const std::string command = argv[1];
  if (command == "micro") {
    // Google Benchmark reads its own flags; ours are taken out first.
    std::vector<char*> rest = {argv[0]};
    std::string pki;
    std::string document;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if ((arg == "--pki" || arg == "--document") && i + 1 < argc) {
        (arg == "--pki" ? pki : document) = argv[++i];
      } else {
        rest.push_back(argv[i]);
      }
    }
    if (pki.empty() || document.empty()) {
      throw UsageError("micro needs --pki and --document");
    }
    const SignerFiles signer(pki);
    return kz4bench::RunMicroBenchmarks(static_cast<int>(rest.size()), rest.data(), signer,
                                        ReadText(document));
  }
  const Arguments args(argc, argv);
  if (command == "make-store") {
    EngineSigner::AddToStore(args.Signer());
    return 0;
  }
  if (command == "make-doc") {
    return MakeDocument(args);
  }
  if (command == "sign") {
    return Sign(args);
  }
  if (command == "verify") {
    return Verify(args);
  }
  if (command == "sign-file") {
    return SignFile(args);
  }
  if (command == "verify-file") {
    return VerifyFile(args);
  }
  if (command == "sign-detached") {
    WriteText(args.At(1), EngineSigner(args.Signer()).SignDetached(args.At(0)));
    return 0;
  }
  if (command == "stamped-text") {
    WriteText(args.At(1), kz4bench::StampedText(ReadText(args.At(0))));
    return 0;
  }
  if (command == "stored-doc") {
    const kz4bench::StoredKind kind = kz4bench::StoredKindNamed(args.At(0));
    WriteText(args.At(6), kz4bench::WithStoredItems(ReadText(args.At(2)), kind,
                                                    std::stoull(args.At(1)), ReadText(args.At(3)),
                                                    ReadText(args.At(4)), ReadText(args.At(5))));
    return 0;
  }
  if (command == "stored-read") {
    const kz4bench::StoredKind kind = kz4bench::StoredKindNamed(args.At(0));
    const std::string document = ReadText(args.At(1));
    size_t read = 0;
    Timed(args.repeat, [&] { read = kz4bench::ReadStoredItems(document, kind); });
    std::printf("items=%zu\n", read);
    return 0;
  }
  if (command == "archive-check") {
    const std::string document = ReadText(args.At(0));
    int32_t result = 0;
    Timed(args.repeat,
          [&] { result = kz4bench::CheckArchiveStamp(document, std::stoi(args.At(1))); });
    std::printf("result=%d\n", static_cast<int>(result));
    return 0;
  }
  if (command == "batch-doc") {
    WriteText(args.At(2), kz4bench::IdBatchDocument::Make(
                              kz4bench::IdBatchDocument::KindNamed(args.At(0)),
                              std::stoull(args.At(1)), args.Signer()));
    return 0;
  }
  if (command == "verify-all") {
    return VerifyAll(args);
  }
  if (command == "digest") {
    const EngineSigner engine(args.Signer());
    Timed(args.repeat, [&] { engine.DigestFile(args.At(0)); });
    return 0;
  }
  throw UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  kz4::xml::StartXmlSecurity();
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "kz4-bench: " << e.what() << " (see the comment at the top of BenchMain.cpp)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "kz4-bench: " << e.what() << "\n";
    return 1;
  }
}
