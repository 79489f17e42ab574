// SPDX-License-Identifier: GPL-3.0-or-later
// The web page in Debian's Chromium: typing on both pages in two locales,
// the error box, the link, offline use and a new release, the narrow layout,
// axe-core's rules, and that nothing typed leaves the page.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { laterVersion, listedFiles, listedVersion, openPage, relist, serveSite, sharedBrowserAndSite, site } from './support.mjs';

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

/** Waits until the service worker controls the page; returns the names of the caches. */
function waitForWorker(page) {
  return page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
    }
    return caches.keys();
  });
}

/**
 * A first visit in a context of its own: the page ready and the service
 * worker in control. Returns { context, page, caches }, the cache names then.
 */
async function firstVisit(url) {
  const context = await shared.browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  return { context, page, caches: await waitForWorker(page) };
}

/**
 * The next release in a folder of its own: the page's heading changed, and
 * the worker's list, release and a later version made anew, as the build
 * would. Returns
 * { next, release }.
 */
async function nextRelease() {
  const next = await mkdtemp(join(tmpdir(), 'ozone-next-'));
  await cp(site, next, { recursive: true });
  const index = await readFile(join(next, 'index.html'), 'utf8');
  await writeFile(join(next, 'index.html'), index.replace('Calculator of ozone dose', 'Calculator of ozone dose, next'));
  const release = await relist(next, { version: laterVersion(await listedVersion()) });
  assert.notEqual(await readFile(join(next, 'sw.js'), 'utf8'), await readFile(join(site, 'sw.js'), 'utf8'));
  return { next, release };
}

