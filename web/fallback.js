// SPDX-License-Identifier: GPL-3.0-or-later
// A classic script in the oldest syntax, run after the page's module: when
// the module did not run (a browser without modules, or one that cannot
// parse them), the page says that it cannot calculate, and the fields,
// read-only until the module frees them, stay so.
window.addEventListener('load', function () {
  var root = document.documentElement;
  if (root.hasAttribute('data-started')) return;
  root.setAttribute('data-failed', '');
  var status = document.getElementById('core-status');
  status.textContent = 'This browser cannot calculate the dose: it is too old for this page, or its script did not load.';
  var fields = document.querySelectorAll('[data-role]');
  for (var i = 0; i < fields.length; i++) fields[i].disabled = true;
});
