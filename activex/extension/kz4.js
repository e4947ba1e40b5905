// The page's side: window.KZ4.create(name) makes a signing control in the native host and
// answers an object whose methods are the control's members. Each method answers a promise: the
// value of the member's last out parameter when it has one, else its result code (0 success,
// 1 failure; GetErrorCode tells why). Requests travel by window messages to the extension's
// relay, which adds nothing the page could forge: the page's origin comes from the browser.
(() => {
  'use strict';
  if (window.KZ4) {
    return;
  }
  const pending = new Map();
  let nextId = 1;

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.kz4 !== 'reply' || !pending.has(data.id)) {
      return;
    }
    const { resolve, reject } = pending.get(data.id);
    pending.delete(data.id);
    const reply = data.reply || { ok: false, error: 'no reply' };
    if (reply.ok) {
      resolve(reply);
    } else {
      reject(new Error(reply.error));
    }
  });

  function request(fields) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      window.postMessage(Object.assign({ kz4: 'request', id }, fields), window.location.origin);
    });
  }

  function makeControl(created) {
    const handle = created.handle;
    const control = {
      classId: created.classId,
      members: created.members,
      // Asks the user to pick a file; its address may then be handed to the control's members.
      pickFile: () => request({ op: 'pickFile', handle }).then((reply) => reply.address),
      release: () => request({ op: 'release', handle }).then(() => undefined),
    };
    for (const member of created.members) {
      const hasOut = member.parameters.some((p) => p.out);
      control[member.name] = (...args) =>
        request({ op: 'call', handle, method: member.name, args: args.map((a) => (a === undefined ? null : a)) })
          .then((reply) => (hasOut ? reply.value : reply.result));
    }
    return control;
  }

  const create = (name) => {
    const isClassId = /^\{[0-9A-Fa-f-]{36}\}$/.test(name);
    return request(isClassId ? { op: 'create', classId: name } : { op: 'create', progId: name }).then(makeControl);
  };
  Object.defineProperty(window, 'KZ4', { value: Object.freeze({ create }), writable: false, configurable: false });
})();
