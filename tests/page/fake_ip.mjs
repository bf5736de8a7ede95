// Fake exit-IP services on 127.0.0.1 for the page tests: the plain-text geolocation service
// ("/geo"), the JSON IP-information service ("/json") and the monitor's plain address ("/ip"),
// all on one port. What they answer can change while a test runs.
import { createServer } from 'node:http';

// `exit`: { ip, location, asn, org, country, delay }; `ip: null` makes every service fail, and
// `delay` (milliseconds) holds every answer back that long.
export async function startFakeIp(exit) {
  const state = { exit: { ...exit }, hits: [] };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    state.hits.push(path);
    const e = state.exit;
    if (e.delay) setTimeout(() => answer(path, e, res), e.delay);
    else answer(path, e, res);
  });
  const answer = (path, e, res) => {
    if (!e.ip) {
      res.writeHead(503).end('unavailable');
      return;
    }
    if (path === '/geo') {
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end([e.ip, e.location, e.asn, e.org].join('\n') + '\n');
    } else if (path === '/json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ ip: e.ip, city: '', region: '', country: e.country, org: e.org }));
    } else if (path === '/ip') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(e.ip + '\n');
    } else {
      res.writeHead(404).end();
    }
  };
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return {
    origin,
    // The bridge's flags that send every exit-IP request here.
    bridgeArgs: () => ['--ip-geo', origin, '--ip-json', origin, '--monitor-ip', origin + '/ip'],
    set(change) { Object.assign(state.exit, change); },
    hits: (path) => state.hits.filter((p) => p === path).length,
    stop: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(done);
    }),
  };
}