/** Opens the page without waiting for the core; `prepare` sets routes and scripts first. */
async function openBare(prepare, options = {}) {
  const context = await shared.browser.newContext({ locale: 'en-US', ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await prepare?.(context, page);
  await page.goto(shared.server.url);
  return { context, page, problems };
}

/**
 * An init script: the core's exports behind a proxy that traps once
 * window.trapNext is set, and window.instances counting the instances.
 */
function trapOnDemand() {
  window.instances = 0;
  const wrap = (instance) => {
    window.instances += 1;
    const exports = { ...instance.exports };
    exports.ozone_calculate = (...args) => {
      if (!window.trapNext) return instance.exports.ozone_calculate(...args);
      window.trapNext = false;
      throw new WebAssembly.RuntimeError('unreachable');
    };
    return { exports };
  };
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (...args) => {
    const made = await instantiate.apply(WebAssembly, args);
    return made instanceof WebAssembly.Instance ? wrap(made) : { ...made, instance: wrap(made.instance) };
  };
}

/** Waits, polling (the page's policy forbids waitForFunction's strings), until the core has had `count` instances. */
async function instancesMade(page, count) {
  for (const deadline = Date.now() + 30_000; await page.evaluate(() => window.instances) !== count;) {
    assert.ok(Date.now() < deadline, 'no fresh instance');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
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

  test('a sixth character typed is refused', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    await typeInto(page, '#Edit1', '1234567');
    assert.equal(await page.inputValue('#Edit1'), '12345');
    await typeInto(page, '#Edit2', '2');
    assert.equal(await page.textContent('#Label7'), '4938 mcg');
    await context.close();
  });

  // Text that comes in whole without a paste event, through Chromium's own
  // input paths: dictation or a keyboard's clipboard chip (one insertText),
  // and an IME composing and then committing. Either goes in whole or not at
  // all, never cut at five characters.
  const commits = [
    ['one insertText', (page, text) => page.keyboard.insertText(text)],
    ['an IME\'s composition, committed', async (page, text) => {
      const session = await page.context().newCDPSession(page);
      for (let n = 1; n <= text.length; n++) {
        await session.send('Input.imeSetComposition', { text: text.slice(0, n), selectionStart: n, selectionEnd: n });
      }
      await session.send('Input.insertText', { text });
      await session.detach();
    }],
  ];
  // text committed over "7" in the volume, the volume after, the note
  const committed = [
    ['12.345', '7', 'Not pasted into Volume of saline: the text would make more than 5 characters.'],
    ['0.2', '0.2', ''],
  ];
  for (const [way, commit] of commits) {
    test(`${way}: in whole or not at all`, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url);
      for (const [text, after, note] of committed) {
        await typeInto(page, '#Edit1', '1000');
        await typeInto(page, '#Edit2', '7');
        const resultBefore = await page.textContent('#Label7');
        await page.keyboard.press('ControlOrMeta+A');
        await commit(page, text);
        assert.equal(await page.inputValue('#Edit2'), after, text);
        assert.equal(await page.textContent('#Note1'), note, text);
        if (after === text) assert.notEqual(await page.textContent('#Label7'), resultBefore, text);
        else assert.equal(await page.textContent('#Label7'), resultBefore, text);
      }
      await context.close();
    });
  }

  // A paste that would pass five characters, or that holds a control
  // character, leaves the field as it was and says why, tied to the field.
  const pastes = [
    // field, text before, selected [start, end], pasted, field after, note
    ['#Edit2', '7', [0, 1], '98765432', '7', /Volume of saline: the text would make more than 5 characters/],
    ['#Edit2', '7', [0, 1], ' 0.025', '7', /more than 5 characters/],
    ['#Edit1', '123', [3, 3], '456', '123', /Concentration o3: the text would make more than 5 characters/],
    ['#Edit1', '123', [1, 2], '45', '1453', null],
    ['#Edit4', '1', [0, 1], '0.025', '0.025', null],
    ['#Edit3', '2', [0, 1], '1\x1f5', '2', /Volume of saline: the text holds a control character/],
    ['#Edit1', '2', [1, 1], '\t', '2', /control character/],
  ];
  for (const [field, before, [start, end], pasted, after, note] of pastes) {
    test(`pasting ${JSON.stringify(pasted)} over ${JSON.stringify(before)} in ${field}`, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url,
        { permissions: ['clipboard-read', 'clipboard-write'] });
      if (field === '#Edit3' || field === '#Edit4') await showPage(page, 2);
      await typeInto(page, field, before);
      await page.evaluate((text) => navigator.clipboard.writeText(text), pasted);
      await page.evaluate(([selector, from, to]) => document.querySelector(selector).setSelectionRange(from, to), [field, start, end]);
      await page.keyboard.press('ControlOrMeta+V');
      assert.equal(await page.inputValue(field), after);
      const noteText = await page.evaluate((selector) => {
        const ids = document.querySelector(selector).getAttribute('aria-describedby').split(' ');
        return ids.map((id) => document.getElementById(id)).filter((e) => e.classList.contains('note'))
          .map((e) => e.textContent).join('');
      }, field);
      if (note) assert.match(noteText, note);
      else assert.equal(noteText, '');
      assert.equal(await page.isVisible('#error-box'), false);
      await context.close();
    });
  }

  test('a drop that would pass five characters is refused whole, a move within the field is not', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    await typeInto(page, '#Edit1', '12');
    const drop = (text) => page.$eval('#Edit1', (field, dropped) => {
      const data = new DataTransfer();
      data.setData('text/plain', dropped);
      return !field.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, text);
    assert.equal(await drop('3456'), true, 'refused');
    assert.match(await page.textContent('#Note1'), /Concentration o3: the text would make more than 5 characters/);
    assert.equal(await drop('345'), false, 'five characters in all go in');
    await page.$eval('#Edit1', (field) => field.dispatchEvent(new DragEvent('dragstart', { bubbles: true })));
    assert.equal(await drop('3456'), false, 'moved within the field: its length stays');
    await context.close();
  });

  test('each field\'s description says the separator in words', async () => {
    for (const [locale, words] of [['en-US', 'separator is: period'], ['de-DE', 'separator is: comma']]) {
      const { context, page } = await openPage(shared.browser, shared.server.url, { locale });
      const descriptions = await page.evaluate(() => ['Edit1', 'Edit2', 'Edit3', 'Edit4'].map((id) => document.getElementById(id)
        .getAttribute('aria-describedby').split(' ').map((ref) => document.getElementById(ref).textContent).join(' ')));
      for (const description of descriptions) assert.match(description, new RegExp(`${words}$|${words} `), description);
      await context.close();
    }
  });

  test('the selected tab stands out by shape, also in forced colours', async () => {
    for (const forcedColors of ['none', 'active']) {
      const context = await shared.browser.newContext({ forcedColors });
      const page = await context.newPage();
      await page.goto(shared.server.url);
      await page.waitForSelector('html[data-ready]');
      const look = await page.evaluate(() => ['TabSheet1-tab', 'TabSheet2-tab'].map((id) => {
        const style = getComputedStyle(document.getElementById(id));
        return { width: style.borderTopWidth, color: style.borderTopColor };
      }));
      assert.equal(look[0].width, '4px', forcedColors);
      assert.equal(look[1].width, '1px', forcedColors);
      assert.notEqual(look[0].color, look[1].color, forcedColors);
      await context.close();
    }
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
    // Modified arrows are the browser's (Alt+arrows: back and forward).
    await page.evaluate(() => {
      window.prevented = [];
      window.addEventListener('keydown', (event) => window.prevented.push(event.defaultPrevented));
    });
    for (const key of ['Alt+ArrowLeft', 'Control+ArrowLeft', 'Shift+ArrowLeft', 'Meta+ArrowLeft']) await page.keyboard.press(key);
    assert.equal(await page.getAttribute('#TabSheet2-tab', 'aria-selected'), 'true');
    assert.deepEqual((await page.evaluate(() => window.prevented)).filter(Boolean), []);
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

describe('a result that does not follow the fields', () => {
  const NOT_CURRENT = 'Not current: the last change could not be calculated.';

  /** Each result: its text, whether it is struck through, and the words that describe it. */
  const marks = (page) => page.evaluate(() => ['Label7', 'Label18'].map((id) => {
    const result = document.getElementById(id);
    const described = (result.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean);
    return {
      text: result.textContent,
      struck: getComputedStyle(result).textDecorationLine.includes('line-through'),
      description: described.map((ref) => document.getElementById(ref)?.textContent ?? 'no element').join(' '),
    };
  }));
  const shown = (text, current = true) => ({ text, struck: !current, description: current ? '' : NOT_CURRENT });

  test('Chromium\'s accessibility tree gives the result its own text and describes it as not current, until the next result', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    const session = await context.newCDPSession(page);
    await session.send('Accessibility.enable');
    const node = async () => {
      const { root } = await session.send('DOM.getDocument', { depth: 0 });
      const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#Label7' });
      const { nodes } = await session.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
      const [own] = nodes;
      // The paragraph's text is its static text child's name.
      const { nodes: children } = await session.send('Accessibility.getChildAXNodes', { id: own.nodeId });
      return { text: children.map((child) => child.name?.value ?? '').join(''), description: own.description?.value ?? '' };
    };
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.2');
    assert.deepEqual(await node(), { text: '40 mcg', description: '' });
    await typeInto(page, '#Edit2', ',');
    await page.keyboard.press('Escape');
    assert.deepEqual(await node(), { text: '40 mcg', description: NOT_CURRENT });
    await typeInto(page, '#Edit2', '0.5');
    assert.deepEqual(await node(), { text: '100 mcg', description: '' });
    await context.close();
  });

  test('a new language whose separator the fields\' texts do not use: both results kept and marked until it is back', async () => {
    const { context, page } = await openBare((c) => c.addInitScript(() => {
      let language = 'en-US';
      Object.defineProperty(Navigator.prototype, 'language', { get: () => language });
      window.setLanguage = (tag) => { language = tag; window.dispatchEvent(new Event('languagechange')); };
    }));
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.5');
    await showPage(page, 2);
    await typeInto(page, '#Edit4', '100');
    await typeInto(page, '#Edit3', '1.5');
    assert.deepEqual(await marks(page), [shown('100 mcg'), shown('20.1 mcg')]);
    await page.evaluate(() => window.setLanguage('de-DE'));
    assert.equal(await page.isVisible('#error-box'), true);
    await page.keyboard.press('Escape');
    assert.deepEqual(await marks(page), [shown('100 mcg', false), shown('20.1 mcg', false)]);
    await page.evaluate(() => window.setLanguage('en-US'));
    assert.deepEqual(await marks(page), [shown('100 mcg'), shown('20.1 mcg')]);
    await context.close();
  });

  test('a fault while a result is not current: every result emptied, none left marked, also once calculated again', async () => {
    const { context, page, problems } = await openBare((c) => c.addInitScript(trapOnDemand));
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '5');
    await typeInto(page, '#Edit2', '2');
    await typeInto(page, '#Edit2', 'x');
    await page.keyboard.press('Escape');
    assert.deepEqual(await marks(page), [shown('2 mcg', false), shown('0 mcg')]);
    await page.evaluate(() => { window.trapNext = true; });
    await typeInto(page, '#Edit1', '7');
    assert.deepEqual(await marks(page), [shown(''), shown('')]);
    await instancesMade(page, 2);
    // Calculated again: the first page's volume still fails, and shows nothing to mark.
    await typeInto(page, '#Edit1', '8');
    assert.equal(await page.isVisible('#error-box'), true);
    await page.keyboard.press('Escape');
    assert.deepEqual(await marks(page), [shown(''), shown('0 mcg')]);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.stale')].map((e) => e.hidden)), [true, true]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the Copy button', () => {
  test('named for what it copies, its visible word first, and next to the keyboard after each page\'s fields', async () => {
    const { context, page } = await openPage(shared.browser, shared.server.url);
    for (const [n, last] of [[1, '#Edit2'], [2, '#Edit4']]) {
      await showPage(page, n);
      const button = page.getByRole('button', { name: 'Copy the dose', exact: true });
      assert.equal(await button.count(), 1, `page ${n}`);
      assert.equal(await button.textContent(), 'Copy');
      await page.focus(last);
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), `Copy${n}`);
    }
    await context.close();
  });

  // What keeps a press from copying, and the note that says so; the
  // clipboard keeps what it held, where the page can read it back.
  const readBack = ['clipboard-read', 'clipboard-write'];
  const rows = [
    ['no dose yet, the core still loading', async (context) => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await context.route('**/dose.wasm', async (route) => {
        await held;
        await route.continue();
      });
      return { ready: 'html[data-started]', release };
    }, 'Not copied: there is no dose yet.'],
    // Writing allowed for the test's own "before", and then taken back.
    ['the browser refuses the page the clipboard', async (context) => ({
      ready: 'html[data-ready]',
      refuse: async () => {
        await context.clearPermissions();
        await context.grantPermissions(['clipboard-read']);
      },
    }), 'Not copied: the browser did not let the page write to the clipboard.'],
  ];
  for (const [name, prepare, note] of rows) {
    test(`${name}: ${JSON.stringify(note)}, the clipboard as it was`, async () => {
      const context = await shared.browser.newContext({ permissions: readBack });
      const { ready, release, refuse } = await prepare(context);
      const page = await context.newPage();
      await page.goto(shared.server.url);
      await page.waitForSelector(ready);
      await page.evaluate(() => navigator.clipboard.writeText('before'));
      await refuse?.();
      await page.click('#Copy1');
      await page.waitForSelector('#Copied1:not(:empty)');
      assert.equal(await page.textContent('#Copied1'), note);
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'before');
      if (release) {
        // Once there is a dose, the same button copies it.
        release();
        await page.waitForSelector('html[data-ready]');
        await page.click('#Copy1');
        await page.waitForSelector('#Copied1:not(:empty)');
        assert.equal(await page.textContent('#Copied1'), 'Copied: 0 mcg');
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '0 mcg');
      }
      await context.close();
    });
  }

  test('a page without the clipboard (not a secure context) says it did not copy', async () => {
    const { context, page } = await openBare((c) => c.addInitScript(() => { delete Navigator.prototype.clipboard; }));
    await page.waitForSelector('html[data-ready]');
    await page.click('#Copy1');
    assert.equal(await page.textContent('#Copied1'), 'Not copied: the browser did not let the page write to the clipboard.');
    await context.close();
  });

  test('the core cannot be used: the buttons take no press, as the fields take no input', async () => {
    const { context, page } = await openBare((c) => c.route('**/dose.wasm', (route) => route.fulfill({ status: 404, body: 'gone' })));
    await page.waitForSelector('html[data-failed]');
    assert.deepEqual(await page.evaluate(() => ['Copy1', 'Copy2'].map((id) => document.getElementById(id).disabled)), [true, true]);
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
  test('after the first visit the page loads and computes with no network', async () => {
    const own = await serveSite();
    const { context, page, caches } = await firstVisit(own.url);
    assert.equal(caches.length, 1);
    await own.close(); // the host is gone, not only the network
    await context.setOffline(true);
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.2');
    assert.equal(await page.textContent('#Label7'), '40 mcg');
    await showPage(page, 2);
    // The diagram loads lazily, once its page is shown: its width once it has loaded or failed.
    assert.equal(await page.locator('#TabSheet2 img').evaluate((image) => (image.complete ? image.naturalWidth
      : new Promise((resolve) => {
        image.addEventListener('load', () => resolve(image.naturalWidth), { once: true });
        image.addEventListener('error', () => resolve(0), { once: true });
      }))), 240);
    await context.close();
  });

  test('a new release: announced when the page is shown again, and in use once Reload is pressed', async () => {
    const { next, release } = await nextRelease();
    const first = await serveSite(site);
    let second = null;
    const { context, page, caches: [oldCache] } = await firstVisit(first.url);
    try {
      const port = new URL(first.url).port;
      await first.close();
      await typeInto(page, '#Edit1', '7');

      // The same address now serves the next release, and the page is shown again.
      second = await serveSite(next, Number(port));
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      await page.waitForSelector('#release:not(:empty)', { timeout: 30_000 });
      // What was typed goes with the reload: the line says so.
      assert.equal(await page.textContent('#release'), 'A new release is ready. Reloading clears what you typed. Reload');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'Edit1', 'the focus stays in the field');
      assert.equal(await page.inputValue('#Edit1'), '7', 'nothing reloaded by itself');
      assert.equal(await page.textContent('h1'), 'Calculator of ozone dose');
      // It waits for the button, however long: the old release stays in use.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.deepEqual(await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        return [registration.waiting?.state, registration.active === navigator.serviceWorker.controller, await caches.keys()];
      }), ['installed', true, [oldCache, `ozone-dose ${second.url} ${release}`]]);
      await Promise.all([page.waitForEvent('load'), page.click('#release button')]);
      await page.waitForSelector('html[data-ready]');
      assert.equal(await page.textContent('h1'), 'Calculator of ozone dose, next');
      assert.equal(await page.textContent('#release'), '');
      // Only the new release's cache is left, and its worker is in charge.
      const deadline = Date.now() + 60_000; // a stuck update fails, it does not hang
      for (;;) {
        assert.ok(Date.now() < deadline, 'the new release never replaced the old one');
        const names = await page.evaluate(() => caches.keys());
        if (names.length === 1 && names[0] === `ozone-dose ${second.url} ${release}`) break;
        assert.ok(names.includes(oldCache) || names.includes(`ozone-dose ${second.url} ${release}`), names.join());
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await second.close();
      second = null;
      await context.setOffline(true);
      await page.reload();
      assert.equal(await page.textContent('h1'), 'Calculator of ozone dose, next');
    } finally {
      await context.close();
      await first.close();
      await second?.close();
      await rm(next, { recursive: true, force: true });
    }
  });
});

