// SPDX-License-Identifier: GPL-3.0-or-later
// Served to the page as /__problems.js, the first element of its <head>, so
// that it listens before the content security policy and the page's own
// scripts are read. It keeps in window.__problems whatever went wrong: an
// uncaught error, a rejected promise nobody handled, a file that failed to
// load, anything the policy blocked, and every console.error. The engines
// are judged by this list alike: WebKit's MiniBrowser under automation
// passes no console message to its driver.
(() => {
  const problems = [];
  window.__problems = problems;
  const describe = (value) => (value instanceof Error ? `${value.name}: ${value.message}` : String(value));

  // Capturing, so that a <script> or <link> that failed to load is heard too:
  // its error event does not bubble.
  window.addEventListener('error', (event) => {
    const element = event.target;
    if (element && element !== window && element.nodeType === 1) {
      problems.push(`failed to load: <${element.localName}> ${element.src || element.href || ''}`);
    } else {
      problems.push(`uncaught: ${event.error ? describe(event.error) : event.message}`);
    }
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    problems.push(`unhandled rejection: ${describe(event.reason)}`);
  });
  window.addEventListener('securitypolicyviolation', (event) => {
    problems.push(`blocked by ${event.effectiveDirective || event.violatedDirective}: ${event.blockedURI}`);
  }, true);
  const consoleError = console.error;
  console.error = function error(...args) {
    problems.push(`console.error: ${args.map(describe).join(' ')}`);
    return consoleError.apply(this, args);
  };
})();
