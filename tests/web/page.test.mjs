// SPDX-License-Identifier: GPL-3.0-or-later
// The web page in Debian's Chromium: typing on both pages in two locales,
// the error box, the link, offline use and a new release, the narrow layout,
// axe-core's rules, and that nothing typed leaves the page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { openPage, serveSite, sharedBrowserAndSite, site } from './support.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const shared = sharedBrowserAndSite();

/** Replaces a field's text by typing, key by key, as a user does. */
async function typeInto(page, selector, text) {
  await page.click(selector);
  await page.keyboard.press('ControlOrMeta+A');
  if (text === '') await page.keyboard.press('Backspace');
  else await page.keyboard.type(text);
}

async function showPage(page, n) {
  await page.click(`#TabSheet${n}-tab`);
  await page.waitForSelector(`#TabSheet${n}:not([hidden])`);
}

describe('typing on both pages', () => {
  // locale, page, [concentration field, text], [volume field, text], result, hint
  const rows = [
    ['en-US', 1, ['#Edit1', '1000'], ['#Edit2', '0.2'], '40 mcg', 'separator is: .'],
    ['en-US', 1, ['#Edit1', '99999'], ['#Edit2', '99999'], '1999960000.2 mcg', 'separator is: .'],
    ['en-US', 1, ['#Edit1', '2'], ['#Edit2', '.0003'], '0.00012 mcg', 'separator is: .'],
    ['en-US', 2, ['#Edit4', '100'], ['#Edit3', '1'], '13.4 mcg', 'separator is: .'],
    ['de-DE', 1, ['#Edit1', '3'], ['#Edit2', '0,1'], '0,06 mcg', 'separator is: ,'],
    ['de-DE', 2, ['#Edit4', '100'], ['#Edit3', '1,5'], '20,1 mcg', 'separator is: ,'],
  ];
  for (const [locale, n, [cField, cText], [vField, vText], result, hint] of rows) {
    test(`${locale}, page ${n}: ${cText} × ${vText} → ${result}`, async () => {
      const { context, page, problems } = await openPage(shared.browser, shared.server.url, { locale });
      const resultLabel = n === 1 ? '#Label7' : '#Label18';
      const otherLabel = n === 1 ? '#Label18' : '#Label7';
      if (n === 2) await showPage(page, 2);
      await typeInto(page, cField, cText);
      await typeInto(page, vField, vText);
      assert.equal(await page.textContent(resultLabel), result);
      assert.equal(await page.textContent(otherLabel), '0 mcg', 'the other page is untouched');
      assert.equal(await page.textContent(n === 1 ? '#Label10' : '#Label17'), hint);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test('a sixth character is refused, typed or pasted', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url,
      { permissions: ['clipboard-read', 'clipboard-write'] });
    await typeInto(page, '#Edit1', '1234567');
    assert.equal(await page.inputValue('#Edit1'), '12345');
    await page.evaluate(() => navigator.clipboard.writeText('98765432'));
    await page.click('#Edit2');
    await page.keyboard.press('ControlOrMeta+A');
    await page.keyboard.press('ControlOrMeta+V');
    assert.equal(await page.inputValue('#Edit2'), '98765');
    assert.equal(await page.textContent('#Label7'), '243850785 mcg');
    await context.close();
  });

  test('the tabs follow the keyboard: arrows, Home, End, and Tab into the page', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    await page.focus('#TabSheet1-tab');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.getAttribute('#TabSheet2-tab', 'aria-selected'), 'true');
    assert.equal(await page.isVisible('#TabSheet2'), true);
    assert.equal(await page.isVisible('#TabSheet1'), false);
    await page.keyboard.press('Tab');
    // As in the window: the volume first on this page, its text selected.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'Edit3');
    assert.equal(await page.evaluate(() => {
      const field = document.activeElement;
      return field.value.slice(field.selectionStart, field.selectionEnd);
    }), '0');
    await page.focus('#TabSheet2-tab');
    await page.keyboard.press('Home');
    assert.equal(await page.getAttribute('#TabSheet1-tab', 'aria-selected'), 'true');
    await page.keyboard.press('End');
    assert.equal(await page.getAttribute('#TabSheet2-tab', 'aria-selected'), 'true');
    await context.close();
  });
});