describe('the offline copy on real hosts', () => {
  test('the first visit downloads each file once', async () => {
    const own = await serveSite();
    const { context } = await firstVisit(own.url);
    const twice = own.downloads.filter((path, i) => own.downloads.indexOf(path) !== i);
    assert.deepEqual(twice, []);
    // And everything the site has was fetched: the worker holds it all.
    const files = (await readdir(site)).filter((name) => name !== 'index.html').map((name) => `/${name}`);
    assert.deepEqual([...new Set(own.requests)].sort(), ['/', ...files].sort());
    await context.close();
    await own.close();
  });

  test('a host that redirects index.html to its folder: offline, both addresses load', async () => {
    const own = await serveSite(site, 0, { redirectIndex: true });
    const { context, page } = await firstVisit(`${own.url}index.html`);
    await own.close();
    await context.setOffline(true);
    for (const address of [own.url, `${own.url}index.html`, `${own.url}?from=home-screen`]) {
      await page.goto(address);
      await page.waitForSelector('html[data-ready]');
      await typeInto(page, '#Edit1', '1000');
      await typeInto(page, '#Edit2', '0.2');
      assert.equal(await page.textContent('#Label7'), '40 mcg', address);
    }
    await context.close();
  });

  test('two copies in two folders of one origin: a release of one leaves the other offline', async () => {
    const { next, release } = await nextRelease();
    const first = await serveSite(site, 0, { folders: { '/a/': site, '/b/': site } });
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    for (const folder of ['a', 'b']) {
      await page.goto(`${first.url}${folder}/`);
      await page.waitForSelector('html[data-ready]');
      await waitForWorker(page);
    }
    assert.equal((await page.evaluate(() => caches.keys())).length, 2, 'a cache for each copy');
    const port = Number(new URL(first.url).port);
    await first.close();
    // The same host now serves a new release in /b/ only.
    const second = await serveSite(site, port, { folders: { '/a/': site, '/b/': next } });
    await page.goto(`${second.url}b/`);
    await page.evaluate(async () => (await navigator.serviceWorker.ready).update());
    await page.waitForSelector('#release:not(:empty)');
    await Promise.all([page.waitForEvent('load'), page.click('#release button')]);
    const deadline = Date.now() + 60_000;
    for (;;) {
      assert.ok(Date.now() < deadline, 'the new release of /b/ never took over');
      const names = await page.evaluate(() => caches.keys());
      if (names.some((name) => name.endsWith(release)) && names.length === 2) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await second.close();
    await context.setOffline(true);
    for (const [folder, title] of [['a', 'Calculator of ozone dose'], ['b', 'Calculator of ozone dose, next']]) {
      await page.goto(`${second.url}${folder}/`);
      await page.waitForSelector('html[data-ready]');
      assert.equal(await page.textContent('h1'), title);
      await typeInto(page, '#Edit1', '3');
      await typeInto(page, '#Edit2', '5');
      assert.equal(await page.textContent('#Label7'), '3 mcg');
    }
    await context.close();
    await rm(next, { recursive: true, force: true });
  });

  test('a cache cleared while the worker runs on is filled again on the next visit, checked', async () => {
    const own = await serveSite();
    const { context, page, caches: [name] } = await firstVisit(own.url);
    const listed = await listedFiles();
    // Someone clears the site's storage while the worker runs on.
    await page.evaluate((cache) => caches.delete(cache), name);
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    // Every file is back, the bytes the release lists.
    const sums = async () => page.evaluate(async ([cacheName, files]) => {
      const found = {};
      for (const file of files) {
        // Looked up by name, so that the page makes no cache of its own.
        const held = await caches.match(new URL(file === 'index.html' ? './' : file, location.href), { cacheName });
        const sum = held && [...new Uint8Array(await crypto.subtle.digest('SHA-256', await held.arrayBuffer()))]
          .map((byte) => byte.toString(16).padStart(2, '0')).join('');
        found[file] = sum ?? null;
      }
      return found;
    }, [name, Object.keys(listed)]);
    for (const deadline = Date.now() + 30_000; JSON.stringify(await sums()) !== JSON.stringify(listed);) {
      assert.ok(Date.now() < deadline, `the cache holds ${JSON.stringify(await sums())}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.deepEqual(await page.evaluate(() => caches.keys()), [name]);
    await own.close();
    await context.setOffline(true);
    await page.reload();
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.2');
    assert.equal(await page.textContent('#Label7'), '40 mcg');
    await context.close();
  });
});

describe('no number until the core has calculated it', () => {
  const state = (page) => page.evaluate(() => ({
    results: [document.getElementById('Label7').textContent, document.getElementById('Label18').textContent],
    status: document.getElementById('core-status').textContent,
    disabled: ['Edit1', 'Edit2', 'Edit3', 'Edit4'].map((id) => document.getElementById(id).disabled),
  }));

  const policy = "default-src 'self'; script-src 'self'; object-src 'none'";
  // name, how the core is kept from the page, the reason the page gives
  const rows = [
    ['dose.wasm missing', (context) => context.route('**/dose.wasm', (route) => route.fulfill({ status: 404, body: 'gone' })),
      /cannot calculate the dose: the calculation could not be downloaded \(HTTP 404\)/],
    ['dose.wasm not WebAssembly', (context) => context.route('**/dose.wasm', (route) => route.fulfill({ status: 200, contentType: 'application/wasm', body: '<!DOCTYPE html>' })),
      /cannot calculate the dose: the downloaded calculation is damaged/],
    ['no network for dose.wasm', (context) => context.route('**/dose.wasm', (route) => route.abort('internetdisconnected')),
      /cannot calculate the dose: the calculation could not be downloaded/],
    ['WebAssembly unavailable', (context) => context.addInitScript(() => { delete globalThis.WebAssembly; }),
      /cannot calculate the dose: WebAssembly is turned off or missing/],
    ['WebAssembly refused by the security policy', (context) => context.route(/\/$/, async (route) => {
      const response = await route.fetch();
      const html = (await response.text()).replace(/content="default-src[^"]*"/, `content="${policy}"`);
      await route.fulfill({ response, body: html });
    }), /cannot calculate the dose: the browser is too old for this page, or its settings do not allow WebAssembly\.$/],
    ['a browser too old for the page', (context) => context.addInitScript(() => { delete HTMLDialogElement.prototype.showModal; }),
      /cannot calculate the dose: the browser is too old for this page/],
    ['a module the browser cannot run', (context) => context.route('**/app.js', (route) => route.fulfill({ contentType: 'text/javascript', body: 'export const x = ;' })),
      /cannot calculate the dose: it is too old for this page, or its script did not load/],
  ];
  for (const [name, prepare, reason] of rows) {
    test(`${name}: no number, no input, and the reason`, async () => {
      const { context, page } = await openBare(prepare);
      await page.waitForSelector('html[data-failed]');
      const { results, status, disabled } = await state(page);
      assert.deepEqual(results, ['', '']);
      assert.match(status, reason);
      assert.deepEqual(disabled, [true, true, true, true]);
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-ready')), false);
      await context.close();
    });
  }

  // A page whose formula is none of the core's two computes neither of them.
  for (const formula of ['2', '', 'x', '01', '1.0', '-0']) {
    test(`the second page's formula given as ${JSON.stringify(formula)}: no number, no input, and the reason`, async () => {
      const { context, page } = await openBare((c) => c.route(/\/$/, async (route) => {
        const response = await route.fetch();
        const html = (await response.text()).replace('data-formula="1"', `data-formula="${formula}"`);
        await route.fulfill({ response, body: html });
      }));
      await page.waitForSelector('html[data-failed], html[data-ready]');
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-ready')), false, 'the page calculated');
      const { results, status, disabled } = await state(page);
      assert.deepEqual(results, ['', '']);
      assert.match(status, /cannot calculate the dose: the calculation could not be started/);
      assert.deepEqual(disabled, [true, true, true, true]);
      await context.close();
    });
  }

  // Setup that fails once the module has started (the fallback script
  // stands down then) shows the failure, and leaves the fields shut.
  const broken = [
    ['its error box missing', (c) => c.route(/\/$/, async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()).replace(/<dialog[\s\S]*<\/dialog>/, '') });
    })],
    ['its tab list missing', (c) => c.route(/\/$/, async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()).replace(/<div role="tablist"[\s\S]*?<\/div>/, '') });
    })],
    ['its fields not to be made writable', (c) => c.addInitScript(() => {
      Object.defineProperty(HTMLInputElement.prototype, 'readOnly', {
        get() { return this.hasAttribute('readonly'); },
        set() { throw new Error('read-only for good'); },
      });
    })],
  ];
  for (const [name, prepare] of broken) {
    test(`a page with ${name}: no number, no input, and the reason`, async () => {
      const { context, page, problems } = await openBare(prepare);
      await page.waitForSelector('html[data-failed], html[data-ready]', { timeout: 10_000 });
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-ready')), false, 'the page calculated');
      const { results, status, disabled } = await state(page);
      assert.deepEqual(results, ['', '']);
      assert.match(status, /cannot calculate the dose: the calculation could not be started \(.+\)/);
      assert.deepEqual(disabled, [true, true, true, true]);
      assert.deepEqual(problems, [], 'the failure is the page\'s own, not an uncaught error');
      await context.close();
    });
  }

  test('JavaScript off: the page says so, shows no number and takes no input', async () => {
    const { context, page } = await openBare(null, { javaScriptEnabled: false });
    assert.match(await page.textContent('main noscript p.status'), /cannot calculate the dose: JavaScript is turned off/);
    assert.equal(await page.isVisible('main noscript p.status'), true);
    assert.deepEqual((await state(page)).results, ['', '']);
    assert.equal(await page.isVisible('#TabSheet2'), true, 'both pages shown');
    assert.equal(await page.$eval('#Edit1', (e) => e.readOnly), true);
    await context.close();
  });

  test('while the core loads the fields take typing, and what they hold is calculated once it is ready', async () => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const { context, page } = await openBare((c) => c.route('**/dose.wasm', async (route) => {
      await held;
      await route.continue();
    }));
    await page.waitForSelector('html[data-started]');
    await typeInto(page, '#Edit1', '1000');
    await typeInto(page, '#Edit2', '0.2');
    await showPage(page, 2);
    await typeInto(page, '#Edit4', '100');
    await typeInto(page, '#Edit3', '1');
    assert.deepEqual((await state(page)).results, ['', '']);
    await page.waitForSelector('#core-status:not(:empty)');
    assert.equal((await state(page)).status, 'The calculation is loading…');
    release();
    await page.waitForSelector('html[data-ready]');
    assert.deepEqual(await state(page), { results: ['40 mcg', '13.4 mcg'], status: '', disabled: [false, false, false, false] });
    await context.close();
  });

  // What was typed while the core loaded is news once it is calculated;
  // the first results of fields nobody touched are not.
  const typedWhileLoading = [
    ['nothing typed', [], []],
    ['the first page typed into', [['#Edit1', '1000'], ['#Edit2', '0.2']], ['The Doze is 40 mcg']],
  ];
  for (const [name, typing, said] of typedWhileLoading) {
    test(`while the core loads, ${name}: said once it is ready, ${JSON.stringify(said)}`, async () => {
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      const { context, page } = await openBare((c) => c.route('**/dose.wasm', async (route) => {
        await held;
        await route.continue();
      }));
      await page.waitForSelector('html[data-started]');
      await page.evaluate(() => {
        window.said = [];
        const region = document.getElementById('announcement');
        new MutationObserver(() => region.textContent && window.said.push(region.textContent))
          .observe(region, { childList: true, subtree: true, characterData: true });
      });
      for (const [field, text] of typing) await typeInto(page, field, text);
      release();
      await page.waitForSelector('html[data-ready]');
      // Well past the pause.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.deepEqual(await page.evaluate(() => window.said), said);
      await context.close();
    });
  }

  test('a trap in the core: no number, the reason, and a fresh instance that the next change calculates every page with', async () => {
    const { context, page, problems } = await openBare((c) => c.addInitScript(trapOnDemand));
    await page.waitForSelector('html[data-ready]');
    await showPage(page, 2);
    await typeInto(page, '#Edit4', '100');
    await typeInto(page, '#Edit3', '1');
    await showPage(page, 1);
    await typeInto(page, '#Edit1', '5');
    await typeInto(page, '#Edit2', '2');
    assert.deepEqual((await state(page)).results, ['2 mcg', '13.4 mcg']);
    await page.evaluate(() => { window.trapNext = true; });
    await page.keyboard.type('0');
    const { results, status, disabled } = await state(page);
    assert.deepEqual(results, ['', '']);
    assert.match(status, /cannot calculate the dose: the calculation stopped with an error \(unreachable\)/);
    assert.deepEqual(disabled, [false, false, false, false]);
    await instancesMade(page, 2);
    // The next change calculates every page again, the other one too.
    await page.keyboard.press('Backspace');
    assert.deepEqual(await state(page), { results: ['2 mcg', '13.4 mcg'], status: '', disabled: [false, false, false, false] });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('one calculation for each change: an IME commit, and a language change for both pages', async () => {
    const { context, page } = await openBare((c) => c.addInitScript(() => {
      window.calculations = 0;
      window.reopened = 0;
      const instantiate = WebAssembly.instantiate;
      WebAssembly.instantiate = async (...args) => {
        const made = await instantiate.apply(WebAssembly, args);
        const instance = made instanceof WebAssembly.Instance ? made : made.instance;
        const exports = { ...instance.exports };
        exports.ozone_calculate = (...args) => {
          window.calculations += 1;
          return instance.exports.ozone_calculate(...args);
        };
        return made instanceof WebAssembly.Instance ? { exports } : { ...made, instance: { exports } };
      };
      const showModal = HTMLDialogElement.prototype.showModal;
      HTMLDialogElement.prototype.showModal = function () {
        if (this.open) window.reopened += 1;
        return showModal.call(this);
      };
      let language = 'en-US';
      Object.defineProperty(Navigator.prototype, 'language', { get: () => language });
      window.setLanguage = (tag) => { language = tag; window.dispatchEvent(new Event('languagechange')); };
    }));
    await page.waitForSelector('html[data-ready]');
    await typeInto(page, '#Edit1', '1');
    await typeInto(page, '#Edit2', '3');
    await showPage(page, 2);
    await typeInto(page, '#Edit4', '100');
    await typeInto(page, '#Edit3', '1');
    assert.deepEqual(await page.evaluate(() => [Label7.textContent, Label18.textContent]), ['0.6 mcg', '13.4 mcg']);
    // An IME's commit as Firefox gives it: compositionend, then input.
    const before = await page.evaluate(() => window.calculations);
    await page.evaluate(() => {
      const field = document.getElementById('Edit3');
      field.value = '2';
      field.dispatchEvent(new CompositionEvent('compositionend', { data: '2' }));
      field.dispatchEvent(new InputEvent('input', { data: '2', inputType: 'insertCompositionText', isComposing: false }));
    });
    assert.equal(await page.evaluate(() => window.calculations) - before, 1);
    assert.equal(await page.textContent('#Label18'), '26.8 mcg');
    // The browser's language changes: both pages and both hints follow.
    await page.evaluate(() => window.setLanguage('de-DE'));
    assert.deepEqual(await page.evaluate(() => [Label7.textContent, Label18.textContent, Label10.textContent, Label17.textContent]),
      ['0,6 mcg', '26,8 mcg', 'separator is: ,', 'separator is: ,']);
    // An error while the box is up: the box stays as it is, never shown twice.
    await typeInto(page, '#Edit3', 'x');
    assert.equal(await page.isVisible('#error-box'), true);
    await page.evaluate(() => window.setLanguage('en-US'));
    assert.equal(await page.evaluate(() => window.reopened), 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'Edit3');
    await context.close();
  });
});

