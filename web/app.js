// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator page: carries texts between the fields, the core (core.js)
// and the page. No number is shown that the core did not calculate from the
// fields' present texts: while the core loads the results are empty, and
// when it cannot be used the page says so and the fields take no input. A
// result kept after a change that could not be calculated is marked as not
// current, in look and in words, until the next result replaces it; only a
// current result is copied.
import { CoreError, TextRefused, decimalSeparatorOf, formulaNamed, hasControlCharacter, loadCore } from './core.js';

/** How long the fields must rest before a result is spoken, in ms. */
const PAUSE = 500;
/**
 * The most characters a field takes. No maxlength says it: a browser cuts an
 * IME's commit, dictation or autofill at maxlength, and what is left can look
 * like the number meant. The page refuses such a change whole instead.
 */
const FIELD_LENGTH = 5;

/** Why a copy of a result that is not current was refused. */
const NOT_CURRENT_NOTE = 'Not copied: the dose shown is not current.';

/** The error box's text: a full stop appended unless the message ends in one or below it. */
function errorBoxText(message) {
  return message !== '' && message.charCodeAt(message.length - 1) > 46 ? `${message}.` : message;
}

/** Why a field's text is not taken, in the note's words; null when it is. */
function refusal(text) {
  if (hasControlCharacter(text)) return 'holds a control character';
  if (text.length > FIELD_LENGTH) return `would make more than ${FIELD_LENGTH} characters`;
  return null;
}

/** Whether `after` is `before` with one character put in somewhere: what one key does. */
function oneCharacterMore(before, after) {
  let at = 0;
  while (at < before.length && before[at] === after[at]) at++;
  const added = after.codePointAt(at) > 0xffff ? 2 : 1;
  return after.length === before.length + added && after.slice(0, at) + after.slice(at + added) === before;
}

/**
 * The result and the text to copy for a selection that holds part of a
 * result and nothing else but blank space, as a triple click's does (it runs
 * on to the next line): that part, without the blank space. Null for any
 * other selection, which is copied as the browser copies it.
 */
function selectedResultText(selection, results) {
  if (!selection || selection.rangeCount !== 1 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  const result = results.find((candidate) => range.intersectsNode(candidate));
  if (!result) return null;
  const part = document.createRange();
  part.selectNodeContents(result);
  if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
  if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
  const text = part.toString().trim();
  return text !== '' && text === selection.toString().trim() ? { result, text } : null;
}

/** A separator in words, for the fields' descriptions. */
function separatorInWords(separator) {
  return { '.': 'period', ',': 'comma' }[separator] ?? separator;
}

/**
 * Speaks each page's result once the user pauses: one polite live region,
 * written PAUSE ms after the last change, or at once when the focus leaves
 * the field first for another place in the page. Nothing per keystroke,
 * nothing twice in a row for a page, and nothing for a failed calculation,
 * whose error box speaks for itself; after one, the next result is news
 * again.
 *
 * While the focus is in another window, a result is kept instead: screen
 * readers drop what a page without the focus says. One whose pause ended
 * meanwhile gets a pause of its own on the return, so that the window's and
 * the field's names are heard first; a change meanwhile withdraws it.
 */
class Announcer {
  constructor(region) {
    this.region = region;
    this.waiting = new Map(); // page → { timer, text, kept }
    this.lastSaid = new Map(); // page → text
    this.away = false; // the focus is in another window
  }

  /** A field changed: whatever waited to be said for its page is withdrawn. */
  changed(page) {
    const waiting = this.waiting.get(page);
    if (!waiting) return;
    clearTimeout(waiting.timer);
    this.waiting.delete(page);
  }

  /** A calculation failed: the page's next result is said even if it is the last one said. */
  failed(page) {
    this.changed(page);
    this.lastSaid.delete(page);
  }

  /** A calculation wrote a result: it is said after the pause. */
  written(page, text) {
    this.changed(page);
    const waiting = { timer: null, text, kept: false };
    this.#wait(page, waiting);
    this.waiting.set(page, waiting);
  }

  #wait(page, waiting) {
    waiting.timer = setTimeout(() => {
      if (this.away) waiting.kept = true;
      else this.say(page, waiting.text);
    }, PAUSE);
  }

  /**
   * The focus left one of the page's fields: a waiting result is said now,
   * unless the document lost the focus to another window.
   */
  left(page) {
    if (!document.hasFocus()) {
      this.leftTheWindow();
      return;
    }
    const waiting = this.waiting.get(page);
    if (!waiting) return;
    clearTimeout(waiting.timer);
    this.say(page, waiting.text);
  }

  /** The focus went to another window: results wait for its return. */
  leftTheWindow() {
    this.away = true;
  }

  /** The focus is back in the page: a result kept meanwhile is said after a pause. */
  back() {
    if (!this.away) return;
    this.away = false;
    for (const [page, waiting] of this.waiting) {
      if (!waiting.kept) continue;
      waiting.kept = false;
      this.#wait(page, waiting);
    }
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
    // Alt+arrows go back and forward in history, and the others are the
    // browser's or the system's: only plain keys move between the tabs.
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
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
    message.textContent = errorBoxText(text);
    if (dialog.open) return; // the box already up keeps its field
    returnTo = field;
    region.replaceChildren();
    dialog.showModal();
  };
}

