// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's markup promises beyond the calculation: its content
// security policy takes no string as HTML or as a script's address, in
// Chromium, Firefox ESR and WebKitGTK alike; and in Chromium, that the
// core's module is asked for while app.js is still on its way, that the
// installed app keeps its identity when its start address changes, and that
// the hint names no separator before the page's script has chosen one.
//
// OZONE_ENGINES picks the engines of the first part (chromium,firefox,webkit
// by default); the Chromium part runs when chromium is among them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSiteWithRecorder, startEngine } from './engines.mjs';
import { sharedBrowserAndSite } from './support.mjs';

const engineNames = (process.env.OZONE_ENGINES || 'chromium,firefox,webkit').split(',');
const TIMEOUT = 120_000;

for (const engine of engineNames) {
  describe(`${engine}: Trusted Types`, { timeout: 5 * TIMEOUT }, () => {
    let browser;
    let server;
    before(async () => {
      server = await serveSiteWithRecorder();
      browser = await startEngine(engine, 'en-US');
    });
    after(async () => {
      await browser?.close();
      await server?.close();
    });

    // Each sink with a string, as a script injected into the page would
    // give it: every one is refused with a TypeError.
    test('no string is taken as HTML or as a script\'s address', { timeout: TIMEOUT }, async () => {
      const { page } = browser;
      await page.setSize(1280, 900);
      await page.open(server.url);
      assert.deepEqual(await page.problems(), [], 'the page itself runs under its policy');
      const taken = await page.run(() => {
        if (typeof trustedTypes !== 'object') return 'this engine has no Trusted Types';
        const sinks = {
          'innerHTML': () => { document.createElement('div').innerHTML = '<img src=x>'; },
          'insertAdjacentHTML': () => document.createElement('div').insertAdjacentHTML('beforeend', '<b>x</b>'),
          'a script\'s src': () => { document.createElement('script').src = 'data:text/javascript,1'; },
          'a script\'s text': () => { document.createElement('script').textContent = 'alert(1)'; },
          'a worker': () => new Worker('data:text/javascript,1'),
        };
        return Object.entries(sinks).filter(([, sink]) => {
          try {
            sink();
            return true;
          } catch (error) {
            return !(error instanceof TypeError);
          }
        }).map(([name]) => name);
      });
      assert.deepEqual(taken, []);
    });
  });
}

if (engineNames.includes('chromium')) {
  describe('chromium: the markup', () => {
    const shared = sharedBrowserAndSite();

    test('the core\'s module is asked for before app.js has come, and once', async () => {
      const context = await shared.browser.newContext();
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await context.route('**/app.js', async (route) => {
        await held;
        await route.continue();
      });
      const page = await context.newPage();
      const downloadsBefore = shared.server.downloads.length;
      await page.goto(shared.server.url, { waitUntil: 'commit' });
      // The end of the page parsed: whatever the markup asks for is asked for.
      await page.waitForSelector('#error-box', { state: 'attached' });
      release();
      await page.waitForSelector('html[data-ready]');
      const [core, app] = await page.evaluate(() => ['core.js', 'app.js']
        .map((name) => performance.getEntriesByType('resource').find((entry) => entry.name.endsWith(`/${name}`))));
      assert.ok(core.startTime < app.responseEnd, `core.js asked for at ${core.startTime}, app.js there at ${app.responseEnd}`);
      const downloads = shared.server.downloads.slice(downloadsBefore);
      assert.deepEqual(downloads.filter((path) => path === '/core.js'), ['/core.js']);
      await context.close();
    });

    // Chromium knows an installed app by its identity: one that followed the
    // start address would make a new start address a new app.
    test('the installed app keeps its identity when its start address changes', async () => {
      const appIds = [];
      for (const startUrl of [null, './?from=home-screen', './index.html']) {
        const context = await shared.browser.newContext();
        if (startUrl) {
          await context.route('**/manifest.webmanifest', async (route) => {
            const response = await route.fetch();
            const manifest = { ...await response.json(), start_url: startUrl };
            await route.fulfill({ response, body: JSON.stringify(manifest) });
          });
        }
        const page = await context.newPage();
        await page.goto(shared.server.url);
        await page.waitForSelector('html[data-ready]');
        const session = await context.newCDPSession(page);
        const { appId } = await session.send('Page.getAppId');
        assert.ok(appId, `Chromium read the manifest (start_url ${startUrl})`);
        appIds.push(appId);
        await context.close();
      }
      assert.equal(new Set(appIds).size, 1, appIds.join(', '));
    });

    // The separator is the browser's language's, which only the script
    // knows: until it has run, or when it cannot, the hint names none
    // rather than one that may be wrong.
    describe('before the script has chosen a separator, the hint names none', () => {
      const named = /[.,]|comma|period|point/;
      const hints = (page) => page.evaluate(() => [...document.querySelectorAll('.hint, .hint-words')]
        .map((element) => element.textContent));
      // name, locale, how the page is kept from choosing, what to wait for
      const rows = [
        ['while app.js is on its way', 'en-US', 'held', '#error-box'],
        ['while app.js is on its way', 'de-DE', 'held', '#error-box'],
        ['app.js missing', 'en-US', 'missing', 'html[data-failed]'],
        ['JavaScript off', 'en-US', 'off', '#error-box'],
      ];
      for (const [name, locale, how, waitFor] of rows) {
        test(`${name}, ${locale}`, async () => {
          const context = await shared.browser.newContext({ locale, javaScriptEnabled: how !== 'off' });
          let release;
          const held = new Promise((resolve) => { release = resolve; });
          if (how === 'held') {
            await context.route('**/app.js', async (route) => {
              await held;
              await route.continue();
            });
          } else if (how === 'missing') {
            await context.route('**/app.js', (route) => route.fulfill({ status: 404, body: '' }));
          }
          const page = await context.newPage();
          await page.goto(shared.server.url, { waitUntil: 'commit' });
          await page.waitForSelector(waitFor, { state: 'attached' });
          const texts = await hints(page);
          assert.equal(texts.length, 4);
          for (const text of texts) {
            assert.match(text, /^separator is: /);
            assert.doesNotMatch(text.slice('separator is: '.length), named, text);
          }
          release();
          await context.close();
        });
      }
    });
  });
}
