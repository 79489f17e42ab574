// SPDX-License-Identifier: GPL-3.0-or-later
// The page's main paths in Chromium, Firefox ESR and WebKitGTK, in English
// and in German, with one body for all of them: typing on both pages, five
// characters a field however text comes in, a result that is not current,
// copying the result, the tabs by keyboard, the error box, what the live
// region says and when, offline use after the first visit, every width
// without horizontal scrolling, and the contrasts of the light and the dark
// scheme. Each engine's page reports its errors through the recorder
// (problems.js), the same way in all three.
//
// OZONE_ENGINES picks the engines (chromium,firefox,webkit by default);
// OZONE_SCREENSHOTS names a folder for screenshots: both pages at 820 and
// 1280 CSS px and on a phone's first screen, a result not current, and the
// first page in each scheme at 1280, 820 and 360.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { eventually, serveSiteWithRecorder, siteCopyWithRecorder, startEngine } from './engines.mjs';
import { listedFiles, relist, serveSite, site, types } from './support.mjs';

const engineNames = (process.env.OZONE_ENGINES || 'chromium,firefox,webkit').split(',');
const screenshots = process.env.OZONE_SCREENSHOTS;
const TIMEOUT = 120_000;

const pages = {
  1: { concentration: '#Edit1', volume: '#Edit2', result: '#Label7', hint: '#Label10', copy: '#Copy1', copied: '#Copied1' },
  2: { concentration: '#Edit4', volume: '#Edit3', result: '#Label18', hint: '#Label17', copy: '#Copy2', copied: '#Copied2' },
};

// Per locale: the separator the hint names, and on each page a concentration
// and a volume typed, with the result the page must show; then a volume
// written with the other locale's separator, which the core refuses, and one
// that mends it, with its result.
const locales = {
  'en-US': {
    separator: '.',
    typed: [[1, '1000', '0.2', '40 mcg'], [2, '100', '1', '13.4 mcg']],
    refused: [[1, '1,5', '0.5', '100 mcg'], [2, '1,5', '1.5', '20.1 mcg']],
  },
  'de-DE': {
    separator: ',',
    typed: [[1, '3', '0,1', '0,06 mcg'], [2, '100', '1,5', '20,1 mcg']],
    refused: [[1, '0.5', '0,5', '0,3 mcg'], [2, '1.5', '2', '26,8 mcg']],
  },
};

const NOT_CURRENT = 'Not current: the last change could not be calculated.';

/**
 * How a page's result looks and what describes it: its text, whether it is
 * struck through, its colour, the words its aria-describedby points to, and
 * whether they are rendered (a screen reader reading the page meets them).
 */
const resultLook = (page, selector) => page.run((s) => {
  const result = document.querySelector(s);
  const style = getComputedStyle(result);
  const described = (result.getAttribute('aria-describedby') ?? '').split(' ').filter(Boolean)
    .map((id) => document.getElementById(id));
  return {
    text: result.textContent,
    struck: style.textDecorationLine.split(' ').includes('line-through'),
    color: style.color,
    description: described.map((element) => element?.textContent ?? 'no element').join(' '),
    rendered: described.every((element) => element && element.getClientRects().length > 0),
  };
}, selector);

// What the service worker caches: the site, as the build listed it in sw.js,
// each file under its address (the page under its folder's).
const workerFiles = Object.keys(await listedFiles()).map((name) => (name === 'index.html' ? './' : `./${name}`));
assert.ok(workerFiles.length > 1, 'sw.js lists the files of the site');

const widths = [320, 768, 820, 834, 932, 1024, 1280];
const screenshotWidths = new Set([820, 1280]);


/**
 * Waits until a service worker controls the page and a cache of the site
 * holds every file the worker lists; gives the cache's name. The recorder
 * is no file of the site: that cache keeps it too, so that the page is
 * heard offline as well.
 */
function whenCached(page) {
  return eventually(() => page.run(async (files) => {
    if (!navigator.serviceWorker.controller) return undefined;
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      const held = await Promise.all(files.map((file) => cache.match(new URL(file, location.href))));
      if (held.every(Boolean)) {
        await cache.add('/__problems.js');
        return name;
      }
    }
    return undefined;
  }, workerFiles), 30_000, 'a service worker controls the page and has cached the site');
}

/**
 * Waits for the service worker's install to end: 'installed' once a worker
 * is active, 'failed' once none is left installing (the registration may be
 * gone with it); `server` must have seen the worker ask for a file first.
 */
async function installOutcome(page, server) {
  await eventually(() => (server.byWorker.length > 0 ? true : undefined), 30_000, 'the worker asked for the site');
  return eventually(() => page.run(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (registration?.active) return 'installed';
    if (registration?.installing || registration?.waiting) return undefined;
    return 'failed';
  }), 30_000, 'the install ended');
}

async function showPage(page, n) {
  await page.click(`#TabSheet${n}-tab`);
  assert.equal(await page.run((id) => document.getElementById(id).hidden, `TabSheet${n}`), false);
}

/**
 * In the page: which of the elements named by ids are not wholly on the
 * screen, how far the page is scrolled, and each pair of neighbours in the
 * reading order that is not seen in that order. Read are the visible
 * headings, paragraphs, labels, fields, units, buttons, links and images
 * (the innermost of them); the next of two is seen after the one before
 * when it stands below it, or beside it to the right on the same line.
 */
function firstScreen(ids) {
  const name = (element) => element.id || [element.localName, ...element.classList].join('.');
  const outside = ids.filter((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return !(box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth);
  });
  const read = [...document.querySelectorAll('h1, p, label, input, .unit, button, a, img')]
    .filter((element) => element.getClientRects().length > 0 && !element.closest('.visually-hidden, [hidden]')
      && (element.textContent.trim() !== '' || ['input', 'img'].includes(element.localName)));
  const innermost = read.filter((element) => !read.some((other) => other !== element && element.contains(other)));
  const disorder = [];
  for (let i = 1; i < innermost.length; i++) {
    const before = innermost[i - 1].getBoundingClientRect();
    const next = innermost[i].getBoundingClientRect();
    const below = next.top >= before.bottom - 1;
    const beside = next.top < before.bottom && next.bottom > before.top && next.left >= before.right - 1;
    if (!below && !beside) disorder.push(`${name(innermost[i - 1])} then ${name(innermost[i])}`);
  }
  return { scrolled: scrollY, outside, disorder, read: innermost.length };
}

