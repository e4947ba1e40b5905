// Carries the page's requests to the extension's background and the replies back. Only
// messages the page's own window posted are carried.
'use strict';
window.addEventListener('message', (event) => {
  const data = event.data;
  if (event.source !== window || !data || data.kz4 !== 'request') {
    return;
  }
  const { kz4, id, ...fields } = data;
  chrome.runtime.sendMessage(fields, (reply) => {
    const answer = chrome.runtime.lastError ? { ok: false, error: chrome.runtime.lastError.message } : reply;
    window.postMessage({ kz4: 'reply', id, reply: answer }, window.location.origin);
  });
});
