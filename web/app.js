// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator page. The calculation itself is the desktop program's C++
// core, compiled to WebAssembly (dose.wasm); this module only carries texts
// between the fields, the core and the page.

/** Which formula a page computes, as the core numbers them. */
export const Formula = Object.freeze({ continued: 0, stopped: 1 });

/** How long the fields must rest before a result is spoken, in ms. */
const PAUSE = 500;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * Instantiates the core from dose.wasm (a Response, a promise of one, or the
 * bytes) and returns calculate(formula, concentration, volume, separator),
 * which gives { ok, text }: the result text ("40 mcg") or the error message.
 */
export async function loadCore(source) {
  const { instance } = await instantiate(await source);
  const core = instance.exports;
  core._initialize();
  const capacity = core.ozone_input_capacity();
  return function calculate(formula, concentration, volume, separator) {
    const area = new Uint8Array(core.memory.buffer, core.ozone_input_area(), capacity);
    let used = 0;
    const lengths = [concentration, volume, separator].map((text) => {
      const { read, written } = encoder.encodeInto(text, area.subarray(used));
      if (read !== text.length) throw new RangeError('text too long for the calculation');
      used += written;
      return written;
    });
    const status = core.ozone_calculate(formula, ...lengths);
    if (status < 0) throw new RangeError('text too long for the calculation');
    const output = new Uint8Array(core.memory.buffer, core.ozone_output(), core.ozone_output_length());
    return { ok: status === 1, text: decoder.decode(output) };
  };
}

async function instantiate(source) {
  if (source instanceof Response) {
    // Some static hosts send .wasm without its media type, which streaming
    // compilation refuses; the bytes compile all the same.
    try {
      return await WebAssembly.instantiateStreaming(source.clone(), {});
    } catch {
      return WebAssembly.instantiate(await source.arrayBuffer(), {});
    }
  }
  return WebAssembly.instantiate(source, {});
}

/** The decimal separator of a locale: its one character, else ".". */
function decimalSeparatorOf(locale) {
  let separator = '.';
  try {
    const part = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === 'decimal');
    if (part) separator = part.value;
  } catch {
    // A language tag the browser does not know: the default stands.
  }
  return [...separator].length === 1 ? separator : '.';
}

/** The error box's text: a full stop appended unless the message ends in one or below it. */
function errorBoxText(message) {
  return message !== '' && message.charCodeAt(message.length - 1) > 46 ? `${message}.` : message;
}

/**
 * Speaks each page's result once the user pauses: one polite live region,
 * written PAUSE ms after the last change, or at once when the focus leaves
 * the field first. Nothing per keystroke, nothing twice in a row for a page,
 * and nothing for a failed calculation, whose error box speaks for itself.
 */
class Announcer {
  constructor(region) {
    this.region = region;
    this.waiting = new Map(); // page → { timer, text }
    this.lastSaid = new Map(); // page → text
  }

  /** A field changed: whatever waited to be said for its page is withdrawn. */
  changed(page) {
    const waiting = this.waiting.get(page);
    if (!waiting) return;
    clearTimeout(waiting.timer);
    this.waiting.delete(page);
  }

  /** A calculation wrote a result: it is said after the pause. */
  written(page, text) {
    this.changed(page);
    const timer = setTimeout(() => this.say(page, text), PAUSE);
    this.waiting.set(page, { timer, text });
  }

  /** The focus left one of the page's fields: a waiting result is said now. */
  left(page) {
    const waiting = this.waiting.get(page);
    if (!waiting) return;
    clearTimeout(waiting.timer);
    this.say(page, waiting.text);
  }

  say(page, text) {
    this.waiting.delete(page);
    if (this.lastSaid.get(page) === text) return;
    this.lastSaid.set(page, text);
    // A new node each time, so that the same words from the other page are
    // still news to the screen reader.
    const line = document.createElement('p');
    line.textContent = text;
    this.region.replaceChildren(line);
  }
}

/** The two pages as the WAI-ARIA tabs pattern: arrows, Home and End move and select. */
function setUpTabs(tablist) {
  const tabs = [...tablist.querySelectorAll('[role="tab"]')];
  const select = (chosen, focus) => {
    for (const tab of tabs) {
      const selected = tab === chosen;
      tab.setAttribute('aria-selected', String(selected));
      tab.tabIndex = selected ? 0 : -1;
      document.getElementById(tab.getAttribute('aria-controls')).hidden = !selected;
    }
    if (focus) chosen.focus();
  };
  tablist.addEventListener('click', (event) => {
    const tab = event.target.closest('[role="tab"]');
    if (tab) select(tab, true);
  });
  tablist.addEventListener('keydown', (event) => {
    const at = tabs.indexOf(document.activeElement);
    if (at < 0) return;
    const next = {
      ArrowRight: (at + 1) % tabs.length,
      ArrowLeft: (at - 1 + tabs.length) % tabs.length,
      Home: 0,
      End: tabs.length - 1,
    }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    select(tabs[next], true);
  });
}

/**
 * The error box: the program's title as caption, the message, one OK button.
 * The live region is emptied first: when the box closes, the page comes back
 * to the screen reader, which would read a result left there once more.
 */
function setUpErrorBox(dialog, region) {
  const message = dialog.querySelector('#error-message');
  let returnTo = null;
  dialog.querySelector('#error-ok').addEventListener('click', () => dialog.close());
  // Closed by OK or by Escape: the focus goes back to the field, its text as it was.
  dialog.addEventListener('close', () => returnTo?.focus());
  return (field, text) => {
    returnTo = field;
    message.textContent = errorBoxText(text);
    region.replaceChildren();
    dialog.showModal();
  };
}

async function start() {
  const calculate = await loadCore(fetch(new URL('dose.wasm', import.meta.url)));
  const region = document.getElementById('announcement');
  const announcer = new Announcer(region);
  const showError = setUpErrorBox(document.getElementById('error-box'), region);
  setUpTabs(document.querySelector('[role="tablist"]'));

  let separator = '.';
  const hints = document.querySelectorAll('.hint');
  const readSeparator = () => {
    separator = decimalSeparatorOf(navigator.language);
    for (const hint of hints) hint.textContent = `separator is: ${separator}`;
  };
  readSeparator();
  // A change of the browser's language takes effect from the next change of a field.
  window.addEventListener('languagechange', readSeparator);

  for (const page of document.querySelectorAll('[role="tabpanel"]')) {
    const formula = Number(page.dataset.formula);
    const concentration = page.querySelector('[data-role="concentration"]');
    const volume = page.querySelector('[data-role="volume"]');
    const caption = page.querySelector('.caption');
    const result = page.querySelector('.result');
    const recalculate = (field) => {
      announcer.changed(page);
      const outcome = calculate(formula, concentration.value, volume.value, separator);
      if (!outcome.ok) {
        showError(field, outcome.text);
        return;
      }
      result.textContent = outcome.text;
      announcer.written(page, `${caption.textContent} ${outcome.text}`);
    };
    for (const field of [concentration, volume]) {
      field.addEventListener('input', (event) => {
        // Mid-composition text is not what the user means yet.
        if (!event.isComposing) recalculate(field);
      });
      field.addEventListener('compositionend', () => recalculate(field));
      field.addEventListener('blur', () => announcer.left(page));
    }
  }
  document.documentElement.dataset.ready = '';
}

if (typeof document !== 'undefined') {
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {
      // Without it the page still works, only not offline.
    });
  }
  start();
}