/** The words for why the core cannot be used. */
function reasonInWords(error) {
  const detail = error.detail ? ` (${error.detail})` : '';
  switch (error.reason) {
    case 'unavailable': return 'WebAssembly is turned off or missing in this browser.';
    case 'too-old': return 'the browser is too old for this page.';
    case 'download': return `the calculation could not be downloaded${detail}.`;
    // Safari before 16 knows no 'wasm-unsafe-eval', and so refuses the
    // module under the page's own policy: there is no setting to look for.
    case 'policy': return 'the browser is too old for this page, or its settings do not allow WebAssembly.';
    case 'damaged': return 'the downloaded calculation is damaged.';
    // The service worker gives a page only the files of its own release.
    case 'release': return 'this release of the page is no longer complete, neither kept in the browser nor on its web server. Reload the page.';
    case 'fault': return `the calculation stopped with an error${detail}. Change a field to calculate again.`;
    default: return `the calculation could not be started${detail}.`;
  }
}

/** The status for a core that cannot be used. */
function statusOf(error) {
  if (error.reason === 'file') {
    return 'This page cannot calculate the dose when it is opened as a file. Open it from a web server: '
      + 'scripts/web.sh of the source serves it, as does any static web server given this folder.';
  }
  return `This browser cannot calculate the dose: ${reasonInWords(error)}`;
}

/** What this page needs of the browser beyond the module syntax it is written in. */
function missingFeature() {
  if (typeof WebAssembly !== 'object') return 'unavailable';
  if (typeof HTMLDialogElement !== 'function' || !('showModal' in HTMLDialogElement.prototype)) return 'too-old';
  if (typeof Element.prototype.replaceChildren !== 'function') return 'too-old';
  return null;
}

