// SPDX-License-Identifier: GPL-3.0-or-later
// Keystroke to result in Debian's Chromium: the time from a key event in the
// concentration field of the first page (#Edit1) to the result (#Label7)
// holding its new text, measured inside the page, two ways.
//  - Dispatched: the field's value set and an InputEvent dispatched, timed
//    with performance.now() around the dispatch (the page computes in its
//    input handler, synchronously); the label is checked to have changed.
//  - Typed: real key presses through the DevTools protocol, up to the input
//    event's last listener (bubbling to the window, after the page's own),
//    where the label is checked to hold new text; from the input event's
//    first listener (the page's handler alone), from the beforeinput (the
//    browser's editing of the field as well), from the keydown's first
//    listener (a key's down and its character reach the page as two
//    events), and from the keydown's timeStamp (when the browser made it).
//    The same keys typed into a bare field whose handler only copies its
//    text to a label give the floor: what the browser takes on its own.
// The pages are served cross-origin isolated, the only way Chromium's
// performance.now() ticks in 5 µs rather than 100 µs.
//
//   node keystroke.mjs SITE [keystrokes, 1000]
import { chromium } from 'playwright-core';
import { chromiumFlags, chromiumPath, serveSite, summary } from './support.mjs';

const [site, countText = '1000'] = process.argv.slice(2);
if (!site) {
  console.error('usage: node keystroke.mjs SITE [keystrokes]');
  process.exit(2);
}
const count = Math.max(1, Number.parseInt(countText, 10) || 1000);
const warmUp = 200;

const floorPage = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>floor</title>
<script type="module">
const field = document.getElementById('Edit1');
const label = document.getElementById('Label7');
field.addEventListener('input', () => { label.textContent = field.value + ' mcg'; });
document.documentElement.dataset.ready = '';
</script></head>
<body><input id="Edit1" inputmode="decimal" maxlength="5" value="0" autocomplete="off" spellcheck="false">
<p id="Label7">0 mcg</p></body></html>
`;

const server = await serveSite(site, {
  isolate: true,
  extra: { '/keystroke-floor.html': { type: 'text/html; charset=utf-8', body: Buffer.from(floorPage) } },
});
const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumFlags, headless: true });
// The page's own errors are counted and shown, not fatal: the times stand,
// with whatever the errors cost in them.
const problems = new Map();

async function open(url) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', (error) => {
    const text = String(error.stack || error).split('\n').slice(0, 2).join(' ').replaceAll(server.url, '/');
    problems.set(text, (problems.get(text) ?? 0) + 1);
  });
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  return page;
}

/** The same keystrokes into the focused #Edit1 as times in ms: [from input, beforeinput, keydown, timeStamp]. */
async function typeInto(page) {
  // The field cycles 1 → 12 → 123 → 1234 → 123 → 12 → 1: every step a new
  // number and so a new result, and never an empty field (an error).
  await page.fill('#Edit1', '1');
  await page.focus('#Edit1');
  await page.evaluate(() => {
    const label = document.getElementById('Label7');
    const state = { samples: [], unchanged: 0, keydown: null, stamp: null, beforeinput: null, input: null };
    window.keystrokeBench = state;
    let before = null;
    const now = () => performance.now();
    window.addEventListener('keydown', (event) => {
      state.keydown = now();
      state.stamp = event.timeStamp;
      before = label.textContent;
    }, { capture: true });
    window.addEventListener('beforeinput', () => { state.beforeinput = now(); }, { capture: true });
    window.addEventListener('input', () => { state.input = now(); }, { capture: true });
    window.addEventListener('input', () => {
      const end = now();
      if (state.keydown === null) return;
      if (label.textContent === before) state.unchanged++;
      else state.samples.push([end - state.input, end - state.beforeinput, end - state.keydown, end - state.stamp]);
      state.keydown = null;
    });
  });
  const cycle = ['2', '3', '4', 'Backspace', 'Backspace', 'Backspace'];
  for (let i = 0; i < warmUp + count; i++) {
    if (i === warmUp) await page.evaluate(() => { window.keystrokeBench.samples.length = 0; });
    await page.keyboard.press(cycle[i % cycle.length]);
  }
  const typed = await page.evaluate(() => window.keystrokeBench);
  if (typed.unchanged) throw new Error(`${typed.unchanged} key presses left the result as it was`);
  if (typed.samples.length !== count) throw new Error(`${count} key presses gave ${typed.samples.length} results`);
  return typed.samples;
}

try {
  const page = await open(server.url);
  const isolated = await page.evaluate(() => self.crossOriginIsolated);
  const tick = await page.evaluate(() => {
    // The smallest step performance.now() takes.
    let smallest = Infinity;
    for (let i = 0; i < 2000; i++) {
      const a = performance.now();
      let b = performance.now();
      while (b === a) b = performance.now();
      smallest = Math.min(smallest, b - a);
    }
    return smallest;
  });
  console.log(`Chromium ${browser.version()}, cross-origin isolated: ${isolated}, ` +
    `performance.now() step ${(tick * 1000).toFixed(1)} µs`);

  // No volume of 0, so that every concentration gives a result of its own.
  await page.fill('#Edit2', '2');
  const dispatched = await page.evaluate(({ count, warmUp }) => {
    const field = document.getElementById('Edit1');
    const label = document.getElementById('Label7');
    const times = [];
    let unchanged = 0;
    for (let i = 0; i < warmUp + count; i++) {
      const before = label.textContent;
      const text = String(100 + (i % 2) * 11 + (i % 400));
      field.value = text;
      const start = performance.now();
      field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text.at(-1) }));
      const end = performance.now();
      if (label.textContent === before) unchanged++;
      if (i >= warmUp) times.push(end - start);
    }
    return { times, unchanged };
  }, { count, warmUp });
  if (dispatched.unchanged) throw new Error(`${dispatched.unchanged} dispatched keystrokes left the result as it was`);

  const typed = await typeInto(page);
  const floor = await typeInto(await open(`${server.url}keystroke-floor.html`));

  const ms = (value) => `${value.toFixed(3)} ms`;
  const line = (title, values) => {
    const s = summary(values);
    console.log(`  ${title.padEnd(40)} median ${ms(s.median)}  p90 ${ms(s.p90)}  mean ${ms(s.mean)}  max ${ms(s.max)}`);
    return s;
  };
  const column = (samples, at) => samples.map((sample) => sample[at]);
  console.log(`Keystroke to result, ${count} keystrokes each (after ${warmUp} to warm up), budget 1 ms median:`);
  const main = line('dispatched InputEvent → #Label7', dispatched.times);
  const starts = ['input event', 'beforeinput', 'keydown listener', 'keydown timeStamp'];
  const typedLines = starts.map((start, at) => line(`typed: ${start} → #Label7 set`, column(typed, at)));
  starts.forEach((start, at) => line(`floor: ${start} → label set`, column(floor, at)));
  console.log(`  Budget, median ≤ 1 ms: dispatched ${main.median <= 1 ? 'within' : 'OVER'}; ` +
    `typed from the keydown's timeStamp ${typedLines[3].median <= 1 ? 'within' : 'OVER'}`);
  for (const [text, times] of problems) console.log(`  WARNING: the page threw ${times}×: ${text}`);
} finally {
  await browser.close();
  await server.close();
}
