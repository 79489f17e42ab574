// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of both pages of the web edition, at a desktop width and at a
// phone's, with a calculation typed in: docs/web-<width>-page<n>.png.
//
//     node bench/web/screenshots.mjs SITE_DIR OUT_DIR
import { chromium } from 'playwright-core';
import { chromiumFlags, chromiumPath, serveSite } from './support.mjs';

const [site, out] = process.argv.slice(2);
const server = await serveSite(site);
const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumFlags });
for (const width of [1280, 360]) {
  const context = await browser.newContext({ viewport: { width, height: width > 800 ? 720 : 1400 }, locale: 'en-US' });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready]');
  const pages = [[1, '#Edit1', '2500', '#Edit2', '0.4'], [2, '#Edit4', '2500', '#Edit3', '0.4']];
  for (const [n, concentration, c, volume, v] of pages) {
    await page.click(`#TabSheet${n}-tab`);
    for (const [field, text] of [[concentration, c], [volume, v]]) {
      await page.fill(field, '');
      await page.type(field, text);
    }
    await page.locator('body').click({ position: { x: 2, y: 2 } });
    await page.screenshot({ path: `${out}/web-${width}-page${n}.png`, fullPage: true });
  }
  await context.close();
}
await browser.close();
await server.close();
