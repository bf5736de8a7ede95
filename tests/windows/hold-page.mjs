// Shows the page of a running kovra.exe in Linux Chromium (headless, through the page tests'
// browser set-up) from its start address, the way a browser window would, until it is ended
// (SIGTERM: the window is closed). Prints "shown" once the page has started, holds its event
// stream and has had its first command answered (page, secret and command transport all
// work); on SIGUSR1 it reloads the page and prints "shown" again; on SIGUSR2 it leaves the page
// for five seconds (a reload that hangs, a machine asleep) and then comes back to it, and prints
// "shown" again. The gap is timed here, in a browser already running: started anew, a browser on
// a busy machine would add seconds of its own.
//
//   node tests/windows/hold-page.mjs START_URL
import { launchBrowser } from '../page/harness.mjs';

const browser = await launchBrowser();
const page = await browser.newPage();
const errors = [];
page.on('pageerror', (error) => errors.push(String(error)));

async function shown() {
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-ready') &&
    document.querySelector('#fixList li') !== null, null, { timeout: 30000 });
  if (errors.length) throw new Error('the page threw: ' + errors.join('; '));
  console.log('shown');
}

let queue = Promise.resolve();
function later(step) {
  queue = queue.then(step).catch(async (error) => {
    console.error(String(error));
    await browser.close();
    process.exit(1);
  });
}

later(async () => {
  await page.goto(process.argv[2]);
  await shown();
});
process.on('SIGUSR1', () => later(async () => {
  await page.reload();
  await shown();
}));
process.on('SIGUSR2', () => later(async () => {
  await page.goto('about:blank');
  await new Promise((done) => setTimeout(done, 5000));
  await page.goto(process.argv[2]);
  await shown();
}));
process.on('SIGTERM', () => later(async () => {
  await browser.close();
  process.exit(0);
}));