/** The page's state: the core, and the fields and results it answers for. */
class Page {
  constructor() {
    this.root = document.documentElement;
    this.status = document.getElementById('core-status');
    this.fields = [...document.querySelectorAll('[data-role]')];
    this.core = null;
    this.separator = '.';
    this.region = document.getElementById('announcement');
    this.announcer = new Announcer(this.region);
    this.showError = setUpErrorBox(document.getElementById('error-box'), this.region);
    this.pages = [...document.querySelectorAll('[role="tabpanel"]')].map((element) => this.#setUpPage(element));
    this.#readSeparator();
    document.addEventListener('copy', (event) => this.#copying(event));
    // Another window takes the focus, and gives it back.
    window.addEventListener('blur', (event) => {
      if (event.target === window) this.announcer.leftTheWindow();
    });
    window.addEventListener('focus', (event) => {
      if (event.target === window) this.announcer.back();
    });
    // The browser's language changed: the new separator for the hints and both results.
    window.addEventListener('languagechange', () => {
      this.#readSeparator();
      for (const page of this.pages) this.calculate(page, null, { again: true });
    });
  }

  #readSeparator() {
    this.separator = decimalSeparatorOf(navigator.language);
    for (const hint of document.querySelectorAll('.hint')) hint.textContent = `separator is: ${this.separator}`;
    for (const words of document.querySelectorAll('.hint-words')) {
      words.textContent = `separator is: ${separatorInWords(this.separator)}`;
    }
  }

  #setUpPage(element) {
    const page = {
      element,
      formula: formulaNamed(element.dataset.formula), // null: none of the core's
      concentration: element.querySelector('[data-role="concentration"]'),
      volume: element.querySelector('[data-role="volume"]'),
      caption: element.querySelector('.caption'),
      result: element.querySelector('.result'),
      stale: element.querySelector('.stale'), // says that the result is not current
      copy: element.querySelector('.copy'),
      copied: element.querySelector('.copied'), // what the Copy button did
      note: element.querySelector('.fields .note'),
      calculated: null, // the texts the result was calculated from
      typed: null, // the field last typed into while the core was not ready
    };
    page.copy.addEventListener('click', () => this.#copy(page));
    for (const field of [page.concentration, page.volume]) {
      // The text last taken, and the selection before the change under way:
      // a change refused puts both back.
      let before = field.value;
      let selection = null;
      const remember = () => { selection = [field.selectionStart, field.selectionEnd]; };
      field.addEventListener('beforeinput', (event) => {
        if (event.isComposing) return;
        remember();
        // One key past the last character is refused without a word, as a
        // field with a maxlength does.
        const { inputType, data } = event;
        if (inputType === 'insertText' && data && [...data].length === 1
            && field.value.length - (field.selectionEnd - field.selectionStart) + data.length > FIELD_LENGTH) {
          event.preventDefault();
        }
      });
      field.addEventListener('compositionstart', remember);
      field.addEventListener('paste', (event) => {
        this.#vetInsertion(page, field, event, event.clipboardData?.getData('text/plain') ?? '');
      });
      let draggedFromHere = false;
      field.addEventListener('dragstart', () => { draggedFromHere = true; });
      field.addEventListener('dragend', () => { draggedFromHere = false; });
      field.addEventListener('drop', (event) => {
        // Text moved within the field leaves its length as it was.
        if (!draggedFromHere) this.#vetInsertion(page, field, event, event.dataTransfer?.getData('text/plain') ?? '', true);
      });
      const changed = () => {
        const why = refusal(field.value);
        if (why) {
          // However it came in (typed, composed, dictated, filled in), it
          // goes back whole: one key too many silently, anything else with
          // the note.
          const oneKey = !hasControlCharacter(field.value) && oneCharacterMore(before, field.value);
          field.value = before;
          if (selection && document.activeElement === field) field.setSelectionRange(...selection);
          selection = null;
          if (!oneKey) this.#note(page, field, why);
          return;
        }
        // The input that follows a composition refused at its end.
        if (field.value === before) return;
        before = field.value;
        selection = null;
        page.note.textContent = '';
        this.calculate(page, field);
      };
      // Mid-composition text is not what the user means yet.
      field.addEventListener('input', (event) => event.isComposing || changed());
      field.addEventListener('compositionend', changed);
      field.addEventListener('blur', () => this.announcer.left(page));
      field.addEventListener('focus', () => this.announcer.back());
    }
    return page;
  }

  /** A paste or a drop goes in whole or not at all, never cut at the field's length. */
  #vetInsertion(page, field, event, text, dropped = false) {
    const selected = dropped ? 0 : (field.selectionEnd ?? 0) - (field.selectionStart ?? 0);
    let why = null;
    if (hasControlCharacter(text)) why = 'holds a control character';
    else if (field.value.length - selected + text.length > FIELD_LENGTH) {
      why = `would make more than ${FIELD_LENGTH} characters`;
    }
    if (!why) return;
    event.preventDefault();
    this.#note(page, field, why);
  }

