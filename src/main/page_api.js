// The page's global object `__KOVRA__`: the command call, the event subscription and the link
// opener. The window injects this file before the page's own script runs; the test bridge
// serves the same file, so the page in a test browser talks to the back end the same way.
//
// Inside the window, a call goes out through the WebKit message handler "kovra" and its answer
// is the reply to that very message, [ok, JSON text], so it can only ever settle the call of
// the document that sent it; events come in as arguments of `__KOVRA_NATIVE__.event` (JSON text
// passed as data). Served over HTTP (the Windows window, the test bridge), calls are
// POST /invoke/<name>, events come from GET /events and links go to POST /open, each with the
// run's secret in the X-Kovra-Key header. The secret comes once in the start address's fragment
// ("#key=..."), which no browser sends to a server; it is kept in the tab's session storage
// (this origin's, port included) and taken out of the address bar at once. It is never a
// cookie: cookies ignore the port and would go to every other server on 127.0.0.1.
(function () {
  'use strict';
  if (window.__KOVRA__) return;

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function decode(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  // Settles the call `id` once; a second answer for the same id is dropped.
  function answer(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const value = decode(text);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function event(name, text) {
    deliver(name, decode(text));
  }

  function deliver(name, payload) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const handler of Array.from(handlers)) {
      try {
        handler({ event: name, payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.kovra;

  const keyName = 'kovra-page-key';
  function takeKey() {
    const match = /^#key=([0-9a-f]+)$/.exec(location.hash);
    if (match) {
      try { sessionStorage.setItem(keyName, match[1]); } catch (e) { /* kept in memory only */ }
      history.replaceState(history.state, '', location.pathname + location.search);
      return match[1];
    }
    try { return sessionStorage.getItem(keyName) || ''; } catch (e) { return ''; }
  }
  const key = channel ? '' : takeKey();

  function request(path, init) {
    const headers = Object.assign({ 'X-Kovra-Key': key }, init.headers || {});
    return fetch(path, Object.assign({}, init, { headers: headers, credentials: 'omit' }));
  }

  // Over HTTP the page's origin holds the port, and a start may have to take another port than
  // the last one: the page's own choices ("kovra-*" keys of its local storage) are mirrored to
  // the program, and the page asks for the program's copy before its own script reads them.
  // Every change counts up a revision kept with the choices, so that a copy the program has not
  // received yet (a reload right after a change) is told from one that another origin has since
  // made old: the higher revision wins.
  const prefix = 'kovra-';
  const revisionName = 'kovra-choices-rev';
  function choices() {
    const out = {};
    for (let i = 0; i < localStorage.length; i++) {
      const name = localStorage.key(i);
      if (name && name.startsWith(prefix)) out[name] = localStorage.getItem(name);
    }
    return out;
  }
  function revisionOf(kept) {
    const number = Number(kept[revisionName]);
    return Number.isSafeInteger(number) && number > 0 ? number : 0;
  }
  // The program's copy: an object, null when it keeps none, undefined when it could not be had.
  // The choices are the user's, so they come only with the secret, never in a file anyone may
  // fetch. The request waits on purpose: the page's script applies the stored tone and client
  // as it starts, and a page on a new port must start with them, not redraw a moment later.
  // The server answers from memory, on the same machine.
  function keptChoices() {
    if (!key) return undefined;
    try {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/.kovra/choices', false);
      xhr.setRequestHeader('X-Kovra-Key', key);
      xhr.send();
      return xhr.status === 200 ? JSON.parse(xhr.responseText) : undefined;
    } catch (e) {
      return undefined;
    }
  }
  // One hand-over at a time, of the storage as it is when it goes. One that fails is tried
  // again after a pause that doubles up to a minute, and at once when the next change comes;
  // a reload hands over what the program has not kept.
  let sending = false;
  let wanted = false;
  let retry = null;
  let pause = 1000;
  function mirror() {
    wanted = true;
    if (retry !== null) {
      clearTimeout(retry);
      retry = null;
    }
    if (sending) return;
    sending = true;
    Promise.resolve().then(handOver);  // every change of this turn in one hand-over
  }
  function handOver() {
    wanted = false;
    let body;
    try {
      body = JSON.stringify(choices());
    } catch (e) {
      sending = false;
      return;
    }
    request('/.kovra/choices', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body,
    }).then(function (response) {
      if (!response.ok) throw new Error('not kept: ' + response.status);
      pause = 1000;
      sending = false;
      if (wanted) mirror();
    }).catch(function () {
      sending = false;
      retry = setTimeout(function () {
        retry = null;
        mirror();
      }, pause);
      pause = Math.min(pause * 2, 60000);
    });
  }
  function keepChoices() {
    const saved = keptChoices();
    let revision = 0;
    try {
      const own = choices();
      if (saved === undefined) {
        // Not known what the program keeps: the next change hands the page's over.
      } else if (saved && typeof saved === 'object' && revisionOf(saved) >= revisionOf(own)) {
        for (const name of Object.keys(own)) {
          if (!(name in saved)) localStorage.removeItem(name);
        }
        for (const name of Object.keys(saved)) {
          if (typeof saved[name] === 'string') localStorage.setItem(name, saved[name]);
        }
      } else if (Object.keys(own).length) {
        mirror();  // newer than what the program kept, or kept before it kept any: hand over
      }
      revision = revisionOf(choices());
    } catch (e) {
      return;  // no storage: the page works with its defaults
    }
    const storage = window.localStorage;
    const proto = Object.getPrototypeOf(storage);
    const setItem = proto.setItem;
    for (const method of ['setItem', 'removeItem', 'clear']) {
      const original = proto[method];
      Object.defineProperty(proto, method, {
        configurable: true,
        writable: true,
        value: function () {
          const result = original.apply(this, arguments);
          if (this === storage) {
            revision += 1;
            try {
              setItem.call(storage, revisionName, String(revision));
            } catch (e) { /* storage full: the change itself is still handed over */ }
            mirror();
          }
          return result;
        },
      });
    }
  }
  if (!channel) keepChoices();

  function post(message) {
    const id = message.id;
    if (channel) {
      Promise.resolve(channel.postMessage(JSON.stringify(message)))
        .then(function (reply) {
          if (Array.isArray(reply)) answer(id, reply[0] === true, reply[1]);
          else answer(id, false, JSON.stringify('no answer from the window'));
        })
        .catch(function (e) { answer(id, false, JSON.stringify(String(e))); });
      return;
    }
    const path = message.kind === 'open' ? '/open'
      : '/invoke/' + encodeURIComponent(message.name);
    const body = message.kind === 'open' ? JSON.stringify({ url: message.url })
      : ('args' in message ? JSON.stringify(message.args) : '');
    request(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body })
      .then(function (response) {
        return response.text().then(function (text) {
          afterEvents(Number(response.headers.get('X-Kovra-Events')), function () {
            answer(id, response.ok, text);
          });
        });
      })
      .catch(function (e) { answer(id, false, JSON.stringify(String(e))); });
  }

  function call(message) {
    return new Promise(function (resolve, reject) {
      message.id = nextId++;
      pending.set(message.id, { resolve: resolve, reject: reject });
      try {
        post(message);
      } catch (e) {
        answer(message.id, false, JSON.stringify(String(e)));
      }
    });
  }

  // Over HTTP, events and replies come on different connections, so an event can arrive after
  // the reply of a later command: the last check of a stopped monitor, arriving after the stop's
  // reply, would show the monitor running again. The server numbers its events and tells with
  // each reply how many it had sent before; the reply is settled once the page has seen them
  // (at the latest after a moment, should the stream be down).
  let streaming = false;
  let streamOpen = false;
  let seen = 0;
  const held = [];

  function afterEvents(count, settle) {
    if (!streamOpen || !(count > seen)) {
      settle();
      return;
    }
    const entry = { count: count, settle: settle };
    entry.timer = setTimeout(function () { release(entry); }, 2000);
    held.push(entry);
  }

  function release(entry) {
    const at = held.indexOf(entry);
    if (at < 0) return;
    held.splice(at, 1);
    clearTimeout(entry.timer);
    entry.settle();
  }

  function saw(id) {
    const number = Number(id);
    if (number > seen) seen = number;
    for (const entry of held.filter(function (e) { return e.count <= seen; })) release(entry);
  }

  // One server-sent event: its "id:" and "data:" lines.
  function frame(text) {
    let id = null;
    const data = [];
    for (const line of text.split('\n')) {
      if (line.startsWith('id:')) id = line.slice(3).trim();
      else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
    }
    if (!data.length) return;
    const message = decode(data.join('\n'));
    if (message && typeof message.event === 'string') deliver(message.event, message.payload);
    if (id !== null) saw(id);
  }

  // The stream is read with fetch (an EventSource cannot send the secret's header) and opened
  // again a moment after it ends, as an EventSource would.
  function openStream() {
    request('/events', { method: 'GET', cache: 'no-store' })
      .then(function (response) {
        if (!response.ok || !response.body) throw new Error('no event stream');
        streamOpen = true;
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let buffer = '';
        function pump() {
          return reader.read().then(function (chunk) {
            if (chunk.done) return;
            buffer += decoder.decode(chunk.value, { stream: true }).replace(/\r\n?/g, '\n');
            let end;
            while ((end = buffer.indexOf('\n\n')) >= 0) {
              frame(buffer.slice(0, end));
              buffer = buffer.slice(end + 2);
            }
            return pump();
          });
        }
        return pump();
      })
      .catch(function () { /* opened again below */ })
      .then(function () {
        streamOpen = false;
        for (const entry of held.slice()) release(entry);
        setTimeout(openStream, 1000);
      });
  }

  function subscribe() {
    if (channel || streaming) return;  // the window pushes every event through `event`
    streaming = true;
    openStream();
  }

  Object.defineProperty(window, '__KOVRA_NATIVE__', {
    value: Object.freeze({ event: event }),
  });

  Object.defineProperty(window, '__KOVRA__', {
    value: Object.freeze({
      // Calls a command with one argument object (leave it out for none). The promise
      // resolves with the decoded reply or rejects with the error value (the error text).
      invoke: function (name, args) {
        const message = { kind: 'invoke', name: String(name) };
        if (args !== undefined) message.args = args;
        return call(message);
      },
      // Calls `handler({event, payload})` for every event `name`; answers a function that
      // ends the subscription.
      listen: function (name, handler) {
        name = String(name);
        let handlers = listeners.get(name);
        if (!handlers) {
          handlers = new Set();
          listeners.set(name, handlers);
          subscribe();
        }
        handlers.add(handler);
        return function () { handlers.delete(handler); };
      },
      // Opens an http, https, mailto or tel address in the system's default program.
      openUrl: function (url) {
        return call({ kind: 'open', url: String(url) });
      },
    }),
  });
})();
