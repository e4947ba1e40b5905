// The input of one run of the advanced signing page: which files enter the signature and how,
// the commitment type, and the signature file the new signature goes to or is added to. The
// page fills it before the run; the file-list worker reads it through the job.
#pragma once

#include <string>
#include <vector>

class CKorvandelApp;

struct AdvSignRequest {
  // "file:///" address of the XML document the signature is written into; empty for none.
  std::u16string m_strEnvelopingDocument;
  // "file:///" addresses of the XML documents embedded whole, in list order.
  std::vector<std::u16string> m_xmlList;
  // "file:///" addresses of the files signed by reference, in list order.
  std::vector<std::u16string> m_fileList;
  // Commitment type 1 to 6, 0 for none.
  int m_nCommitmentIndex = 0;
  // 4 when the signature is added to the existing signature file, else 0.
  int m_nAttachMode = 0;
  // The signature file (folder and name joined).
  std::u16string m_strSignaturePath;
  // The settings, whose comments switch the worker reads; outlive the run.
  const CKorvandelApp* m_pApp = nullptr;
};
