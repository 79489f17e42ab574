// SPDX-License-Identifier: GPL-3.0-or-later
// The three browser engines behind one small interface, so that one test
// body runs in each: Chromium (Puppeteer over CDP), Firefox ESR (Puppeteer
// over WebDriver BiDi, without geckodriver) and WebKitGTK's MiniBrowser
// (Selenium through WebKitWebDriver, on an Xvfb screen of its own). All of
// them from Debian's packages.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { access, cp, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';
import selenium from 'selenium-webdriver';
import seleniumHttp from 'selenium-webdriver/http/index.js';
import { relist, serveSite, site } from './support.mjs';

const { By, Key, WebDriver } = selenium;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A page that neither became ready nor failed within this is a failure. */
const READY_TIMEOUT = 30_000;

/**
 * Waits until fn() gives something other than undefined, or fails after ms.
 * WebDriver gives a script's undefined back as null, which counts as none.
 */
export async function eventually(fn, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value !== undefined && value !== null) return value;
    assert.ok(Date.now() < deadline, `${what} within ${ms} ms`);
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
}

/**
 * A copy of the site, in a new temporary folder, whose page loads
 * /__problems.js (problems.js here) first of all, so that every engine's
 * page errors, console errors and policy violations end up in
 * window.__problems. Same origin and a classic script, so the page's policy
 * (script-src 'self') lets it in. `edit`, if given, makes the copy's
 * index.html of the site's. The worker lists the copy's own files.
 */
export async function siteCopyWithRecorder(edit = null) {
  const root = await mkdtemp(join(tmpdir(), 'ozone-engines-'));
  await cp(site, root, { recursive: true });
  await cp(new URL('problems.js', import.meta.url), join(root, '__problems.js'));
  const index = await readFile(join(root, 'index.html'), 'utf8');
  const edited = edit ? edit(index) : index;
  if (edit && edited === index) throw new Error('the edit left the page as it was');
  const injected = edited.replace(/<head>/, '<head>\n<script src="/__problems.js"></script>');
  if (injected === edited) throw new Error('the page has no <head> to put the recorder in');
  await writeFile(join(root, 'index.html'), injected);
  await relist(root);
  return root;
}

/**
 * Serves siteCopyWithRecorder(edit) with serveSite's `options`.
 * Returns serveSite's { url, requests, close, ... } and the copy's root;
 * close also removes the copy.
 */
export async function serveSiteWithRecorder(edit = null, options = {}) {
  const root = await siteCopyWithRecorder(edit);
  const server = await serveSite(root, 0, options);
  return {
    ...server,
    root,
    close: async () => {
      await server.close();
      await rm(root, { recursive: true, force: true });
    },
  };
}

/**
 * The engine-neutral page. Keys are named as in KeyboardEvent.key
 * ('ArrowRight', 'Enter', 'Tab', ...) or are single characters.
 */
class Page {
  /** Loads url and waits until the page is ready (see ready()). */
  async open(url) {
    await this.goto(url);
    await this.ready();
  }

  /**
   * Waits for <html data-ready>: the core is loaded and both pages are
   * calculated. A page that says it failed (data-failed) fails at once,
   * with its #core-status message.
   */
  async ready() {
    const deadline = Date.now() + READY_TIMEOUT;
    for (;;) {
      const state = await this.run(() => {
        const root = document.documentElement;
        if (root.hasAttribute('data-ready')) return { ready: true };
        if (root.hasAttribute('data-failed')) {
          return { failed: document.getElementById('core-status')?.textContent ?? '' };
        }
        return { problems: window.__problems ?? null };
      });
      if (state.ready) return;
      if (state.failed !== undefined) throw new Error(`the page failed: ${state.failed}`);
      if (Date.now() > deadline) {
        throw new Error(`the page was not ready within ${READY_TIMEOUT} ms; problems: ${JSON.stringify(state.problems)}`);
      }
      await sleep(50);
    }
  }

  /** Everything the recorder heard; null when it did not run at all. */
  problems() {
    return this.run(() => window.__problems ?? null);
  }

  text(selector) {
    return this.run((s) => document.querySelector(s).textContent, selector);
  }

  value(selector) {
    return this.run((s) => document.querySelector(s).value, selector);
  }

  focusedId() {
    return this.run(() => document.activeElement?.id ?? null);
  }

  focus(selector) {
    return this.run((s) => document.querySelector(s).focus(), selector);
  }

