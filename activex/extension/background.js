// One connection to the native host keeps the controls of every open page alive between calls.
// Each page (each document of a frame, for as long as it is shown) reaches this background
// through a port of its own; each request gets the origin of the page that sent it, as the
// browser reports it (sender.origin), the number of the page's port and an id of the connection's own. When the
// port closes (the page was left, reloaded, closed, or put in the back-forward cache) the host
// is told to give back that page's controls. Replies that the host sent in chunks are joined
// before they are handed back.
'use strict';
const HOST = 'pl.zolm.korvandel';
const PAGE_PORT = 'kz4-page';
// What a page may ask for; giving back a page's controls is this background's alone.
const PAGE_OPERATIONS = new Set(['create', 'call', 'pickFile', 'release']);
let port = null;
let nextId = 1;
let nextPage = 1;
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
    chunks.clear();
    for (const id of [...pending.keys()]) {
      answer(id, { ok: false, error: why });
    }
  });
}

function toHost(message, respond) {
  if (!port) {
    connect();
  }
  const id = nextId++;
  if (respond) {
    pending.set(id, respond);
  }
  port.postMessage(Object.assign({}, message, { id }));
}

chrome.runtime.onConnect.addListener((pagePort) => {
  const sender = pagePort.sender;
  // The page is named by the origin the browser gives its document, never by its address: a
  // sandboxed frame of a listed site keeps that site's address but has an opaque origin ("null"),
  // and a page whose origin is opaque is given no controls.
  const origin = sender ? sender.origin : undefined;
  if (pagePort.name !== PAGE_PORT || !sender || sender.id !== chrome.runtime.id || typeof origin !== 'string' ||
      origin === 'null') {
    pagePort.disconnect();
    return;
  }
  const page = nextPage++;
  let shown = true;
  pagePort.onMessage.addListener((message) => {
    const reply = (answered) => {
      if (shown) {
        pagePort.postMessage({ id: message.id, reply: answered });
      }
    };
    if (!message || !PAGE_OPERATIONS.has(message.op)) {
      reply({ ok: false, error: 'unknown operation' });
      return;
    }
    const { id, ...fields } = message;
    toHost(Object.assign(fields, { origin, page }), reply);
  });
  pagePort.onDisconnect.addListener(() => {
    shown = false;
    // Without a host connection the page's controls are gone already.
    if (port) {
      toHost({ op: 'pageGone', page }, null);
    }
  });
});
