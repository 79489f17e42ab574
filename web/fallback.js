// SPDX-License-Identifier: GPL-3.0-or-later
// A classic script in the oldest syntax, run after the page's module: when
// the module did not run (a browser without modules, or one that cannot
// parse them, or a page opened as a file), the page says that it cannot
// calculate, and the fields, read-only until the module frees them, stay so.
window.addEventListener('load', function () {
  var root = document.documentElement;
  if (root.hasAttribute('data-started')) return;
  root.setAttribute('data-failed', '');
  var status = document.getElementById('core-status');
  // Opened as a file, a browser loads no module: that is the reason, not its age.
  status.textContent = location.protocol === 'file:'
    ? 'This page cannot calculate the dose when it is opened as a file. Open it from a web server: scripts/web.sh of the source serves it, as does any static web server given this folder.'
    : 'This browser cannot calculate the dose: it is too old for this page, or its script did not load.';
  var fields = document.querySelectorAll('[data-role]');
  for (var i = 0; i < fields.length; i++) fields[i].disabled = true;
});