describe('live regions', () => {
  // A live region that comes into the accessibility tree together with its
  // text is often not read. The status and the notes are in the tree from
  // the start, empty, and stay there when emptied.
  test('the status, the release line and the notes are in the accessibility tree, empty, before any message and after', async (t) => {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    const context = await shared.browser.newContext();
    // A held response left pending would keep the run from ending.
    t.after(async () => {
      release();
      await context.close();
    });
    await context.route('**/dose.wasm', async (route) => {
      await held;
      await route.continue();
    });
    const page = await context.newPage();
    // The loading line comes a second after start on the page's clock. Held
    // still until the first check has looked, a loaded machine cannot make
    // that check see the line.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1);
    await page.goto(shared.server.url);
    await page.waitForSelector('html[data-started]');
    const session = await context.newCDPSession(page);
    const regions = async (ids) => {
      const { root } = await session.send('DOM.getDocument', { depth: 0 });
      const found = [];
      for (const id of ids) {
        const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: `#${id}` });
        const { nodes: [node] } = await session.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
        const live = node.properties?.find(({ name }) => name === 'live')?.value.value ?? null;
        found.push({ id, inTree: !node.ignored, live, text: await page.textContent(`#${id}`) });
      }
      return found;
    };
    const empty = (ids) => ids.map((id) => ({ id, inTree: true, live: 'polite', text: '' }));
    // The core still loading, before its message.
    assert.deepEqual(await regions(['core-status', 'release', 'Note1']), empty(['core-status', 'release', 'Note1']), 'from the start');
    await page.clock.resume();
    await page.waitForSelector('#core-status:not(:empty)');
    release();
    await page.waitForSelector('html[data-ready]');
    assert.deepEqual(await regions(['core-status', 'Note1']), empty(['core-status', 'Note1']), 'the message gone');
    await showPage(page, 2);
    assert.deepEqual(await regions(['Note2']), empty(['Note2']), 'the second page shown');
  });
});