  #note(page, field, why) {
    const label = document.querySelector(`label[for="${field.id}"]`).textContent;
    page.note.textContent = `Not pasted into ${label}: the text ${why}.`;
  }

  /** A result the core calculated from the page's present texts. */
  #showResult(page, text) {
    page.result.textContent = text;
    this.#markCurrent(page, true);
  }

  /** No result: nothing is shown, so nothing is marked. */
  #clearResult(page) {
    page.result.textContent = '';
    this.#markCurrent(page, true);
  }

  /**
   * Whether the result shown follows the fields. One that does not keeps
   * its text, struck through (style.css), and is described as not current;
   * its own text stays the result's alone, for copying and for the screen
   * reader's reading of it.
   */
  #markCurrent(page, current) {
    // What the note said of the last copy is about a result gone by.
    page.copied.replaceChildren();
    // An empty result says nothing, current or not.
    const marked = !current && page.result.textContent !== '';
    page.result.classList.toggle('not-current', marked);
    page.stale.hidden = !marked;
    if (marked) page.result.setAttribute('aria-describedby', page.stale.id);
    else page.result.removeAttribute('aria-describedby');
  }

  /**
   * The Copy button: the result's text exactly as shown, when it is
   * current; the note says what happened.
   */
  #copy(page) {
    const say = (text) => this.#copyNote(page, text);
    const text = page.result.textContent;
    if (text === '') {
      say('Not copied: there is no dose yet.');
      return;
    }
    if (page.result.classList.contains('not-current')) {
      say(NOT_CURRENT_NOTE);
      return;
    }
    const refused = () => say('Not copied: the browser did not let the page write to the clipboard.');
    // Only a secure context (https, or this machine) has the clipboard.
    if (!navigator.clipboard?.writeText) {
      refused();
      return;
    }
    navigator.clipboard.writeText(text).then(() => say(`Copied: ${text}`), refused);
  }

  /**
   * What a copy of page's result did, in its note: a new text node each
   * time, so that the same words after a second try are news too.
   */
  #copyNote(page, text) {
    page.copied.replaceChildren(document.createTextNode(text));
  }

  /**
   * A copy of a selection of a result takes its text alone, without the
   * line break after it; of a result that is not current, nothing, as the
   * Copy button refuses it.
   */
  #copying(event) {
    const selected = selectedResultText(document.getSelection(), this.pages.map(({ result }) => result));
    if (selected === null || !event.clipboardData) return;
    event.preventDefault();
    if (selected.result.classList.contains('not-current')) {
      this.#copyNote(this.pages.find(({ result }) => result === selected.result), NOT_CURRENT_NOTE);
      return;
    }
    event.clipboardData.setData('text/plain', selected.text);
  }

  /**
   * Calculates a page from its fields' texts, once for each change of them
   * (an IME's commit can bring both compositionend and input). `again`
   * calculates unchanged texts, for the core's first results and a new
   * separator, which are not spoken: the user typed nothing.
   */
  calculate(page, field, { again = false } = {}) {
    if (!this.core || !this.core.ready) {
      // Once the core is ready every page is calculated; what was typed
      // meanwhile is spoken then.
      if (!again) page.typed = field;
      page.calculated = null;
      // A fresh instance is starting after a fault: the change waits for it.
      if (this.core) this.core.renewal.then(() => this.#calculateTyped(), () => {});
      return;
    }
    const texts = [page.concentration.value, page.volume.value, this.separator];
    const key = texts.join('\u0000');
    if (!again && page.calculated === key) return;
    page.calculated = key;
    this.announcer.changed(page);
    let outcome;
    try {
      outcome = this.core.calculate(page.formula, ...texts);
    } catch (error) {
      if (error instanceof TextRefused) {
        this.#clearResult(page);
        this.announcer.failed(page);
        return;
      }
      this.#fault(error);
      return;
    }
    const recovered = this.root.hasAttribute('data-fault');
    if (recovered) this.#clearFault();
    if (!outcome.ok) {
      // The last result stays, but no longer follows the fields.
      this.#markCurrent(page, false);
      this.announcer.failed(page);
      this.showError(field ?? page.concentration, outcome.text);
    } else {
      this.#showResult(page, outcome.text);
      if (!again) this.announcer.written(page, `${page.caption.textContent} ${outcome.text}`);
    }
    // A fault emptied every page: the others are calculated again too.
    if (recovered) {
      for (const other of this.pages) {
        if (other !== page && other.calculated === null) this.calculate(other, null, { again: true });
      }
    }
  }

  /** The pages typed into while the core was not ready, calculated as changes of theirs. */
  #calculateTyped() {
    for (const page of this.pages) {
      if (!page.typed) continue;
      const field = page.typed;
      page.typed = null;
      this.calculate(page, field);
    }
  }

  /** The core is ready: what the fields hold now is calculated. */
  ready(core) {
    this.core = core;
    this.#setStatus('');
    for (const page of this.pages) {
      const field = page.typed;
      page.typed = null;
      // A page typed into while the core loaded is spoken, as any change.
      if (field) this.calculate(page, field);
      else this.calculate(page, null, { again: true });
    }
    this.root.dataset.ready = '';
  }

  /** The core cannot be used: no number, no input, and the reason. */
  fail(error) {
    this.core = null;
    for (const page of this.pages) {
      this.#clearResult(page);
      this.announcer.changed(page);
    }
    for (const field of this.fields) field.disabled = true;
    for (const page of this.pages) page.copy.disabled = true;
    delete this.root.dataset.ready;
    this.root.dataset.failed = '';
    this.#setStatus(statusOf(error));
  }

  /** The core failed while calculating: its instance is replaced, and no result is left standing. */
  #fault(error) {
    const reason = error instanceof CoreError ? error : new CoreError('fault', error?.message, error);
    for (const page of this.pages) {
      this.#clearResult(page);
      page.calculated = null;
      this.announcer.failed(page);
    }
    this.root.dataset.fault = '';
    this.#setStatus(`This browser cannot calculate the dose: ${reasonInWords(reason)}`);
    this.core.renewal.catch((failure) => this.fail(failure));
  }

  /** The core takes long to arrive: say why there is no number yet. */
  loading() {
    if (!this.core && !this.root.hasAttribute('data-failed')) this.#setStatus('The calculation is loading…');
  }

  #clearFault() {
    delete this.root.dataset.fault;
    this.#setStatus('');
  }

  #setStatus(text) {
    this.status.textContent = text;
  }
}