describe('the error box', () => {
  const rows = [
    ['a lone minus sign, closed with OK', '#Edit1', '-', "'-' is not a valid floating point value.", 'click'],
    ['a letter after a digit, closed with Escape', '#Edit2', '1x', "'1x' is not a valid floating point value.", 'Escape'],
    ['a number too large, closed with Enter', '#Edit1', '2E308', 'Floating point overflow.', 'Enter'],
  ];
  for (const [name, field, text, message, close] of rows) {
    test(name, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url);
      await typeInto(page, '#Edit1', '5');
      await typeInto(page, '#Edit2', '2');
      assert.equal(await page.textContent('#Label7'), '2 mcg');
      // Every key but the last gives a result; the last opens the box.
      await typeInto(page, field, text.slice(0, -1));
      const before = await page.textContent('#Label7');
      assert.equal(await page.isVisible('#error-box'), false);
      await page.keyboard.type(text.slice(-1));
      const dialog = page.locator('#error-box');
      assert.equal(await dialog.isVisible(), true);
      assert.equal(await dialog.evaluate((d) => d.matches(':modal')), true);
      assert.equal(await page.textContent('#error-title'), 'ozone-dose');
      assert.equal(await page.textContent('#error-message'), message);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'error-ok');
      assert.equal(await page.textContent('#Label7'), before, 'the result keeps its text');
      if (close === 'click') await page.click('#error-ok');
      else await page.keyboard.press(close);
      assert.equal(await dialog.isVisible(), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), field.slice(1));
      assert.equal(await page.inputValue(field), text);
      assert.equal(await page.textContent('#Label7'), before);
      await context.close();
    });
  }

  test('the error comes back on every change until the text is mended', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    await typeInto(page, '#Edit1', 'x');
    assert.equal(await page.textContent('#error-message'), "'x' is not a valid floating point value.");
    await page.keyboard.press('Escape');
    await page.click('#Edit2');
    await page.keyboard.type('1');
    assert.equal(await page.isVisible('#error-box'), true);
    assert.equal(await page.textContent('#error-message'), "'x' is not a valid floating point value.");
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'Edit2');
    await context.close();
  });
});

test('the link opens the information site in a new tab, without a handle on this one', async () => {
  const { context, page } = await openPage(shared.browser, shared.server.url);
  const link = page.locator('a', { hasText: 'www.isco3.org' });
  assert.equal(await link.getAttribute('href'), 'https://www.isco3.org');
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.match(await link.getAttribute('rel'), /\bnoopener\b/);
  await context.route('https://www.isco3.org/**', (route) => route.fulfill({ body: 'site' }));
  const [opened] = await Promise.all([context.waitForEvent('page'), link.click()]);
  await opened.waitForLoadState();
  assert.equal(opened.url(), 'https://www.isco3.org/');
  assert.equal(await opened.evaluate(() => window.opener), null);
  assert.equal(context.pages().length, 2, 'one click, one tab');
  await context.close();
});

describe('offline, and a new release', () => {
  /** Waits until the service worker controls the page and has its cache. */
  const waitForWorker = (page) => page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    }
    return (await caches.keys()).filter((name) => name.startsWith('ozone-dose-'));
  });

  test('after the first visit the page loads and computes with no network', async () => {
    const own = await serveSite();
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    await page.goto(own.url);
    await page.waitForSelector('html[data-ready]');
    assert.equal((await waitForWorker(page)).length, 1);
    await own.close(); // the host is gone, not only the network
    await context.setOffline(true);
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.2');
    assert.equal(await page.textContent('#Label7'), '40 mcg');
    await showPage(page, 2);
    assert.equal(await page.evaluate(() => document.querySelector('#TabSheet2 img').naturalWidth), 240);
    await context.close();
  });

  test('a new release replaces every cached file on the next visit', async () => {
    // The next release: the page's text changed, so the build names it anew.
    const next = await mkdtemp(join(tmpdir(), 'ozone-next-'));
    await cp(site, next, { recursive: true });
    const index = await readFile(join(next, 'index.html'), 'utf8');
    await writeFile(join(next, 'index.html'), index.replace('Calculator of ozone dose', 'Calculator of ozone dose, next'));
    const worker = await readFile(join(next, 'sw.js'), 'utf8');
    const nextWorker = worker.replace(/const release = '([0-9a-f]+)'/, "const release = 'feedfacefeedface'");
    assert.notEqual(nextWorker, worker);
    await writeFile(join(next, 'sw.js'), nextWorker);

    const first = await serveSite(site);
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    await page.goto(first.url);
    const [oldCache] = await waitForWorker(page);
    const port = new URL(first.url).port;
    await first.close();

    // The same address now serves the next release.
    const second = await serveSite(next, Number(port));
    await page.reload();
    await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      await registration.update();
    });
    // Only the new release's cache is left, and its worker is in charge.
    const deadline = Date.now() + 60_000; // a stuck update fails, it does not hang
    for (;;) {
      assert.ok(Date.now() < deadline, 'the new release never replaced the old one');
      const names = await page.evaluate(() => caches.keys());
      if (names.length === 1 && names[0] === 'ozone-dose-feedfacefeedface') break;
      assert.ok(names.includes(oldCache) || names.includes('ozone-dose-feedfacefeedface'), names.join());
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await page.reload();
    assert.equal(await page.textContent('h1'), 'Calculator of ozone dose, next');
    await second.close();
    await context.setOffline(true);
    await page.reload();
    assert.equal(await page.textContent('h1'), 'Calculator of ozone dose, next');
    await context.close();
    await rm(next, { recursive: true, force: true });
  });
});

