// Verifies each signature of a document with xadesjs, an independent verifier:
//   node verify-xadesjs.mjs FILE
// Prints one line per Signature element ("<Id> valid" or "<Id> INVALID <reason>") and exits 1
// when one fails or when there is none. The certificate is the one in each signature's KeyInfo.
import { readFileSync } from 'node:fs';
import { xadesjs } from './xadesjs-setup.mjs';


const document = xadesjs.Parse(readFileSync(process.argv[2], 'utf8'));
const signatures = document.getElementsByTagNameNS('http://www.w3.org/2000/09/xmldsig#',
                                                   'Signature');
let failed = signatures.length === 0;
for (let i = 0; i < signatures.length; ++i) {
  const element = signatures.item(i);
  const id = element.getAttribute('Id') || `#${i}`;
  try {
    const signed = new xadesjs.SignedXml(document);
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
