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