/**
 * Setup failed before the page could be made: what Page.fail does, on the
 * document alone. No number, no input, and the reason.
 */
function failBare(error) {
  const root = document.documentElement;
  for (const result of document.querySelectorAll('.result')) {
    result.textContent = '';
    result.classList.remove('not-current');
    result.removeAttribute('aria-describedby');
  }
  for (const stale of document.querySelectorAll('.stale')) stale.hidden = true;
  for (const field of document.querySelectorAll('[data-role], .copy')) field.disabled = true;
  delete root.dataset.ready;
  root.dataset.failed = '';
  const status = document.getElementById('core-status');
  if (status) status.textContent = statusOf(error);
}

/**
 * Every step of the setup is in the try: once this module has started, the
 * fallback script stands down, so a step that fails must say so here.
 */
async function start() {
  let missing = null;
  let page = null;
  let loading;
  try {
    missing = missingFeature();
    page = new Page();
    setUpTabs(document.querySelector('[role="tablist"]'));
    if (missing) throw new CoreError(missing);
    // A page that names no formula of the core's computes nothing, not some other formula.
    const unnamed = page.pages.find(({ formula }) => formula === null);
    if (unnamed) {
      throw new CoreError('start', `no formula numbered ${JSON.stringify(unnamed.element.dataset.formula ?? '')}`);
    }
    // Typing may start while the core loads; it is calculated once the core is ready.
    for (const field of page.fields) field.readOnly = false;
    for (const { copy } of page.pages) copy.hidden = false;
    // A slow network: say why there is no number yet.
    loading = setTimeout(() => page.loading(), 1000);
    page.ready(await loadCore(fetch(new URL('dose.wasm', import.meta.url))));
  } catch (error) {
    let reason = error instanceof CoreError ? error : new CoreError('start', error?.message, error);
    // A browser without what the page needs may fail anywhere in the setup: that is the reason.
    if (missing && reason.reason === 'start') reason = new CoreError(missing);
    // Opened as a file, a browser that runs the module may still fetch nothing.
    else if (location.protocol === 'file:') reason = new CoreError('file');
    try {
      if (!page) throw reason;
      page.fail(reason);
    } catch {
      failBare(reason);
    }
  } finally {
    clearTimeout(loading);
  }
}

