import { startBridge } from './harness.mjs';

// Bridge flags that point every outside address at a local port where nobody listens, so that
// a test's bridge never reaches the internet. A test's own flags, given after these, win (the
// bridge keeps the last value of a flag); its own --monitor-ip replace the closed ones.
export const CLOSED = 'http://127.0.0.1:9';

export function offlineArgs(own = []) {
  const args = [];
  for (const flag of ['--service', '--status-openai', '--status-claude', '--ip-geo', '--ip-json', '--npm']) {
    args.push(flag, CLOSED);
  }
  if (!own.includes('--monitor-ip')) args.push('--monitor-ip', CLOSED);
  return args.concat(own);
}

// The names among `names` that the built bridge does not know yet, so that the tests of a view
// whose commands are still being built elsewhere are skipped until they land. Each known
// command is called once, without arguments, on a temporary home.
export async function unknownCommands(names) {
  const bridge = await startBridge(offlineArgs());
  try {
    const unknown = [];
    for (const name of names) {
      const reply = await fetch(bridge.url + 'invoke/' + name, { method: 'POST' });
      if (reply.status === 400 && (await reply.json()) === 'Command ' + name + ' not found') unknown.push(name);
    }
    return unknown;
  } finally {
    await bridge.stop();
  }
}

// The `skip` option of a test that needs `needed`: false when all are built, else the reason.
export function skipUnless(unknown, needed) {
  const missing = needed.filter((name) => unknown.includes(name));
  return missing.length ? 'needs ' + missing.join(', ') : false;
}
