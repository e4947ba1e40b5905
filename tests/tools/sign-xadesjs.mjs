// Signs a small document with XAdES-BES, enveloped, with the given RSA key and certificate:
//   node sign-xadesjs.mjs KEY.p8.der CERT.der OUT.xml
// References: the whole document (URI ""), an element of it by Id, and the SignedProperties
// reference that xadesjs adds.
import { readFileSync, writeFileSync } from 'node:fs';
import { xadesjs, xmldom } from './xadesjs-setup.mjs';

const [keyPath, certPath, outPath] = process.argv.slice(2);

const algorithm = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' };
const key = await globalThis.crypto.subtle.importKey(
  'pkcs8', readFileSync(keyPath), algorithm, false, ['sign']);
const certificate = readFileSync(certPath).toString('base64');

const document = xadesjs.Parse(
  '<Document xmlns:a="urn:a"><a:Data Id="data1">Zażółć gęślą jaźń</a:Data><Note>two</Note></Document>');
const signedXml = new xadesjs.SignedXml();
await signedXml.Sign(algorithm, key, document, {
  x509: [certificate],
  signingCertificate: certificate,
  references: [
    { uri: '', hash: 'SHA-256', transforms: ['enveloped', 'c14n'] },
    { uri: '#data1', hash: 'SHA-256', transforms: ['c14n'] },
  ],
});
document.documentElement.appendChild(signedXml.GetXml());
writeFileSync(outPath, new xmldom.XMLSerializer().serializeToString(document));
