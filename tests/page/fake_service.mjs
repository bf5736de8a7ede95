// The fake maker's service (tests/fake_service) as a process of its own for the page tests:
// start it, point a bridge at it with `--service`, and read what it received.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { bridgePath, ownChild } from './harness.mjs';

// Beside the bridge: both are built with the tests.
export function fakeServicePath() {
  const candidates = [process.env.KOVRA_FAKE_SERVICE, join(dirname(bridgePath()), 'kovra_fake_service')]
    .filter(Boolean);
  const found = candidates.find((path) => existsSync(path));
  if (!found) throw new Error('kovra_fake_service not built; looked at ' + candidates.join(', '));
  return found;
}

// `accounts`: [{ email, password, balance, keys: [[key, group], ...] }].
export async function startFakeService(accounts = []) {
  const args = [];
  for (const a of accounts) {
    const keys = (a.keys || []).map(([key, group]) => key + '@' + group).join(',');
    args.push('--account', [a.email, a.password, String(a.balance || 0)].join(':') + (keys ? ':' + keys : ''));
  }
  // It runs until its standard input closes.
  const child = spawn(fakeServicePath(), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const origin = await new Promise((resolveOrigin, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolveOrigin(line.replace(/^listening /, '').trim()));
    child.once('exit', (code) => reject(new Error('kovra_fake_service ended with ' + code)));
  });
  const end = ownChild(child, (service) => service.stdin.end());
  const get = async (path) => (await fetch(origin + path)).json();
  return {
    origin,
    // Every request so far: { method, path, body } in arrival order.
    requests: () => get('/__fake/requests'),
    // The e-mail codes it "sent": { account, purpose, challengeId, code }.
    codes: () => get('/__fake/codes'),
    stop: end,
  };
}