  /**
   * Pastes text over a field's whole text, through the engine's own
   * clipboard and Ctrl+V.
   */
  async pasteInto(selector, text) {
    await this.click(selector);
    if (!await this.#writeAfterClick(text)) {
      await this.writeClipboard(text);
      await this.click(selector);
    }
    await this.selectAll();
    await this.chord('v');
  }

  /**
   * Puts text on the engine's own clipboard. It is written after a click,
   * the user's gesture that writing asks for; WebKit lets no script write
   * outside a gesture of its own, so there the text, shown for a moment in
   * the page, is selected and copied with Ctrl+C (which Firefox's headless
   * clipboard does not take from a key).
   */
  async writeClipboard(text) {
    await this.#withScratch('p', async () => {
      await this.click('#__clip');
      if (await this.#writeAfterClick(text)) return;
      await this.run((t) => {
        const shown = document.getElementById('__clip');
        shown.textContent = t;
        getSelection().selectAllChildren(shown);
      }, text);
      await this.chord('c');
    });
  }

  /** What the engine's own clipboard holds as text: pasted with Ctrl+V into a field of the test's. */
  async readClipboard() {
    return this.#withScratch('textarea', async () => {
      await this.click('#__clip');
      await this.chord('v');
      return this.run(() => document.getElementById('__clip').value);
    });
  }

  #writeAfterClick(text) {
    return this.run((t) => navigator.clipboard.writeText(t).then(() => true, () => false), text);
  }

  /** Runs fn with an element of the test's own, #__clip, at the top of the page; removes it after. */
  async #withScratch(tag, fn) {
    await this.run((name) => {
      const scratch = document.createElement(name);
      scratch.id = '__clip';
      // Something to click on; a field starts empty.
      if (name === 'p') scratch.textContent = '\u00a0';
      document.body.prepend(scratch);
      scratch.scrollIntoView();
    }, tag);
    try {
      return await fn();
    } finally {
      await this.run(() => document.getElementById('__clip')?.remove());
    }
  }

  /** Replaces a field's text key by key, as a user does: click, select all, type. */
  async typeInto(selector, text) {
    await this.click(selector);
    await this.selectAll();
    await this.keys(text === '' ? ['Backspace'] : [...text]);
  }
}

class PuppeteerPage extends Page {
  constructor(page) {
    super();
    this.page = page;
  }

  goto(url) { return this.page.goto(url); }

  reload() { return this.page.reload(); }

  /** Makes this tab the one in front, as a user does who switches to it. */
  select() { return this.page.bringToFront(); }

  run(fn, ...args) { return this.page.evaluate(fn, ...args); }

  click(selector) { return this.page.click(selector); }

  /** Three clicks in a row, as a user selects a paragraph. */
  tripleClick(selector) { return this.page.click(selector, { count: 3 }); }

  async keys(keys, gap = 0) {
    for (const [i, key] of keys.entries()) {
      if (i > 0 && gap > 0) await sleep(gap);
      await this.page.keyboard.press(key);
    }
  }

  async selectAll() {
    await this.chord('a');
  }

  /** Control and a letter key. */
  async chord(letter) {
    await this.page.keyboard.down('Control');
    await this.page.keyboard.press(`Key${letter.toUpperCase()}`);
    await this.page.keyboard.up('Control');
  }

  setSize(width, height) { return this.page.setViewport({ width, height }); }

  screenshot(path) { return this.page.screenshot({ path }); }
}

const seleniumKeys = {
  ArrowRight: Key.ARROW_RIGHT,
  ArrowLeft: Key.ARROW_LEFT,
  Home: Key.HOME,
  End: Key.END,
  Tab: Key.TAB,
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Backspace: Key.BACK_SPACE,
};

class SeleniumPage extends Page {
  /** handle: the window (tab) this page is, for a driver of more than one. */
  constructor(driver, handle) {
    super();
    this.driver = driver;
    this.handle = handle;
  }

  goto(url) { return this.driver.get(url); }

  /** Makes this tab the one the driver speaks to, and the one in front. */
  select() { return this.driver.switchTo().window(this.handle); }

  reload() { return this.driver.navigate().refresh(); }

  run(fn, ...args) { return this.driver.executeScript(fn, ...args); }

  async click(selector) {
    await (await this.driver.findElement(By.css(selector))).click();
  }

