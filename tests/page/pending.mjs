// Several views call commands that are built on other branches. Their tests ask the built
// bridge which of those it knows and are skipped, with the missing names as the reason, until
// the commands land.
import { startBridge } from './harness.mjs';

// The names among `names` that the built bridge does not know. Each known command is called
// once, without arguments, on a temporary home whose outside addresses are all closed.
export async function unknownCommands(names) {
  const bridge = await startBridge();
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
