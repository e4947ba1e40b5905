// One connection to the native host keeps every page's controls alive between calls. Each
// request gets the origin of the page that sent it, as the browser reports it, and an id of the
// connection's own; replies that the host sent in chunks are joined before they are handed back.
'use strict';
const HOST = 'pl.zolm.korvandel';
let port = null;
let nextId = 1;
const pending = new Map();
const chunks = new Map();

function answer(id, reply) {
  const respond = pending.get(id);
  if (respond) {
    pending.delete(id);
    respond(reply);
  }
}

function connect() {
  port = chrome.runtime.connectNative(HOST);
  port.onMessage.addListener((message) => {
    if (typeof message.chunk === 'number') {
      const parts = chunks.get(message.id) || [];
      parts[message.chunk] = message.data;
      chunks.set(message.id, parts);
      if (parts.filter((p) => p !== undefined).length === message.chunks) {
        chunks.delete(message.id);
        answer(message.id, JSON.parse(parts.join('')));
      }
      return;
    }
    answer(message.id, message);
  });
  port.onDisconnect.addListener(() => {
    const why = chrome.runtime.lastError ? chrome.runtime.lastError.message : 'the signing host ended';
    port = null;
    for (const id of [...pending.keys()]) {
      answer(id, { ok: false, error: why });
    }
  });
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== chrome.runtime.id || !sender.url) {
    return false;
  }
  if (!port) {
    connect();
  }
  const id = nextId++;
  pending.set(id, sendResponse);
  port.postMessage(Object.assign({}, message, { id, origin: new URL(sender.url).origin }));
  return true;
});
