// Verifies each signature of a document with xadesjs, an independent verifier, taking the files
// that references name by a relative address from the document's folder:
//   node verify-xadesjs-files.mjs FILE
// Prints one line per Signature element ("<Id> valid" or "<Id> INVALID <reason>") and exits 1
// when one fails or when there is none. The certificate is the one in each signature's KeyInfo.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { xadesjs } from './xadesjs-setup.mjs';

const file = process.argv[2];
const folder = dirname(file);
const document = xadesjs.Parse(readFileSync(file, 'utf8'));
const signatures = document.getElementsByTagNameNS('http://www.w3.org/2000/09/xmldsig#',
                                                   'Signature');
// The bytes of a file a reference names by a relative address; none for the document's own
// parts (empty or "#" addresses), which xadesjs resolves itself.
async function referencedFile(reference) {
  const uri = reference.Uri;
  if (!uri || uri.startsWith('#') || uri.includes(':')) {
    return null;
  }
  return new Uint8Array(readFileSync(join(folder, decodeURIComponent(uri))));
}

let failed = signatures.length === 0;
for (let i = 0; i < signatures.length; ++i) {
  const element = signatures.item(i);
  const id = element.getAttribute('Id') || `#${i}`;
  try {
    const signed = new xadesjs.SignedXml(document);
    signed.contentHandler = referencedFile;
    signed.LoadXml(element);
    const valid = await signed.Verify();
    console.log(`${id} ${valid ? 'valid' : 'INVALID'}`);
    failed ||= !valid;
  } catch (error) {
    console.log(`${id} INVALID ${error.message}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