const overflow = (page) => page.run(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

/**
 * Records, from now on, every key pressed and every text written to the
 * live region, each with its performance.now() time, in window.__heard.
 */
const listen = (page) => page.run(() => {
  const heard = { keys: [], said: [] };
  window.__heard = heard;
  document.addEventListener('keydown', () => heard.keys.push(performance.now()), true);
  const region = document.getElementById('announcement');
  new MutationObserver(() => {
    // Emptied is not said.
    if (region.textContent) heard.said.push({ text: region.textContent, at: performance.now() });
  }).observe(region, { childList: true, subtree: true, characterData: true });
});

for (const engine of engineNames) {
  for (const [locale, { separator, typed, refused }] of Object.entries(locales)) {
    describe(`${engine}, ${locale}`, { timeout: 15 * TIMEOUT }, () => {
      let browser;
      let server;
      before(async () => {
        server = await serveSiteWithRecorder();
        browser = await startEngine(engine, locale);
      });
      after(async () => {
        await browser?.close();
        await server?.close();
      });

      /** The page, freshly loaded and ready, at a common desktop size. */
      async function fresh(width = 1280, height = 900) {
        const { page } = browser;
        await page.setSize(width, height);
        await page.open(server.url);
        return page;
      }

      /** Nothing went wrong on the page, and the recorder was there to hear it. */
      async function noProblems(page) {
        assert.deepEqual(await page.problems(), []);
      }

      for (const [n, concentration, volume, result] of typed) {
        test(`page ${n}: ${concentration} × ${volume} → ${result}`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          const fields = pages[n];
          const other = pages[3 - n];
          assert.equal(await page.text(fields.hint), `separator is: ${separator}`);
          const otherResult = await page.text(other.result);
          assert.notEqual(otherResult, '', 'a ready page has calculated both pages');
          if (n === 2) await showPage(page, 2);
          await page.typeInto(fields.concentration, concentration);
          await page.typeInto(fields.volume, volume);
          assert.equal(await page.value(fields.concentration), concentration);
          assert.equal(await page.value(fields.volume), volume);
          // The core computed it: the page's policy let the module compile.
          assert.equal(await page.text(fields.result), result);
          assert.equal(await page.text(other.result), otherResult, 'the other page is untouched');
          await noProblems(page);
        });
      }

      // A live region that comes into the page with its text is often not
      // read: the status and the notes are there, empty, from the start.
      test('the status, the release line, the notes and the results\' region are live regions there from the start, empty and taking no room', { timeout: TIMEOUT }, async () => {
        const page = await fresh();
        const regions = (ids) => page.run((names) => names.map((id) => {
          const region = document.getElementById(id);
          const style = getComputedStyle(region);
          const box = region.getBoundingClientRect();
          return {
            id,
            live: region.getAttribute('role') === 'status' ? 'polite' : region.getAttribute('aria-live'),
            text: region.textContent,
            shown: region.closest('[hidden], [aria-hidden="true"]') === null && style.display !== 'none'
              && style.visibility !== 'hidden',
            room: box.width * box.height > 1,
          };
        }), ids);
        for (const n of [1, 2]) {
          if (n === 2) await showPage(page, 2);
          // The results' region has spoken by the second page.
          const ids = n === 1 ? ['core-status', 'release', 'Note1', 'announcement'] : ['core-status', 'Note2'];
          assert.deepEqual(await regions(ids),
            ids.map((id) => ({ id, live: 'polite', text: '', shown: true, room: false })), `page ${n}`);
          // With its text, the same note takes its room; emptied, it is still there.
          await page.pasteInto(pages[n].volume, '123456');
          const [note] = await regions([`Note${n}`]);
          assert.equal(note.shown && note.room && note.text !== '', true, JSON.stringify(note));
          await page.typeInto(pages[n].volume, '1');
          assert.deepEqual(await regions([`Note${n}`]), [{ id: `Note${n}`, live: 'polite', text: '', shown: true, room: false }]);
        }
        await noProblems(page);
      });

      test('the tabs follow the keyboard: arrows, Home, End, and Tab into the page', { timeout: TIMEOUT }, async () => {
        const page = await fresh();
        const state = () => page.run(() => ({
          selected: [...document.querySelectorAll('[role="tab"]')]
            .filter((tab) => tab.getAttribute('aria-selected') === 'true').map((tab) => tab.id),
          shown: [...document.querySelectorAll('[role="tabpanel"]')].filter((panel) => !panel.hidden).map((panel) => panel.id),
          focused: document.activeElement?.id,
        }));
        const on = (n) => ({ selected: [`TabSheet${n}-tab`], shown: [`TabSheet${n}`], focused: `TabSheet${n}-tab` });
        await page.focus('#TabSheet1-tab');
        // key, the page it selects and focuses
        const steps = [['ArrowRight', 2], ['ArrowRight', 1], ['ArrowLeft', 2], ['Home', 1], ['End', 2], ['ArrowLeft', 1]];
        for (const [key, n] of steps) {
          await page.keys([key]);
          assert.deepEqual(await state(), on(n), `after ${key}`);
        }
        // Into each page's first field, its text selected.
        for (const [n, first] of [[1, 'Edit1'], [2, 'Edit3']]) {
          await page.focus(`#TabSheet${n}-tab`);
          await page.keys(['Home']);
          if (n === 2) await page.keys(['End']);
          await page.keys(['Tab']);
          assert.equal(await page.focusedId(), first);
          assert.equal(await page.run(() => {
            const field = document.activeElement;
            return field.selectionStart === 0 && field.selectionEnd === field.value.length;
          }), true, 'the field\'s text is selected');
        }
        await noProblems(page);
      });

      for (const close of ['click', 'Enter', 'Escape']) {
        test(`the error box: '-' in an empty field, closed by ${close}`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          await page.typeInto('#Edit1', '5');
          await page.typeInto('#Edit2', '2');
          await page.typeInto('#Edit1', '');
          const before = await page.text('#Label7');
          const dialogOpen = () => page.run(() => document.getElementById('error-box').open);
          assert.equal(await dialogOpen(), false, 'an empty field is no error');
          await page.keys(['-']);
          assert.equal(await dialogOpen(), true);
          assert.equal(await page.run(() => document.getElementById('error-box').matches(':modal')), true);
          assert.equal(await page.text('#error-message'), "'-' is not a valid floating point value.");
          assert.equal(await page.focusedId(), 'error-ok');
          assert.equal(await page.text('#Label7'), before, 'the result keeps its text');
          if (close === 'click') await page.click('#error-ok');
          else await page.keys([close]);
          assert.equal(await dialogOpen(), false);
          assert.equal(await page.focusedId(), 'Edit1', 'the focus is back in the field');
          assert.equal(await page.value('#Edit1'), '-');
          assert.equal(await page.text('#Label7'), before);
          await noProblems(page);
        });
      }

      // The result before a change that the core refused stays, but looks and
      // reads not current, the error box closed or not, until a result comes.
      for (const [[n, concentration, volume, result], [, wrong, mended, mendedResult]] of typed.map((row, i) => [row, refused[i]])) {
        test(`page ${n}: ${result} kept after ${wrong} is marked not current until ${mended} gives ${mendedResult}`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          const fields = pages[n];
          if (n === 2) await showPage(page, 2);
          await page.typeInto(fields.concentration, concentration);
          await page.typeInto(fields.volume, volume);
          const current = await resultLook(page, fields.result);
          assert.deepEqual(current, { text: result, struck: false, color: current.color, description: '', rendered: true });
          // Pasted whole: one change, which the core refuses.
          await page.pasteInto(fields.volume, wrong);
          assert.equal(await page.run(() => document.getElementById('error-box').open), true);
          const kept = { text: result, struck: true, color: current.color, description: NOT_CURRENT, rendered: true };
          assert.deepEqual(await resultLook(page, fields.result), kept, 'the error box open');
          await page.keys(['Escape']);
          assert.equal(await page.value(fields.volume), wrong);
          assert.deepEqual(await resultLook(page, fields.result), kept, 'the error box closed');
          if (screenshots) {
            await mkdir(screenshots, { recursive: true });
            await page.screenshot(join(screenshots, `${engine}-${locale}-not-current-page${n}.png`));
          }
          await page.typeInto(fields.volume, mended);
          assert.deepEqual(await resultLook(page, fields.result),
            { text: mendedResult, struck: false, color: current.color, description: '', rendered: true });
          await noProblems(page);
        });
      }

      // The Copy button puts the result on the clipboard exactly as shown,
      // and says so; one that is not current it leaves off. The clipboard is
      // the engine's own, read back by a paste into a field of the test's.
      for (const [[n, concentration, volume, result], [, wrong]] of typed.map((row, i) => [row, refused[i]])) {
        test(`page ${n}: Copy puts ${result} on the clipboard, and nothing once it is not current`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          const fields = pages[n];
          if (n === 2) await showPage(page, 2);
          await page.typeInto(fields.concentration, concentration);
          await page.typeInto(fields.volume, volume);
          await page.writeClipboard('before');
          await page.click(fields.copy);
          const note = () => page.text(fields.copied);
          assert.equal(await eventually(async () => (await note()) || undefined, 5000, 'the note'), `Copied: ${result}`);
          assert.equal(await page.readClipboard(), result);
          // The paste leaves its text on the clipboard.
          await page.pasteInto(fields.volume, wrong);
          await page.keys(['Escape']);
          assert.equal(await note(), '', 'a change empties the note');
          await page.click(fields.copy);
          assert.equal(await note(), 'Not copied: the dose shown is not current.');
          assert.equal(await page.readClipboard(), wrong, 'the clipboard as it was');
          await noProblems(page);
        });
      }

      // A selection of the result, as a triple click makes, copies its text
      // alone: no line break after it, nothing from around it, nor the words
      // that say it is not current; of a result that is not current,
      // nothing, with the Copy button's note. Both what the page gave the
      // copy event and what reached the engine's clipboard.
      for (const current of [true, false]) {
        const [, concentration, volume, result] = typed[0];
        const [, wrong] = refused[0];
        test(`a triple click on ${current ? 'the' : 'a not current'} result and Ctrl+C copy ${current ? `${result} alone` : 'nothing'}`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          await page.typeInto('#Edit1', concentration);
          await page.typeInto('#Edit2', volume);
          if (!current) {
            await page.pasteInto('#Edit2', wrong);
            await page.keys(['Escape']);
          }
          await page.writeClipboard('before');
          await page.run(() => {
            window.__copies = [];
            window.addEventListener('copy', (event) => window.__copies.push({
              prevented: event.defaultPrevented, data: event.clipboardData.getData('text/plain'),
            }));
          });
          await page.tripleClick('#Label7');
          assert.equal(await page.run(() => getSelection().toString().trim()), result, 'the triple click selected the result');
          await page.chord('c');
          assert.deepEqual(await page.run(() => window.__copies),
                           [{ prevented: true, data: current ? result : '' }]);
          assert.equal(await page.readClipboard(), current ? result : 'before');
          assert.equal(await page.text('#Copied1'),
                       current ? '' : 'Not copied: the dose shown is not current.');
          await noProblems(page);
        });
      }

      test('a key typed past the fifth character is refused, silently', { timeout: TIMEOUT }, async () => {
        const page = await fresh();
        await page.typeInto('#Edit1', '123456');
        assert.equal(await page.value('#Edit1'), '12345');
        assert.equal(await page.text('#Note1'), '', 'no note for a key');
        // So is one character past the fifth that an IME commits, as
        // phones' keyboards commit each key.
        await page.run(() => {
          const field = document.getElementById('Edit1');
          field.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
          field.value += '6';
          field.dispatchEvent(new InputEvent('input', { inputType: 'insertCompositionText', data: '6', isComposing: true, bubbles: true }));
          field.dispatchEvent(new CompositionEvent('compositionend', { data: '6', bubbles: true }));
        });
        assert.equal(await page.value('#Edit1'), '12345');
        assert.equal(await page.text('#Note1'), '', 'no note for a key');
        // Over a selection a key still goes in.
        await page.typeInto('#Edit1', '7');
        assert.equal(await page.value('#Edit1'), '7');
        await noProblems(page);
      });

      {
        const [, concentration, volume, result] = typed[0];
        const tooLong = `${volume}345`;
        const withControl = `${volume.slice(0, 1)}\u0085${volume.slice(1)}`;
        const tooLongNote = 'Not pasted into Volume of saline: the text would make more than 5 characters.';
        const controlNote = 'Not pasted into Volume of saline: the text holds a control character.';
        // The ways text comes into a field whole, without a paste event; each
        // puts the text over the field's whole text. Only the first is the
        // engine's own editing: no driver of these engines can make an IME
        // compose, dictate or autofill, so those come as the events each
        // engine sends for them (a composition ends with compositionend
        // before its last input in Firefox, after it in Chromium and WebKit).
        const ways = ['insertText', 'insertReplacementText', 'composition ended before input',
          'composition ended after input', 'input without inputType'];
        // way, text, the field's text after, the note
        const rows = ways.flatMap((way) => [[way, tooLong, '7', tooLongNote], [way, withControl, '7', controlNote],
          [way, volume, volume, '']]);
        for (const [way, text, after, note] of rows) {
          const shown = JSON.stringify(text).replace(/[\u0080-\u009f]/gu, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
          test(`${way}: ${shown} in whole or not at all`, { timeout: TIMEOUT }, async () => {
            const page = await fresh();
            await page.typeInto('#Edit1', concentration);
            await page.typeInto('#Edit2', '7');
            const resultBefore = await page.text('#Label7');
            await page.run((id, how, inserted) => {
              const field = document.getElementById(id);
              field.focus();
              field.select();
              const input = (inputType, isComposing) => field.dispatchEvent(
                new InputEvent('input', { inputType, data: inserted, isComposing, bubbles: true }));
              const compose = (endFirst) => {
                field.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
                for (let n = 1; n <= inserted.length; n++) {
                  field.value = inserted.slice(0, n);
                  if (n < inserted.length || !endFirst) input('insertCompositionText', true);
                }
                field.dispatchEvent(new CompositionEvent('compositionend', { data: inserted, bubbles: true }));
                if (endFirst) input('insertCompositionText', false);
              };
              if (how === 'insertText') {
                // What dictation and a keyboard's clipboard chip send: one insertText.
                document.execCommand('insertText', false, inserted);
              } else if (how === 'insertReplacementText') {
                // Autocorrect and Safari's autofill replace the text.
                const before = new InputEvent('beforeinput', { inputType: how, data: inserted, bubbles: true, cancelable: true });
                if (field.dispatchEvent(before)) {
                  field.value = inserted;
                  input(how, false);
                }
              } else if (how === 'composition ended before input') {
                compose(true);
              } else if (how === 'composition ended after input') {
                compose(false);
              } else {
                // Chromium's autofill: the text set, and a plain input event.
                field.value = inserted;
                field.dispatchEvent(new Event('input', { bubbles: true }));
              }
            }, 'Edit2', way, text);
            assert.equal(await page.value('#Edit2'), after);
            assert.equal(await page.text('#Note1'), note);
            assert.equal(await page.text('#Label7'), after === text ? result : resultBefore);
            await noProblems(page);
          });
        }

        // A paste is turned down before it changes anything: the engine's own
        // paste, from its own clipboard.
        test(`paste: ${JSON.stringify(tooLong)} turned down with the note`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          await page.typeInto('#Edit2', '7');
          await page.pasteInto('#Edit2', tooLong);
          assert.equal(await page.value('#Edit2'), '7');
          assert.equal(await page.text('#Note1'), tooLongNote);
          await page.pasteInto('#Edit2', volume);
          assert.equal(await page.value('#Edit2'), volume, 'a paste that fits goes in');
          assert.equal(await page.text('#Note1'), '');
          await noProblems(page);
        });

        // No driver of these engines drags text from elsewhere into a page,
        // so the drop comes from the page; the insertion is the engine's own.
        test(`drop: ${JSON.stringify(tooLong)} turned down with the note`, { timeout: TIMEOUT }, async () => {
          const page = await fresh();
          await page.typeInto('#Edit2', '7');
          const refused = await page.run((inserted) => {
            const data = new DataTransfer();
            data.setData('text/plain', inserted);
            const drop = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
            return !document.getElementById('Edit2').dispatchEvent(drop);
          }, tooLong);
          assert.equal(refused, true);
          assert.equal(await page.value('#Edit2'), '7');
          assert.equal(await page.text('#Note1'), tooLongNote);
          await noProblems(page);
        });
      }

      const [, concentration, volume, result] = typed[0];
      /**
       * Types into the concentration field (the volume typed first) with
       * keys gap ms apart, and gives what the live region said from the
       * first key on, and when the keys came.
       */
      async function typeAndListen(keys, gap) {
        const page = await fresh();
        await page.typeInto('#Edit2', volume);
        await page.click('#Edit1');
        await page.selectAll();
        // What the page had to say so far (the results it calculated when it
        // became ready, the volume's) is said by now.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await listen(page);
        await page.keys(keys, gap);
        await eventually(() => page.run((n) => {
          const { keys: pressed, said } = window.__heard;
          return pressed.length === n && said.some(({ at }) => at >= pressed[n - 1]) ? true : undefined;
        }, keys.length), 5000, 'the result is said');
        // As long again: nothing more comes.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const heard = await page.run(() => window.__heard);
        const { said } = heard;
        assert.deepEqual(said.map(({ text }) => text), [`The Doze is ${result}`]);
        await noProblems(page);
        return { at: said[0].at, keys: heard.keys };
      }

      test('the live region: once, after the pause, not while typing', { timeout: TIMEOUT }, async () => {
        // Quick typing: each key well inside the pause after the one before.
        const { at, keys } = await typeAndListen([...concentration], 120);
        const gaps = keys.slice(1).map((key, i) => Math.round(key - keys[i]));
        assert.ok(gaps.every((gap) => gap < 400), `the keys came quickly: ${gaps.join(', ')} ms apart`);
        // Timers here are rounded to a millisecond, in Firefox too.
        const delay = at - keys.at(-1);
        assert.ok(delay >= 499 && delay <= 3000, `said ${delay} ms after the last key`);
      });

      test('the live region: leaving the field says it at once', { timeout: TIMEOUT }, async () => {
        const { at, keys } = await typeAndListen([...concentration, 'Tab'], 0);
        const [lastDigit, tab] = keys.slice(-2);
        assert.ok(tab - lastDigit < 400, `Tab came ${tab - lastDigit} ms after the last digit`);
        assert.ok(at >= tab && at < lastDigit + 499, `said ${at - tab} ms after Tab, before the pause was over`);
      });

      // A page whose formula is none of the core's two computes neither of
      // them; a page whose setup fails says so, as a core that cannot start.
      const unusable = [
        ...['2', '', 'x'].map((formula) => [`the second page's formula given as ${JSON.stringify(formula)}`,
          (html) => html.replace('data-formula="1"', `data-formula="${formula}"`)]),
        ['a page without its error box', (html) => html.replace(/<dialog[\s\S]*<\/dialog>/, '')],
        ['a page without its tab list', (html) => html.replace(/<div role="tablist"[\s\S]*?<\/div>/, '')],
      ];
      for (const [name, edit] of unusable) {
        test(`${name}: nothing calculated, the reason shown`, { timeout: TIMEOUT }, async () => {
          const own = await serveSiteWithRecorder(edit);
          try {
            const { page } = browser;
            await page.setSize(1280, 900);
            await page.goto(own.url);
            const state = await eventually(() => page.run(() => {
              const root = document.documentElement;
              if (!root.hasAttribute('data-failed') && !root.hasAttribute('data-ready')) return undefined;
              return {
                ready: root.hasAttribute('data-ready'),
                results: [document.getElementById('Label7').textContent, document.getElementById('Label18').textContent],
                status: document.getElementById('core-status').textContent,
                disabled: [...document.querySelectorAll('[data-role]')].map((field) => field.disabled),
              };
            }), 30_000, 'the page failed or became ready');
            assert.equal(state.ready, false, 'the page calculated');
            assert.deepEqual(state.results, ['', '']);
            assert.match(state.status, /cannot calculate the dose: the calculation could not be started/);
            assert.deepEqual(state.disabled, [true, true, true, true]);
            await noProblems(page);
          } finally {
            await own.close();
          }
        });
      }

      // Where the page cannot calculate for a reason that is not the
      // browser's age, it says what is wrong and what to do.
      const elsewhere = [
        // Some engines run a page opened as a file (Firefox does), the others
        // load no module then: either it calculates, or it says how to open it.
        ['opened as a file', async () => {
          const copy = await mkdtemp(join(tmpdir(), 'ozone-file-'));
          await cp(site, copy, { recursive: true });
          return { url: `file://${copy}/index.html`, close: () => rm(copy, { recursive: true, force: true }) };
        }, { status: /^This page cannot calculate the dose when it is opened as a file\. Open it from a web server: scripts\/web\.sh of the source serves it, as does any static web server given this folder\.$/, orReady: true }],
        // A host that serves the folder's page at its address without the
        // slash: every file the page names is looked for one folder up, where
        // there is none, and no script of the page runs.
        ['a folder\'s address without its slash', async () => {
          const copy = await siteCopyWithRecorder();
          const server = await serveSite(copy, 0, {
            folders: { '/app/': copy },
            answer: async (path) => (path === '/app' ? { type: types['.html'], body: await readFile(join(copy, 'index.html')) } : null),
          });
          return { url: `${server.url}app`, close: async () => { await server.close(); await rm(copy, { recursive: true, force: true }); } };
        }, { unloaded: /^This page cannot calculate the dose: its files did not load\. If its address ends in a folder's name, add a slash to it \(…\/folder\/\) and open it again\.$/ }],
        // As Safari 15.4 to 15.x does: it knows no 'wasm-unsafe-eval'.
        ['WebAssembly refused by the page\'s policy', () => serveSiteWithRecorder((html) => html.replace(" 'wasm-unsafe-eval'", '')),
          { status: /^This browser cannot calculate the dose: the browser is too old for this page, or its settings do not allow WebAssembly\.$/ }],
      ];
      for (const [name, host, { status, unloaded, orReady = false }] of elsewhere) {
        test(`${name}: no number, and what is wrong`, { timeout: TIMEOUT }, async () => {
          const own = await host();
          try {
            const { page } = browser;
            await page.setSize(1280, 900);
            await page.goto(own.url);
            // With no script of the page's, only the page as loaded counts.
            const state = await eventually(() => page.run((waitForScript) => {
              const root = document.documentElement;
              if (waitForScript && document.readyState !== 'complete') return undefined;
              if (waitForScript && !root.hasAttribute('data-failed') && !root.hasAttribute('data-ready')) return undefined;
              const message = document.querySelector('.unloaded');
              return {
                ready: root.hasAttribute('data-ready'),
                results: [document.getElementById('Label7').textContent, document.getElementById('Label18').textContent],
                status: document.getElementById('core-status').textContent,
                unloaded: message && message.getClientRects().length > 0 ? message.textContent : null,
                writable: [...document.querySelectorAll('[data-role]')].filter((field) => !field.disabled && !field.readOnly).length,
              };
            }, !unloaded), 30_000, 'the page failed or became ready');
            if (orReady && state.ready) {
              await page.typeInto(pages[1].concentration, concentration);
              await page.typeInto(pages[1].volume, volume);
              assert.equal(await page.text(pages[1].result), result);
              return;
            }
            assert.equal(state.ready, false, 'the page calculated');
            assert.deepEqual(state.results, ['', '']);
            assert.equal(state.writable, 0, 'a field takes input');
            if (status) {
              assert.match(state.status, status);
              assert.equal(state.unloaded, null, 'the message for files that did not load is shown');
            }
            if (unloaded) {
              assert.match(state.unloaded ?? '', unloaded);
              assert.equal(state.status, '');
            }
          } finally {
            await own.close();
          }
        });
      }

      test('offline after the first visit: the page loads and computes with its host gone', { timeout: TIMEOUT }, async () => {
        const own = await serveSiteWithRecorder();
        let closed = false;
        try {
          const { page } = browser;
          await page.setSize(1280, 900);
          await page.open(own.url);
          const cached = await whenCached(page);
          assert.equal(typeof cached, 'string');
          // The first visit brings each file once. The page itself asks
          // for each once (dose.wasm too: no preload racing its fetch).
          const twice = (paths) => paths.filter((path, i) => paths.indexOf(path) !== i);
          const all = own.downloads.filter((path) => path !== '/__problems.js');
          const byPage = [...all];
          for (const path of own.byWorker) byPage.splice(byPage.lastIndexOf(path), 1);
          assert.deepEqual(twice(byPage), [], 'the page downloaded these twice');
          assert.ok(byPage.includes('/dose.wasm'));
          // The worker's install revalidates what the page loaded against
          // the HTTP cache. MiniBrowser under automation runs an ephemeral
          // session, which has none, so there the worker downloads again.
          if (engine !== 'webkit') assert.deepEqual(twice(all), [], 'downloaded twice');
          await own.close(); // the host is gone, not only the network
          closed = true;
          await page.reload();
          await page.ready();
          assert.equal(await page.run(() => Boolean(navigator.serviceWorker.controller)), true);
          await page.typeInto(pages[1].concentration, concentration);
          await page.typeInto(pages[1].volume, volume);
          assert.equal(await page.text(pages[1].result), result);
          await noProblems(page);
        } finally {
          if (!closed) await own.close();
        }
      });

      // Only a whole release goes offline: a host that gives the worker
      // anything but the bytes it lists fails the install, which keeps no
      // cache; once the host has the whole release, the next visit installs
      // it. Here the host serves the next release (its heading and module
      // changed), and answers as `wrong` says until it is whole.
      if (locale === Object.keys(locales)[0]) {
        /** A file of a copy's, with the type of the file's own name. */
        const fileAnswer = async (root, name) => ({ type: types[extname(name)], body: await readFile(join(root, name)) });
        const partial = [
          ['sw.js of the next release before the rest of it', (old, path) => (path === '/sw.js' ? null
            : fileAnswer(old, path === '/' ? 'index.html' : path.slice(1)))],
          ['the next release with its older dose.wasm still at the edge', (old, path) => (path === '/dose.wasm'
            ? fileAnswer(old, 'dose.wasm') : null)],
          ['a host that answers HTML for dose.wasm', (old, path, next) => (path === '/dose.wasm'
            ? fileAnswer(next, 'index.html') : null)],
          ['a host that redirects dose.wasm to the same bytes elsewhere', (old, path, next) => {
            if (path === '/dose.wasm') return { status: 302, location: '/moved/dose.wasm' };
            return path === '/moved/dose.wasm' ? fileAnswer(next, 'dose.wasm') : null;
          }],
        ];
        for (const [name, wrong] of partial) {
          test(`${name}: nothing offline until the release is whole`, { timeout: TIMEOUT }, async () => {
            const old = await siteCopyWithRecorder();
            const next = await mkdtemp(join(tmpdir(), 'ozone-next-'));
            let server;
            try {
              await cp(old, next, { recursive: true });
              const index = await readFile(join(next, 'index.html'), 'utf8');
              await writeFile(join(next, 'index.html'), index.replace('Calculator of ozone dose', 'Calculator of ozone dose, next'));
              // A custom section: the same module in other bytes.
              const module = await readFile(join(next, 'dose.wasm'));
              await writeFile(join(next, 'dose.wasm'), Buffer.concat([module, Buffer.from([0, 5, 4, ...Buffer.from('next')])]));
              await relist(next);
              let whole = false;
              server = await serveSite(next, 0, { answer: (path) => (whole ? null : wrong(old, path, next)) });
              const { page } = browser;
              await page.setSize(1280, 900);
              await page.goto(server.url);
              await eventually(() => page.run(() => {
                const root = document.documentElement;
                return root.hasAttribute('data-ready') || root.hasAttribute('data-failed') ? true : undefined;
              }), 30_000, 'the page became ready or failed');
              assert.equal(await installOutcome(page, server), 'failed');
              assert.deepEqual(await page.run(() => caches.keys()), [], 'a failed install keeps no cache');
              assert.equal(await page.run(() => Boolean(navigator.serviceWorker.controller)), false);
              // The copy is complete: the next visit installs it.
              whole = true;
              server.byWorker.length = 0;
              await page.reload();
              await page.ready();
              await whenCached(page);
              await server.close();
              server = null;
              await page.reload();
              await page.ready();
              assert.equal(await page.text('h1'), 'Calculator of ozone dose, next');
              await page.typeInto(pages[1].concentration, concentration);
              await page.typeInto(pages[1].volume, volume);
              assert.equal(await page.text(pages[1].result), result);
              await noProblems(page);
            } finally {
              await server?.close();
              await rm(old, { recursive: true, force: true });
              await rm(next, { recursive: true, force: true });
            }
          });
        }

        // Hosts the worker gets the whole release from all the same, and a
        // cache that lost its files; each is then offline at every address
        // of the page.
        const whole = [
          ['a host with no folder index, the page opened as index.html', { noFolderIndex: true }, 'index.html',
            async () => {}, ['', 'index.html']],
          ['the site\'s Cache Storage cleared while its worker runs on', {}, '',
            async (page) => {
              await page.run(async () => Promise.all((await caches.keys()).map((name) => caches.delete(name))));
              await page.reload();
              await page.ready();
            }, ['']],
        ];
        for (const [name, options, opened, meanwhile, addresses] of whole) {
          test(`${name}: offline afterwards`, { timeout: TIMEOUT }, async () => {
            const own = await serveSiteWithRecorder(null, options);
            let closed = false;
            try {
              const { page } = browser;
              await page.setSize(1280, 900);
              await page.open(`${own.url}${opened}`);
              await whenCached(page);
              await meanwhile(page);
              await whenCached(page);
              await own.close();
              closed = true;
              for (const address of addresses) {
                await page.open(`${own.url}${address}`);
                assert.equal(await page.run(() => Boolean(navigator.serviceWorker.controller)), true, address);
                await page.typeInto(pages[1].concentration, concentration);
                await page.typeInto(pages[1].volume, volume);
                assert.equal(await page.text(pages[1].result), result, address);
                await noProblems(page);
              }
            } finally {
              if (!closed) await own.close();
            }
          });
        }
      }

      // On a phone the calculator comes first: the page's two fields, its
      // result and its Copy button on the first screen without scrolling,
      // and the page seen in the order it is read; with the longest result,
      // which takes two lines there.
      for (const [width, height] of [[360, 640], [320, 568]]) {
        test(`at ${width} × ${height}: each page's fields, result and Copy button on the first screen, seen in reading order`, { timeout: TIMEOUT }, async () => {
          const page = await fresh(width, height);
          for (const n of [1, 2]) {
            if (n === 2) await showPage(page, 2);
            await page.typeInto(pages[n].concentration, '99999');
            await page.typeInto(pages[n].volume, '99999');
            await page.run(() => window.scrollTo(0, 0));
            const on = [pages[n].concentration, pages[n].volume, pages[n].result, pages[n].copy].map((selector) => selector.slice(1));
            const found = await page.run(firstScreen, on);
            assert.ok(found.read >= 15, `${found.read} parts read`);
            assert.deepEqual({ ...found, read: undefined }, { scrolled: 0, outside: [], disorder: [], read: undefined }, `page ${n}`);
            if (screenshots) {
              await mkdir(screenshots, { recursive: true });
              await page.screenshot(join(screenshots, `${engine}-${locale}-${width}x${height}-page${n}.png`));
            }
          }
          await noProblems(page);
        });
      }

      for (const width of widths) {
        test(`at ${width} CSS px: no horizontal scrolling on either page, nor with the error box`, { timeout: TIMEOUT }, async () => {
          const page = await fresh(width, 900);
          const found = {};
          for (const n of [1, 2]) {
            if (n === 2) await showPage(page, 2);
            await page.typeInto(pages[n].concentration, '99999');
            await page.typeInto(pages[n].volume, '99999');
            found[`page ${n}`] = await overflow(page);
            if (screenshots && screenshotWidths.has(width)) {
              await mkdir(screenshots, { recursive: true });
              await page.screenshot(join(screenshots, `${engine}-${locale}-${width}-page${n}.png`));
            }
          }
          await page.typeInto(pages[2].concentration, 'x');
          assert.equal(await page.run(() => document.getElementById('error-box').open), true);
          found['error box'] = await overflow(page);
          assert.deepEqual(found, { 'page 1': 0, 'page 2': 0, 'error box': 0 },
            'how far each is wider than the viewport, in CSS px');
          await noProblems(page);
        });
      }
    });
  }
}