  /** Three clicks in a row, as a user selects a paragraph. */
  async tripleClick(selector) {
    const element = await this.driver.findElement(By.css(selector));
    await this.driver.actions().move({ origin: element }).click().click().click().perform();
  }

  /** One chain of actions, so the gaps between keys are the driver's, not the HTTP round trips'. */
  async keys(keys, gap = 0) {
    let actions = this.driver.actions();
    for (const [i, key] of keys.entries()) {
      if (i > 0 && gap > 0) actions = actions.pause(gap);
      const code = key.length === 1 ? key : seleniumKeys[key];
      if (code === undefined) throw new Error(`no WebDriver code for the key ${key}`);
      actions = actions.keyDown(code).keyUp(code);
    }
    await actions.perform();
  }

  async selectAll() {
    await this.chord('a');
  }

  /** Control and a letter key. */
  async chord(letter) {
    await this.driver.actions().keyDown(Key.CONTROL).keyDown(letter).keyUp(letter).keyUp(Key.CONTROL).perform();
  }

  /**
   * The window's outer size is what WebDriver sets; the page's viewport is
   * that less MiniBrowser's toolbar, found by measuring once the window has
   * taken its new size.
   */
  async setSize(width, height) {
    const measure = () => this.run(() => [window.innerWidth, window.innerHeight, window.outerWidth, window.outerHeight].join());
    let outer = { width, height };
    let inner;
    for (let attempt = 0; attempt < 4; attempt++) {
      await this.driver.manage().window().setRect(outer);
      // The window and then its page take the size a moment later: wait
      // until the numbers have held still for a few readings.
      let last = '';
      let still = 0;
      const deadline = Date.now() + 5000;
      while (still < 4 && Date.now() < deadline) {
        await sleep(50);
        const now = await measure();
        still = now === last ? still + 1 : 0;
        last = now;
      }
      const [innerWidth, innerHeight] = last.split(',').map(Number);
      inner = { width: innerWidth, height: innerHeight };
      if (inner.width === width && inner.height === height) return;
      outer = { width: outer.width + width - inner.width, height: outer.height + height - inner.height };
    }
    throw new Error(`the viewport is ${inner.width}×${inner.height}, not ${width}×${height}`);
  }

