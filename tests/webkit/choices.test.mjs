// The page's kept choices in WebKitGTK: the page asks the program for them with the secret as
// it loads (a request the page waits for), and starts in them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserPerFile, withPage } from './session.mjs';

const env = browserPerFile();

test('a page whose storage is older than the kept choices starts in the kept ones', async () => {
  await withPage(env(), async (page, bridge) => {
    // Another origin's later choices, kept by the program.
    const kept = { 'kovra-tone': 'light', 'kovra-client': 'claude', 'kovra-choices-rev': '9' };
    const handed = await fetch(new URL('.kovra/choices', bridge.url), {
      method: 'POST', headers: bridge.auth, body: JSON.stringify(kept),
    });
    assert.equal(handed.status, 200);
    assert.equal((await fetch(new URL('.kovra/choices', bridge.url))).status, 403);
    await page.browser.navigate(bridge.url);
    await page.waitFor(() => document.documentElement.hasAttribute('data-ready') &&
      document.querySelector('#fixList li') !== null, [], { message: 'the page to start again' });
    // The page's storage took the kept copy (and counts on from its revision).
    const [tone, mode, revision] = await page.run(() => [document.documentElement.dataset.tone,
      document.documentElement.dataset.mode, Number(localStorage.getItem('kovra-choices-rev'))]);
    assert.deepEqual([tone, mode], ['light', 'claude']);
    assert.ok(revision >= 9, `revision ${revision}`);
    await page.assertPainted('.view[data-view="home"] h1');
  }, { storage: { 'kovra-tone': 'dark' } });
});