describe('at 320 CSS pixels', () => {
  for (const n of [1, 2]) {
    test(`page ${n} reflows: no horizontal scrolling, targets of 24 × 24 or more`, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url, { width: 320, height: 640 });
      if (n === 2) await showPage(page, 2);
      const [c, v] = n === 1 ? ['#Edit1', '#Edit2'] : ['#Edit4', '#Edit3'];
      await typeInto(page, c, '99999');
      await typeInto(page, v, '99999');
      const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(await overflow(), 0);
      const small = await page.evaluate(() => [...document.querySelectorAll('a, button, input, [role="tab"]')]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => ({ what: e.id || e.textContent.trim(), box: e.getBoundingClientRect() }))
        .filter(({ box }) => box.width < 24 || box.height < 24)
        .map(({ what, box }) => `${what} ${box.width}×${box.height}`));
      assert.deepEqual(small, []);
      await typeInto(page, c, 'abc');
      assert.equal(await page.isVisible('#error-box'), true);
      assert.equal(await overflow(), 0);
      await context.close();
    });
  }
});

describe('axe-core', () => {
  const rows = [
    ['page 1 at 1280', 1280, 1, false],
    ['page 2 at 1280', 1280, 2, false],
    ['page 1 at 320', 320, 1, false],
    ['page 2 at 320', 320, 2, false],
    ['the error box', 1280, 1, true],
  ];
  for (const [name, width, n, error] of rows) {
    test(`${name}: no violations`, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url, { width });
      if (n === 2) await showPage(page, 2);
      if (error) await typeInto(page, '#Edit1', '-');
      await page.evaluate(axeSource);
      const violations = await page.evaluate(async () => {
        const results = await window.axe.run(document, { resultTypes: ['violations'] });
        return results.violations.map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(violations, []);
      await context.close();
    });
  }
});

describe('safe and private', () => {
  test('nothing typed is stored or sent, and nothing is asked of another host', async () => {
    const own = await serveSite();
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    const requested = [];
    context.on('request', (request) => requested.push(request.url()));
    await page.goto(own.url);
    await page.waitForSelector('html[data-ready]');
    await page.evaluate(() => navigator.serviceWorker.ready);
    const before = own.requests.length;
    await typeInto(page, '#Edit1', '777');
    await typeInto(page, '#Edit2', '3');
    assert.equal(await page.textContent('#Label7'), '466.2 mcg');
    assert.deepEqual(own.requests.slice(before), [], 'typing asks nothing of the host');
    assert.deepEqual(requested.filter((url) => !url.startsWith(own.url)), []);
    const stored = await page.evaluate(async () => ({
      cookie: document.cookie,
      local: localStorage.length,
      session: sessionStorage.length,
      databases: (await indexedDB.databases()).length,
    }));
    assert.deepEqual(stored, { cookie: '', local: 0, session: 0, databases: 0 });
    assert.deepEqual((await context.cookies()).length, 0);
    await context.close();
    await own.close();
  });

  test('the content security policy allows only the site itself and its module', async () => {
    const html = await readFile(join(site, 'index.html'), 'utf8');
    const policy = html.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
    assert.equal(policy, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'; form-action 'none'");
    assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/, 'no inline script');
    assert.doesNotMatch(html, /<style|\sstyle=|\son[a-z]+=/i, 'no inline style or handler');
    // And the browser runs the page under it without a complaint.
    const { context, page, problems } = await openPage(shared.browser, shared.server.url);
    await typeInto(page, '#Edit1', '1');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
