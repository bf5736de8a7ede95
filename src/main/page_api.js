// The page's global object `__KOVRA__`: the command call, the event subscription and the link
// opener. The window injects this file before the page's own script runs; the test bridge
// serves the same file, so the page in a test browser talks to the back end the same way.
//
// Inside the window, a call goes out through the WebKit message handler "kovra" and its answer
// is the reply to that very message, [ok, JSON text], so it can only ever settle the call of
// the document that sent it; events come in as arguments of `__KOVRA_NATIVE__.event` (JSON text
// passed as data). Served over HTTP (the Windows window, the test bridge), calls are
// POST /invoke/<name>, events come from GET /events and links go to POST /open.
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
    fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body })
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
  let stream = null;
  let seen = 0;
  const held = [];

  function afterEvents(count, settle) {
    if (!stream || stream.readyState === EventSource.CLOSED || !(count > seen)) {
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

  function subscribe() {
    if (channel || stream) return;  // the window pushes every event through `event`
    stream = new EventSource('/events');
    stream.addEventListener('message', function (e) {
      const message = decode(e.data);
      if (message && typeof message.event === 'string') deliver(message.event, message.payload);
      saw(e.lastEventId);
    });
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
