// Loads the page of a running kovra.exe in Linux Chromium (headless, through the page tests'
// browser set-up) from its start address, and waits until the page has started and its first
// command has been answered: page, secret and command transport all work.
//
//   node tests/windows/load-page.mjs START_URL
import { launchBrowser } from '../page/harness.mjs';

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(process.argv[2]);
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready') &&
    document.querySelector('#fixList li') !== null, null, { timeout: 30000 });
  if (errors.length) throw new Error('the page threw: ' + errors.join('; '));
  console.log('page loaded at ' + new URL(page.url()).pathname);
} finally {
  await browser.close();
}
