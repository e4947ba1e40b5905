// Carries the page's requests to the extension's background and the replies back, over a port
// that lives as long as the page is shown. Only messages the page's own window posted are
// carried. When the page is hidden (left, reloaded, closed or put in the back-forward cache) the
// port is closed, and the background has the page's controls given back; a page shown again
// from the back-forward cache gets a new port, and its old controls are no longer served.
'use strict';
const PAGE_PORT = 'kz4-page';
let port = null;
const waiting = new Map();  // request id -> the port it went out on

function reply(id, answer) {
  if (waiting.delete(id)) {
    window.postMessage({ kz4: 'reply', id, reply: answer }, window.location.origin);
  }
}

function drop(closed, why) {
  if (port === closed) {
    port = null;
  }
  for (const [id, sentOn] of [...waiting]) {
    if (sentOn === closed) {
      reply(id, { ok: false, error: why });
    }
  }
}

function pagePort() {
  if (!port) {
    const opened = chrome.runtime.connect({ name: PAGE_PORT });
    opened.onMessage.addListener((message) => reply(message.id, message.reply));
    opened.onDisconnect.addListener(() => {
      drop(opened, chrome.runtime.lastError ? chrome.runtime.lastError.message : 'the extension closed the page\'s connection');
    });
    port = opened;
  }
  return port;
}

window.addEventListener('message', (event) => {
  const data = event.data;
  if (event.source !== window || !data || data.kz4 !== 'request') {
    return;
  }
  const { kz4, ...fields } = data;
  try {
    const sentOn = pagePort();
    waiting.set(fields.id, sentOn);
    sentOn.postMessage(fields);
  } catch (error) {
    waiting.set(fields.id, null);
    reply(fields.id, { ok: false, error: String(error && error.message) });
  }
});

window.addEventListener('pagehide', (event) => {
  if (event.isTrusted && port) {
    const closed = port;
    closed.disconnect();
    drop(closed, 'the page was hidden before the control answered; its controls were given back');
  }
});
