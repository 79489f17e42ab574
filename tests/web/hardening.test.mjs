// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's markup promises beyond the calculation: its content
// security policy takes no string as HTML or as a script's address, in
// Chromium, Firefox ESR and WebKitGTK alike.
//
// OZONE_ENGINES picks the engines (chromium,firefox,webkit by default).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { serveSiteWithRecorder, startEngine } from './engines.mjs';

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
