// SPDX-License-Identifier: GPL-3.0-or-later
// The calculation: the desktop program's C++ core, compiled to WebAssembly
// (dose.wasm), behind the texts-in, text-out interface of web/core/dose_c.h.
// No DOM here, so that Node loads this module as the browser does and the
// tests compare it with the native build.

/** Which formula a page computes, as the core numbers them. */
export const Formula = Object.freeze({ continued: 0, stopped: 1 });

/** Whether a value is one of the formulas' numbers. */
function isFormula(value) {
  return Object.values(Formula).includes(value);
}

/**
 * The formula a text names, written exactly as its number ("0", "1");
 * null for any other text: no text stands for a formula by default.
 */
export function formulaNamed(text) {
  return Object.values(Formula).find((formula) => String(formula) === text) ?? null;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * Why the core cannot be used. `reason` says it in words for the page:
 * 'unavailable' (no WebAssembly), 'download' (no response or not ok),
 * 'release' (the page's own release no longer had whole, kept or online),
 * 'policy' (refused by the content security policy or the browser's
 * settings), 'damaged' (not a module the browser compiles), 'start' (any
 * other failure while it starts) or 'fault' (an exception or trap while it
 * calculated).
 */
export class CoreError extends Error {
  constructor(reason, detail, cause) {
    super(detail ? `${reason}: ${detail}` : reason, cause ? { cause } : undefined);
    this.name = 'CoreError';
    this.reason = reason;
    this.detail = detail;
  }
}

// C0 and C1 controls and DEL. No key types one; a paste can bring one, and
// the module stands a control character in for a separator outside ASCII.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;

/** A text the core is not given: too long for it, or holding a control character. */
export class TextRefused extends RangeError {
  constructor(message) {
    super(message);
    this.name = 'TextRefused';
  }
}

/** Whether a text holds a control character, which no calculation takes. */
export function hasControlCharacter(text) {
  return CONTROL.test(text);
}

/**
 * The decimal separator of a locale, in Latin digits' notation (the core
 * reads only ASCII digits, so "٫" of Arabic-Indic digits is never wanted):
 * its one character, else ".".
 */
export function decimalSeparatorOf(locale) {
  let separator = '.';
  try {
    const part = new Intl.NumberFormat(locale, { numberingSystem: 'latn' })
      .formatToParts(1.5).find((p) => p.type === 'decimal');
    if (part) separator = part.value;
  } catch {
    // A language tag the engine does not know: the default stands.
  }
  return [...separator].length === 1 && !hasControlCharacter(separator) ? separator : '.';
}

/**
 * Compiles and starts the core from dose.wasm: a Response, a promise of one,
 * or the module's bytes. Resolves to a Core; rejects with a CoreError.
 */
export async function loadCore(source) {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    throw new CoreError('unavailable');
  }
  let response;
  try {
    response = await source;
  } catch (error) {
    throw new CoreError('download', error?.message, error);
  }
  if (typeof Response === 'function' && response instanceof Response && !response.ok) {
    // The service worker's answer when this page's release can no longer
    // be had whole (sw.js): the module of another release is not taken.
    if (response.headers.get('X-Ozone-Dose') === 'release-gone') throw new CoreError('release');
    throw new CoreError('download', `HTTP ${response.status}`);
  }
  const module = await compile(response);
  const core = new Core(module);
  await core.renewal;
  return core;
}

async function compile(source) {
  try {
    if (typeof Response === 'function' && source instanceof Response) {
      // Some static hosts send .wasm without its media type, which streaming
      // compilation refuses; the bytes compile all the same.
      if (typeof WebAssembly.compileStreaming === 'function') {
        try {
          return await WebAssembly.compileStreaming(source.clone());
        } catch (error) {
          if (refusedByPolicy(error)) throw error;
        }
      }
      return await WebAssembly.compile(await source.arrayBuffer());
    }
    return await WebAssembly.compile(source);
  } catch (error) {
    throw classify(error, 'damaged');
  }
}

// Engines word a refusal by the content security policy differently
// (Chromium: "'unsafe-eval' is not an allowed source"; Firefox: "blocked by
// CSP"; WebKit: "Refused to create a WebAssembly object"), and Chromium
// throws it as a CompileError, like damaged bytes.
function refusedByPolicy(error) {
  return /unsafe-eval|\bCSP\b|Content Security Policy|Refused to/i.test(String(error?.message));
}

function classify(error, otherwise) {
  if (error instanceof CoreError) return error;
  if (refusedByPolicy(error) || error?.name === 'EvalError' || error?.name === 'SecurityError') {
    return new CoreError('policy', error?.message, error);
  }
  if (otherwise === 'damaged' && !(error instanceof WebAssembly.CompileError)) {
    return new CoreError('start', error?.message, error);
  }
  return new CoreError(otherwise, error?.message, error);
}

/**
 * A compiled core and its running instance. After an exception or a trap
 * the instance is dropped, never called again, and a fresh one is started
 * from the same compiled module.
 */
export class Core {
  #module;
  #exports = null;

  constructor(module) {
    this.#module = module;
    /** Settles when the instance in use is ready: rejects with a CoreError. */
    this.renewal = this.#start();
  }

  /** Whether an instance is ready to calculate. */
  get ready() {
    return this.#exports !== null;
  }

  async #start() {
    try {
      const instance = await WebAssembly.instantiate(this.#module, {});
      const exports = instance.exports;
      exports._initialize();
      this.#exports = exports;
    } catch (error) {
      throw classify(error, 'start');
    }
  }

  /**
   * The outcome of one calculation: { ok, text }, the result text ("40 mcg")
   * or the error message. Throws TextRefused (a RangeError) for texts the
   * core is not given (too long for it, or holding a control character): they are
   * refused whole, never cut. Throws a CoreError with reason 'fault' when
   * the instance failed; `renewal` then tells when the fresh one is ready.
   * A formula that is not one of Formula's is a RangeError: the module would
   * refuse it too.
   */
  calculate(formula, concentration, volume, separator) {
    if (!isFormula(formula)) throw new RangeError(`no formula numbered ${String(formula)}`);
    const texts = [concentration, volume, separator];
    if (texts.some(hasControlCharacter)) {
      throw new TextRefused('a control character is not taken by the calculation');
    }
    if (!this.#exports) throw new CoreError('fault', 'the calculation is restarting');
    const core = this.#exports;
    try {
      const capacity = core.ozone_input_capacity();
      const area = new Uint8Array(core.memory.buffer, core.ozone_input_area(), capacity);
      let used = 0;
      const lengths = [];
      for (const text of texts) {
        const { read, written } = encoder.encodeInto(text, area.subarray(used));
        if (read !== text.length) throw new TextRefused('text too long for the calculation');
        used += written;
        lengths.push(written);
      }
      const status = core.ozone_calculate(formula, ...lengths);
      if (status < 0) throw new TextRefused('text too long for the calculation');
      const output = new Uint8Array(core.memory.buffer, core.ozone_output(), core.ozone_output_length());
      return { ok: status === 1, text: decoder.decode(output) };
    } catch (error) {
      if (error instanceof TextRefused) throw error;
      // Whatever state a trap left in the instance's memory is not to be
      // trusted: the next calculation runs on a fresh instance.
      this.#exports = null;
      this.renewal = this.#start();
      this.renewal.catch(() => {}); // the caller learns of it from calculate()
      throw new CoreError('fault', error?.message, error);
    }
  }
}