  async screenshot(path) {
    await writeFile(path, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }
}

/** Compiles a glibc locale (en_US.UTF-8) into dir, unless it is there. */
async function compileLocale(dir, name) {
  const target = join(dir, name);
  try {
    await access(join(target, 'LC_CTYPE'));
    return;
  } catch {
    // not compiled yet
  }
  await mkdir(dir, { recursive: true });
  const [input, charmap] = name.split('.');
  // localedef warns (and exits 1) about things of the locales' sources that
  // do not matter here; the files it wrote are what counts.
  await promisify(execFile)(process.env.OZONE_LOCALEDEF || 'localedef',
    ['-c', '-i', input, '-f', charmap, target]).catch(() => {});
  await access(join(target, 'LC_CTYPE'));
}

/** A free TCP port on the loopback address. */
async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

/** Xvfb on a display number of its own choosing; resolves once it takes clients. */
async function startXvfb() {
  const xvfb = spawn(process.env.OZONE_XVFB || 'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let written = '';
  for await (const chunk of xvfb.stdio[3]) {
    written += chunk;
    if (written.includes('\n')) break;
  }
  const number = written.trim();
  if (!/^\d+$/.test(number)) {
    xvfb.kill();
    throw new Error('Xvfb did not start');
  }
  return { display: `:${number}`, stop: () => stopProcess(xvfb) };
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

const posixLocale = (locale) => `${locale.replace('-', '_')}.UTF-8`;

async function startChromium(locale, { scheme }) {
  const browser = await puppeteer.launch({
    executablePath: process.env.OZONE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--lang=${locale}`, `--accept-lang=${locale}`],
    env: { ...process.env, LANGUAGE: locale.replace('-', '_') },
  });
  const tab = await browser.newPage();
  // A headless tab is never the focused window, and Chromium then keeps
  // focus and blur events to itself: the page's announcer listens for blur.
  const session = await tab.createCDPSession();
  await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  if (scheme) await tab.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
  return {
    page: new PuppeteerPage(tab),
    newTab: async () => new PuppeteerPage(await browser.newPage()),
    close: () => browser.close(),
  };
}

// Firefox over WebDriver BiDi emulates no media feature; its own setting
// for the scheme pages see is a preference, given at launch.
const firefoxSchemes = { dark: 0, light: 1 };

async function startFirefox(locale, { scheme }) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.OZONE_FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'intl.accept_languages': locale,
      'intl.locale.requested': locale,
      ...(scheme ? { 'layout.css.prefers-color-scheme.content-override': firefoxSchemes[scheme] } : {}),
    },
  });
  const page = new PuppeteerPage(await browser.newPage());
  return {
    page,
    newTab: async () => new PuppeteerPage(await browser.newPage()),
    close: () => browser.close(),
  };
}

/** MiniBrowser from libwebkit2gtk-4.1-0, which WebKitWebDriver starts with --automation. */
export const miniBrowser = process.env.OZONE_MINIBROWSER
  || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

async function startWebKit(locale, { scheme }) {
  // MiniBrowser's navigator.language follows its process's locale, which
  // glibc must have compiled, or it falls back to C.
  const locales = process.env.OZONE_LOCALES || join(tmpdir(), 'ozone-locales');
  await compileLocale(locales, posixLocale(locale));
  // Its own configuration, caches and data, and a GTK style that shrinks
  // the toolbar: as it comes, the toolbar keeps the window 447 px wide or
  // more, and the page could not be seen at 320.
  const home = await mkdtemp(join(tmpdir(), 'ozone-webkit-'));
  await mkdir(join(home, 'config', 'gtk-3.0'), { recursive: true });
  await writeFile(join(home, 'config', 'gtk-3.0', 'gtk.css'),
    '* { font-size: 1px; padding: 0; margin: 0; min-width: 0; min-height: 0; border-width: 0; '
    + '-gtk-icon-transform: scale(0.05); }\n');
  const screen = await startXvfb().catch(async (error) => {
    await rm(home, { recursive: true, force: true });
    throw error;
  });
  const port = await freePort();
  const driverProcess = spawn(process.env.OZONE_WEBKIT_DRIVER || 'WebKitWebDriver',
    [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: {
        ...process.env,
        DISPLAY: screen.display,
        GDK_BACKEND: 'x11',
        LOCPATH: locales,
        LANG: posixLocale(locale),
        LC_ALL: posixLocale(locale),
        LANGUAGE: locale.replace('-', '_'),
        NO_AT_BRIDGE: '1',
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_DATA_HOME: join(home, 'data'),
      },
    });
  let driverOutput = '';
  driverProcess.stderr.on('data', (chunk) => { driverOutput += chunk; });
  const stop = async () => {
    await stopProcess(driverProcess);
    await screen.stop();
    // MiniBrowser's helpers may still be writing their caches as they go.
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    const url = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + 20_000;
    for (;;) {
      const up = await fetch(`${url}/status`).then((response) => response.ok, () => false);
      if (up) break;
      if (driverProcess.exitCode !== null || Date.now() > deadline) {
        throw new Error(`WebKitWebDriver did not start: ${driverOutput}`);
      }
      await sleep(50);
    }
    // WebKitGTK's pages follow GTK's preference for a dark theme, which
    // MiniBrowser sets with --dark-mode; WebDriver emulates no media feature.
    const args = ['--automation', ...(scheme === 'dark' ? ['--dark-mode'] : [])];
    const capabilities = new selenium.Capabilities({
      'webkitgtk:browserOptions': { binary: miniBrowser, args },
    });
    const driver = await WebDriver.createSession(new seleniumHttp.Executor(new seleniumHttp.HttpClient(url)), capabilities);
    const page = new SeleniumPage(driver, await driver.getWindowHandle());
    return {
      page,
      // A tab of the same window's session: the driver then speaks to it.
      newTab: async () => {
        await driver.switchTo().newWindow('tab');
        return new SeleniumPage(driver, await driver.getWindowHandle());
      },
      close: async () => {
        await driver.quit().catch(() => {});
        await stop();
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

export const engines = {
  chromium: startChromium,
  firefox: startFirefox,
  webkit: startWebKit,
};

/**
 * Starts an engine with the browser's language set to locale ('de-DE') and,
 * if given, the colour scheme its pages are asked for ('dark', 'light');
 * returns { page, newTab, close }: newTab() opens another tab of the same
 * browser and gives its page.
 */
export function startEngine(name, locale, { scheme = null } = {}) {
  const start = engines[name];
  if (!start) throw new Error(`no engine named ${name}`);
  return start(locale, { scheme });
}
