// Signs a small document with XAdES, enveloped, with the given RSA key and certificate and the
// options of a JSON file:
//   node sign-xadesjs-options.mjs KEY.p8.der CERT.der OPTIONS.json OUT.xml
// Options: "hash" (SHA-1, SHA-256, SHA-512) for the signature and every reference;
// "signingCertificate" (path of a DER certificate the SigningCertificate property names instead
// of CERT.der); "policy": true for an implied policy, or an object with "hash", "digestValue"
// (base64) and "spuri" (omitted: no qualifier) for an explicit one; "document" (the XML text to
// sign, holding an element with Id "data1"); "canonicalization" (the CanonicalizationMethod of
// SignedInfo); "transforms" (those of the "#data1" reference, by xadesjs name: "c14n",
// "exc-c14n", "c14n-com", ...); "pss": true to sign with RSASSA-PSS (salt as long as the hash),
// which xadesjs names "http://www.w3.org/2007/05/xmldsig-more#rsa-pss" with its RSAPSSParams.
// Run from the folder where run-xadesjs.sh installed the packages.
import { readFileSync, writeFileSync } from 'node:fs';
import { xadesjs, xmldom } from './xadesjs-setup.mjs';

const [keyPath, certPath, optionsPath, outPath] = process.argv.slice(2);
const options = JSON.parse(readFileSync(optionsPath, 'utf8'));

const hash = options.hash ?? 'SHA-256';
const algorithm = options.pss
  ? { name: 'RSA-PSS', hash, saltLength: { 'SHA-1': 20, 'SHA-256': 32, 'SHA-512': 64 }[hash] }
  : { name: 'RSASSA-PKCS1-v1_5', hash };
const key = await globalThis.crypto.subtle.importKey(
  'pkcs8', readFileSync(keyPath), algorithm, false, ['sign']);
const certificate = readFileSync(certPath).toString('base64');
const named = options.signingCertificate
  ? readFileSync(options.signingCertificate).toString('base64') : certificate;

let policy;
if (options.policy === true) {
  policy = true;
} else if (options.policy) {
  policy = {
    hash: options.policy.hash ?? 'SHA-1',
    digestValue: options.policy.digestValue,
    identifier: { value: '1.2.3.4.5' },
    qualifiers: options.policy.spuri === undefined ? undefined : [options.policy.spuri],
  };
}

const document = xadesjs.Parse(options.document ??
  '<Document xmlns:a="urn:a"><a:Data Id="data1">Zażółć gęślą jaźń</a:Data><Note>two</Note></Document>');
const signedXml = new xadesjs.SignedXml();
if (options.canonicalization) {
  signedXml.XmlSignature.SignedInfo.CanonicalizationMethod.Algorithm = options.canonicalization;
}
await signedXml.Sign(algorithm, key, document, {
  x509: [certificate],
  signingCertificate: { certificate: named, digestAlgorithm: hash },
  policy,
  references: [
    { uri: '', hash, transforms: ['enveloped', 'c14n'] },
    { uri: '#data1', hash, transforms: options.transforms ?? ['c14n'] },
  ],
});
document.documentElement.appendChild(signedXml.GetXml());
writeFileSync(outPath, new xmldom.XMLSerializer().serializeToString(document));