/**
 * The service worker's address, through the page's Trusted Types policy
 * where the browser has them: the page's content security policy then takes
 * a script's address only from a policy, and this one vouches for that one
 * address alone.
 */
function workerScript() {
  const url = new URL('sw.js', import.meta.url).href;
  if (typeof trustedTypes !== 'object') return url;
  const policy = trustedTypes.createPolicy('ozone-dose', {
    createScriptURL(text) {
      if (text !== url) throw new TypeError(`not the service worker: ${text}`);
      return text;
    },
  });
  return policy.createScriptURL(url);
}

/** A failed install of a new release in words: which file, what was wrong, and that this one works. */
function failedInWords({ version, reason }) {
  const { file, kind, detail } = reason ?? {};
  let why;
  if (kind === 'differs') why = `the web server's ${file} is not the file that release lists`;
  else if (kind === 'answer') why = `the web server answered ${detail} for ${file}`;
  else why = file ? `${file} could not be downloaded` : 'its files could not be downloaded';
  return `A new release${version ? ` (${version})` : ''} could not be installed: ${why}. The release in use still works.`;
}

/** Whether a field holds text the user typed: more than the page came with. */
const typedInto = () => [...document.querySelectorAll('[data-role]')].some((field) => field.value !== field.defaultValue);

/**
 * Tells of a new release once its worker is installed and waiting, in a
 * polite live region there from the start: one line and a Reload button,
 * which never takes the focus. Reload lets the new release take over, and
 * the page reloads into it; while a field holds typed text the line says
 * that reloading clears it (nothing typed is kept anywhere to bring it
 * back). A new release that could not be installed is said in the same
 * line, once for each release, with the reason, for as long as no release
 * is ready. The page looks for a release when it is opened and whenever it
 * is shown again.
 */
async function watchReleases(registering) {
  const container = navigator.serviceWorker;
  const region = document.getElementById('release');
  let ready = false;
  let failedSaid = null; // the release whose failed install was said
  // Listened for before the worker is asked for anything: an install that
  // fails at once is heard too.
  container.addEventListener('message', (event) => {
    const { data } = event;
    if (data?.type !== 'install-failed' || !region || ready || !container.controller) return;
    if (failedSaid === data.release) return;
    failedSaid = data.release;
    region.replaceChildren(failedInWords(data));
  });
  container.startMessages?.();
  const registration = await registering;
  let reloading = false;
  container.addEventListener('controllerchange', () => {
    if (reloading) location.reload();
  });
  const clears = document.createElement('span');
  clears.textContent = 'Reloading clears what you typed. ';
  let reload = null;
  // Said when the first text is typed, and taken back when none is left.
  const sayClears = () => {
    if (!reload) return;
    if (typedInto() && !clears.isConnected) reload.before(clears);
    else if (!typedInto() && clears.isConnected) clears.remove();
  };
  document.addEventListener('input', sayClears);
  const announce = () => {
    // The first worker of a page has no release before it to replace.
    if (!region || !container.controller || ready) return;
    ready = true;
    reload = document.createElement('button');
    reload.type = 'button';
    reload.textContent = 'Reload';
    reload.addEventListener('click', () => {
      reloading = true;
      if (registration.waiting) registration.waiting.postMessage('take-over');
      else location.reload();
    });
    region.replaceChildren('A new release is ready. ', reload);
    sayClears();
  };
  const watch = (worker) => {
    if (!worker) return;
    if (worker.state === 'installed') announce();
    else worker.addEventListener('statechange', () => worker.state === 'installed' && announce());
  };
  watch(registration.waiting ?? registration.installing);
  registration.addEventListener('updatefound', () => watch(registration.installing));
  const look = () => registration.update().catch(() => {});
  // A returning page looks at once, now that it listens: the browser's own
  // look on opening may have ended before this page could hear of it.
  if (container.controller) look();
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') look();
  });
}

if (typeof document !== 'undefined') {
  // The fallback script looks for this mark: without it, this module did not run.
  document.documentElement.dataset.started = '';
  try {
    if ('serviceWorker' in navigator) {
      watchReleases(navigator.serviceWorker.register(workerScript())).catch(() => {});
    }
  } catch {
    // Without it the page still works, only not offline.
  }
  start();
}