/**
 * In the page: WCAG's contrast of what is seen now against what it stands
 * on, from computed styles. Gives { page, texts, ring, selectedTab,
 * diagrams }: the page's background luminance; each text seen (an
 * element's own text, a field's value) with its contrast; the focused
 * element's ring against what surrounds it; the selected tab's bar against
 * its tab and what is above it; each diagram's background luminance.
 * Colours that are not rgb() come back as null contrasts, and fail.
 */
function colours() {
  const parse = (text) => {
    if (text === 'transparent') return [0, 0, 0, 0];
    const match = /^rgba?\(([^)]*)\)$/.exec(text);
    if (!match) return null;
    const parts = match[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [parts[0], parts[1], parts[2], parts[3] ?? 1];
  };
  // One colour over another, by its alpha.
  const over = (top, bottom) => {
    const alpha = top[3] + bottom[3] * (1 - top[3]);
    return [0, 1, 2].map((i) => (top[i] * top[3] + bottom[i] * bottom[3] * (1 - top[3])) / alpha).concat(alpha);
  };
  // What an element is painted on: the backgrounds up to the first opaque one, over a white canvas.
  const backgroundOf = (element) => {
    const layers = [];
    for (let at = element; at; at = at.parentElement) {
      const layer = parse(getComputedStyle(at).backgroundColor);
      if (!layer) return null;
      layers.push(layer);
      if (layer[3] === 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const luminance = (colour) => {
    const [r, g, b] = colour.slice(0, 3).map((value) => {
      const c = value / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (one, other) => {
    if (!one || !other) return null;
    const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
    return Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
  };
  const name = (element) => element.id || [element.localName, ...element.classList].join('.');
  const seen = (element) => element.getClientRects().length > 0 && !element.closest('.visually-hidden, [hidden]')
    && getComputedStyle(element).visibility === 'visible';

  const texts = [];
  for (const element of document.querySelectorAll('body *')) {
    if (!seen(element) || element.closest('svg')) continue;
    const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '')
      || (element.localName === 'input' && element.value !== '');
    if (!own) continue;
    const ground = backgroundOf(element);
    const ink = parse(getComputedStyle(element).color);
    texts.push({ what: name(element), contrast: contrast(ink && ground && over(ink, ground), ground) });
  }

  const focused = document.activeElement;
  let ring = null;
  if (focused && focused !== document.body) {
    const style = getComputedStyle(focused);
    const ground = backgroundOf(focused.parentElement);
    ring = { what: name(focused), style: style.outlineStyle, contrast: contrast(parse(style.outlineColor), ground) };
  }

  const tab = document.querySelector('[role="tab"][aria-selected="true"]');
  const bar = parse(getComputedStyle(tab).borderTopColor);
  const selectedTab = {
    onTab: contrast(bar, backgroundOf(tab)),
    above: contrast(bar, backgroundOf(tab.parentElement.parentElement)),
  };

  const diagrams = [...document.querySelectorAll('[role="tabpanel"] img')].filter(seen)
    .map((image) => Math.round(luminance(backgroundOf(image)) * 100) / 100);
  return { page: Math.round(luminance(backgroundOf(document.body)) * 100) / 100, texts, ring, selectedTab, diagrams };
}

// Both colour schemes, each asked of the engine as a user's system asks
// for it: Chromium by its media emulation, Firefox by the preference for
// the scheme pages see, WebKitGTK by GTK's dark theme (startEngine).
for (const engine of engineNames) {
  for (const [scheme, dark] of [['light', false], ['dark', true]]) {
    describe(`${engine}, the ${scheme} scheme`, { timeout: 5 * TIMEOUT }, () => {
      let browser;
      let server;
      before(async () => {
        server = await serveSiteWithRecorder();
        browser = await startEngine(engine, 'en-US', { scheme });
      });
      after(async () => {
        await browser?.close();
        await server?.close();
      });

      test(`the page in its ${scheme} colours: every text 4.5:1, the focus ring and the selected tab 3:1, the diagrams on white`, { timeout: TIMEOUT }, async () => {
        const { page } = browser;
        await page.setSize(1280, 900);
        await page.open(server.url);
        assert.equal(await page.run(() => matchMedia('(prefers-color-scheme: dark)').matches), dark, 'the engine asks for the scheme');
        if (screenshots) {
          // The first page with a dose, at a desktop's, a tablet's and a phone's size.
          await page.typeInto('#Edit1', '2500');
          await page.typeInto('#Edit2', '0.4');
          await page.run(() => document.activeElement.blur());
          await mkdir(screenshots, { recursive: true });
          for (const [width, height] of [[1280, 720], [820, 900], [360, 640]]) {
            await page.setSize(width, height);
            await page.screenshot(join(screenshots, `${engine}-${scheme}-${width}.png`));
          }
          await page.setSize(1280, 900);
        }
        const low = (found, least) => found.filter(({ contrast }) => !(contrast >= least));
        const seen = {};
        /** Checks what is seen now; `ring` also checks the focused element's ring. */
        const check = async (when, ring = false) => {
          const found = await page.run(colours);
          seen[when] = found;
          assert.ok(dark ? found.page < 0.05 : found.page > 0.8, `${when}: the page's luminance ${found.page}`);
          assert.deepEqual(low(found.texts, 4.5), [], `${when}: texts under 4.5:1`);
          assert.ok(found.selectedTab.onTab >= 3 && found.selectedTab.above >= 3, `${when}: the selected tab ${JSON.stringify(found.selectedTab)}`);
          assert.ok(found.diagrams.length === 1 && found.diagrams[0] > 0.95, `${when}: the diagram's card ${found.diagrams}`);
          if (ring) {
            assert.ok(found.ring && found.ring.style !== 'none' && found.ring.contrast >= 3,
              `${when}: the focus ring ${JSON.stringify(found.ring)}`);
          }
          return found;
        };
        // What the page writes at times: a status, the results, a note under
        // the fields, the Copy button's note.
        await page.run(() => { document.getElementById('core-status').textContent = 'The calculation is loading…'; });
        await page.typeInto('#Edit1', '1000');
        await page.typeInto('#Edit2', '0.2');
        await page.pasteInto('#Edit2', '123456');
        await page.click('#Copy1');
        await eventually(() => page.run(() => document.getElementById('Copied1').textContent || undefined), 5000, 'the note');
        assert.equal(await page.text('#Note1'), 'Not pasted into Volume of saline: the text would make more than 5 characters.');
        await check('page 1');
        // Each place the keyboard reaches, from the heading on, up to the
        // last (the focus that leaves the page for the browser's own does
        // not always come back to it).
        await page.click('h1');
        const last = await page.run(() => [...document.querySelectorAll('a[href], button, input')]
          .filter((element) => !element.disabled && element.tabIndex >= 0 && element.getClientRects().length > 0).at(-1).id || 'a');
        const rings = [];
        for (let step = 1; step <= 10 && rings.at(-1) !== last; step++) {
          await page.keys(['Tab']);
          rings.push((await check(`Tab ${step}`, true)).ring.what);
        }
        for (const place of ['TabSheet1-tab', 'Edit1', 'Edit2', 'Copy1']) assert.ok(rings.includes(place), `${place} among ${rings}`);
        // The second page, its result not current, and the error box over it.
        await page.click('#TabSheet2-tab');
        await page.typeInto('#Edit4', '100');
        await page.typeInto('#Edit3', '1');
        await page.typeInto('#Edit3', 'x');
        assert.equal(await page.run(() => document.getElementById('error-box').open), true);
        assert.equal(await page.run(() => document.getElementById('Label18').classList.contains('not-current')), true);
        const box = await check('page 2 and the error box', true);
        assert.equal(box.ring.what, 'error-ok');
        for (const part of ['error-title', 'error-message', 'error-ok', 'Label18']) {
          assert.ok(box.texts.some(({ what }) => what === part), `${part} among the texts checked`);
        }
        assert.deepEqual(await page.problems(), []);
      });
    });
  }
}