describe('every width from 320 to 1280 CSS pixels', () => {
  const overflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  for (const width of [320, 768, 820, 834, 932, 1024, 1280]) {
    test(`at ${width}: both pages and the error box fit, fields take 16 px text on touch screens`, async () => {
      // A touch screen: the pointer is coarse.
      const { context, page } = await openPage(shared.browser, shared.server.url, { width, height: 700, touch: true });
      for (const n of [1, 2]) {
        await showPage(page, n);
        const [c, v] = n === 1 ? ['#Edit1', '#Edit2'] : ['#Edit4', '#Edit3'];
        await typeInto(page, c, '99999');
        await typeInto(page, v, '99999');
        assert.equal(await overflow(page), 0, `page ${n}`);
        // A refused paste's note under the fields.
        await page.$eval(v, (field) => {
          const data = new DataTransfer();
          data.setData('text/plain', '98765432');
          field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        });
        assert.match(await page.textContent(`#Note${n}`), /more than 5 characters/);
        assert.equal(await overflow(page), 0, `page ${n}, the note shown`);
        assert.ok(Number.parseFloat(await page.$eval(c, (e) => getComputedStyle(e).fontSize)) >= 16);
        const small = await page.evaluate(() => [...document.querySelectorAll('a, button, input, [role="tab"]')]
          .filter((e) => e.getClientRects().length > 0)
          .map((e) => ({ what: e.id || e.textContent.trim(), box: e.getBoundingClientRect() }))
          .filter(({ box }) => box.width < 24 || box.height < 24)
          .map(({ what, box }) => `${what} ${box.width}×${box.height}`));
        assert.deepEqual(small, []);
        await typeInto(page, c, 'abc');
        assert.equal(await page.isVisible('#error-box'), true);
        assert.equal(await overflow(page), 0, `page ${n}, the error box open`);
        await page.keyboard.press('Escape');
      }
      await context.close();
    });
  }

  for (const width of [1280, 820]) {
    test(`text at 200% at ${width}: nothing cut off, nothing wider than the screen`, async () => {
      const { context, page } = await openPage(shared.browser, shared.server.url, { width, height: 700 });
      for (const n of [1, 2]) {
        await showPage(page, n);
        await page.evaluate(() => { document.documentElement.style.fontSize = '200%'; });
        await typeInto(page, n === 1 ? '#Edit1' : '#Edit4', '99999');
        await typeInto(page, n === 1 ? '#Edit2' : '#Edit3', '99999');
        assert.equal(await overflow(page), 0, `page ${n}`);
        // Every visible text box lies within the screen and shows all its text.
        const cut = await page.evaluate(() => [...document.querySelectorAll('h1, p, span, label, a, button, input')]
          .filter((e) => e.getClientRects().length > 0 && !e.closest('.visually-hidden')
            && e.textContent.trim() + (e.value ?? '') !== '')
          .filter((e) => {
            const box = e.getBoundingClientRect();
            return box.right > document.documentElement.clientWidth + 0.5 || box.left < -0.5
              || (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible' && e.tagName !== 'SPAN');
          })
          .map((e) => e.id || e.textContent.trim().slice(0, 30)));
        assert.deepEqual(cut, [], `page ${n}`);
      }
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
    assert.equal(policy, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'; form-action 'none'; require-trusted-types-for 'script'");
    assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/, 'no inline script');
    assert.doesNotMatch(html, /<style|\sstyle=|\son[a-z]+=/i, 'no inline style or handler');
    // And the browser runs the page under it without a complaint.
    const { context, page, problems } = await openPage(shared.browser, shared.server.url);
    await typeInto(page, '#Edit1', '1');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
