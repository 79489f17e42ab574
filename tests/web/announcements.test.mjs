// SPDX-License-Identifier: GPL-3.0-or-later
// What the page gives screen readers to say, as a table: each row types into
// the page on a clock of its own (Playwright's) and lists every text written
// to the live region. The rules: a result is said once, after half a second
// without a change, or at once when the focus leaves its field for another
// place in the page; never while typing goes on; never for a failed
// calculation; never twice in a row. A result still waiting when the focus
// goes to another window is kept, and said once it is back, after a pause of
// its own if its pause ended meanwhile; a change in between withdraws it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedBrowserAndSite } from './support.mjs';

const shared = sharedBrowserAndSite();

const GAP = 120; // ms between keys: quick typing, well inside the pause

// Steps: ['type', field, text] enters the field (its text selected) and types
// key by key, GAP ms apart; ['type-more', field, text] types on where the
// caret is; ['wait', ms]; ['key', name] presses one key; ['tab', n] shows page
// n; ['away'] and ['back'] switch to another window and back; ['drop', field,
// text] puts text into a field from elsewhere, as a drop from another window
// does; ['said', [...texts]] checks everything said since the last check.
// Entering another field is leaving the last one: what waited is said then.
const rows = [
  ['said once after the pause, not before', [
    ['type', '#Edit2', '2'], ['wait', 499], ['said', []], ['wait', 1], ['said', ['The Doze is 0 mcg']],
    ['wait', 9000], ['said', []],
  ]],
  ['nothing while typing goes on, then the last result', [
    ['type', '#Edit2', '4'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '99999'], ['said', []], ['wait', 500], ['said', ['The Doze is 79999.2 mcg']],
  ]],
  ['a pause a millisecond short is still typing', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '5'], ['wait', 499], ['type-more', '#Edit1', '0'], ['wait', 499], ['said', []],
    ['wait', 1], ['said', ['The Doze is 30 mcg']],
  ]],
  ['nothing for a failed calculation, and the result before it stays unsaid', [
    ['type', '#Edit2', '2'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '5'], ['type', '#Edit1', '-'], ['wait', 9000], ['said', []],
    ['key', 'Escape'], ['wait', 9000], ['said', []],
  ]],
  ['a result already said is not said again', [
    ['type', '#Edit2', '2'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '10'], ['wait', 500], ['said', ['The Doze is 4 mcg']],
    ['key', 'Backspace'], ['type-more', '#Edit1', '0'], ['wait', 9000], ['said', []],
    ['key', 'Backspace'], ['type-more', '#Edit1', '5'], ['wait', 500], ['said', ['The Doze is 6 mcg']],
  ]],
  ['a result that comes back after an error is said, though the same as before it', [
    ['type', '#Edit2', '2'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '5'], ['wait', 500], ['said', ['The Doze is 2 mcg']],
    ['type-more', '#Edit1', 'x'], ['key', 'Escape'], ['key', 'Backspace'], ['wait', 499], ['said', []],
    ['wait', 1], ['said', ['The Doze is 2 mcg']],
  ]],
  ['leaving the field says it at once, and only once', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['key', 'Tab'], ['said', ['The Doze is 4.2 mcg']],
    ['wait', 9000], ['said', []],
  ]],
  ['another window: a result whose pause ends meanwhile is kept, and said a pause after the return', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['away'], ['said', []], ['wait', 9000], ['said', []],
    ['back'], ['wait', 499], ['said', []], ['wait', 1], ['said', ['The Doze is 4.2 mcg']],
    ['away'], ['back'], ['wait', 9000], ['said', []],
  ]],
  ['another window and back before the pause is over: said when it ends, once', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['wait', 100], ['away'], ['wait', 100], ['back'], ['wait', 299], ['said', []],
    ['wait', 1], ['said', ['The Doze is 4.2 mcg']], ['wait', 9000], ['said', []],
  ]],
  ['a field changed while in another window: only its new result is said, after the return', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['away'], ['wait', 1000], ['drop', '#Edit1', '5'], ['wait', 9000], ['said', []],
    ['back'], ['wait', 500], ['said', ['The Doze is 3 mcg']], ['wait', 9000], ['said', []],
  ]],
  ['a field changed to a failure while in another window: nothing is said on the return', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['away'], ['wait', 1000], ['drop', '#Edit1', 'x'], ['back'], ['wait', 9000], ['said', []],
  ]],
  ['back from another window, leaving the field for the next says at once again', [
    ['type', '#Edit2', '3'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit1', '7'], ['wait', 500], ['said', ['The Doze is 4.2 mcg']],
    ['away'], ['back'], ['type-more', '#Edit1', '0'], ['key', 'Tab'], ['said', ['The Doze is 42 mcg']],
  ]],
  ['the second page speaks its own result, also when the words are the same', [
    ['type', '#Edit2', '5'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['tab', 2], ['type', '#Edit3', '5'], ['wait', 500], ['said', ['The Doze is 0 mcg']],
    ['type', '#Edit4', '100'], ['wait', 500], ['said', ['The Doze is 67 mcg']],
  ]],
];

for (const [name, steps] of rows) {
  test(name, async () => {
    const context = await shared.browser.newContext();
    const page = await context.newPage();
    // Another window takes the focus as Chromium shows a page that: its
    // document has no focus from the field's blur on (no element gets it
    // in the page), then the window's blur; on the return, the window's
    // focus and then the field's. Headless, Chromium has no other window.
    await page.addInitScript(() => {
      window.inAnotherWindow = false;
      const hasFocus = Document.prototype.hasFocus;
      Document.prototype.hasFocus = function hasFocusHere() {
        return !window.inAnotherWindow && hasFocus.call(this);
      };
    });
    // The page's clock moves only when a step moves it.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
    await page.goto(shared.server.url);
    await page.waitForSelector('html[data-ready]');
    // Every text written to the live region, in order.
    await page.evaluate(() => {
      window.said = [];
      const region = document.getElementById('announcement');
      // Emptied is not said.
      new MutationObserver(() => region.textContent && window.said.push(region.textContent)).observe(region, { childList: true, subtree: true, characterData: true });
    });
    let heard = 0;
    for (const [what, ...args] of steps) {
      if (what === 'type' || what === 'type-more') {
        const [field, text] = args;
        if (what === 'type') {
          await page.focus(field);
          await page.keyboard.press('ControlOrMeta+A');
        }
        for (const [i, key] of [...text].entries()) {
          if (i > 0) await page.clock.runFor(GAP);
          await page.keyboard.type(key);
        }
      } else if (what === 'wait') {
        await page.clock.runFor(args[0]);
      } else if (what === 'key') {
        await page.keyboard.press(args[0]);
      } else if (what === 'away') {
        await page.evaluate(() => {
          window.inAnotherWindow = true;
          const field = document.activeElement;
          field.dispatchEvent(new FocusEvent('blur', { relatedTarget: null }));
          field.dispatchEvent(new FocusEvent('focusout', { relatedTarget: null, bubbles: true }));
          window.dispatchEvent(new FocusEvent('blur'));
        });
      } else if (what === 'back') {
        await page.evaluate(() => {
          window.inAnotherWindow = false;
          const field = document.activeElement;
          window.dispatchEvent(new FocusEvent('focus'));
          field.dispatchEvent(new FocusEvent('focus'));
          field.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
        });
      } else if (what === 'drop') {
        const [field, text] = args;
        await page.$eval(field, (element, dropped) => {
          element.value = dropped;
          element.dispatchEvent(new InputEvent('input', { inputType: 'insertFromDrop', bubbles: true }));
        }, text);
      } else if (what === 'tab') {
        await page.click(`#TabSheet${args[0]}-tab`);
      } else if (what === 'said') {
        const said = await page.evaluate(() => window.said);
        assert.deepEqual(said.slice(heard), args[0]);
        heard = said.length;
      }
    }
    await context.close();
  });
}
