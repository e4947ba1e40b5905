// What the test pages share: their notes and results sent to the page server, the wait for the
// extension, the page's query, the document they sign, the count of a tab's loads, a signing
// (time-stamped and verified when the query names a time-stamp server) and the step to a tab's
// next load.
'use strict';
const log = (line) => {
  document.getElementById('log').textContent += line + '\n';
  fetch('/note', { method: 'POST', body: line }).catch(() => {});
};
async function post(name, body) {
  await fetch('/result/' + name, { method: 'POST', body });
}
// The browser may open the page it was started with before it has registered the extension's
// scripts: such a page never gets KZ4. It is loaded again, once a second for at most a minute,
// until the browser gives it KZ4. True when the page has KZ4, false when it is being loaded again.
async function kz4Given() {
  if (document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve));
  }
  if (window.KZ4) {
    return true;
  }
  const reloads = Number(sessionStorage.getItem('kz4Reloads') || '0') + 1;
  if (reloads > 60) {
    throw new Error('the browser gave the page no KZ4 in a minute');
  }
  sessionStorage.setItem('kz4Reloads', String(reloads));
  log('no KZ4 yet, loading again');
  setTimeout(() => location.reload(), 1000);
  return false;
}
// The browser loads the extension as it starts, and a request made before the extension is
// ready may never be answered. A control no one has is asked for until the host's refusal comes
// back; only then does the page start its work, whose every request must be answered. Six
// unanswered requests (a minute) end the run as a failure.
async function extensionAnswers() {
  for (let attempt = 1; attempt <= 6; ++attempt) {
    const answered = KZ4.create('KZ4ActiveX.NoSuchControl').then(() => true, () => true);
    const waited = new Promise((resolve) => setTimeout(() => resolve(false), 10000));
    if (await Promise.race([answered, waited])) {
      log('extension answered request ' + attempt);
      return;
    }
    log('no answer to request ' + attempt);
  }
  throw new Error('the extension answered none of six requests');
}
const params = new URLSearchParams(location.search);
const DOCUMENT = '<pismo><tresc>Zażółć gęślą jaźń</tresc></pismo>';
const loadNumber = () => {
  const load = Number(sessionStorage.getItem('load') || '0') + 1;
  sessionStorage.setItem('load', String(load));
  return load;
};
// The last document signWith made.
let lastSigned = null;
// Signs the document with the control: "0", else Sign's result and GetErrorCode's. With tsa=<address>
// in the query the signature is time-stamped by that server (SignXadesT) and verified by a
// second control: "0" only when it is valid.
async function signWith(control) {
  await control.SetXMLToSign(1, null, DOCUMENT);
  await control.SetCertificateSHA1(params.get('thumbprint'));
  const tsa = params.get('tsa');
  const result = tsa ? await control.SignXadesT(0x10, null, tsa, null, null) : await control.Sign(0);
  if (result !== 0) {
    return result + ' ' + (await control.GetErrorCode()) + ' ' + (await control.GetErrorDescription());
  }
  lastSigned = await control.GetSigned();
  if (!tsa) {
    return '0';
  }
  const verifier = await KZ4.create('KZ4ActiveX.KZ4XADES');
  await verifier.SetXMLToVerify(1, lastSigned);
  const valid = await verifier.VerifySignature(0);
  const why = valid === 1 ? '' : (await verifier.GetErrorCode()) + ' ' + (await verifier.GetErrorDescription());
  await verifier.release();
  return valid === 1 ? '0' : 'not verified: ' + why;
}
// After a load's signing: a refusal ends the run as a failure, the last of `loads` loads reports
// `result` (after the document it signed, as lastSigned); odd loads reload, even ones go on to
// another address (the page left may be kept in the back-forward cache).
async function nextLoad(load, signed, result) {
  log('load ' + load + ' signed ' + signed);
  if (signed !== '0') {
    await post('failure', 'load ' + load + ': ' + signed);
  } else if (load === Number(params.get('loads'))) {
    if (lastSigned !== null) {
      await post('lastSigned', lastSigned);
    }
    await post(result, String(load));
  } else if (load % 2 === 1) {
    location.reload();
  } else {
    params.set('at', String(load));
    location.assign('?' + params);
  }
}
