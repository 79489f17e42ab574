// SPDX-License-Identifier: GPL-3.0-or-later
// Lighthouse, mobile preset (its default), against the built site served on
// the loopback address, in Debian's Chromium. Prints the four category
// scores, LCP and the total byte weight, and every audit that does not pass,
// with what it found. Keeps the report of the median run (by Performance).
//
//   node lighthouse.mjs SITE REPORT.json [runs, 1]
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import lighthouse from 'lighthouse';
import { chromiumFlags, chromiumPath, serveSite } from './support.mjs';

const [site, reportPath, runsText = '1'] = process.argv.slice(2);
if (!site || !reportPath) {
  console.error('usage: node lighthouse.mjs SITE REPORT.json [runs]');
  process.exit(2);
}
const runs = Math.max(1, Number.parseInt(runsText, 10) || 1);
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];

/** Chromium with a fresh profile and the DevTools protocol on a free port. */
async function startChromium() {
  const profile = await mkdtemp(join(tmpdir(), 'ozone-lighthouse-'));
  const child = spawn(chromiumPath, [...chromiumFlags, '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, 'about:blank'], { stdio: 'ignore' });
  let exited = false;
  child.on('exit', () => { exited = true; });
  for (let waited = 0; ; waited += 100) {
    if (exited) throw new Error(`${chromiumPath} ended before it opened its DevTools port`);
    if (waited > 30000) throw new Error(`${chromiumPath} opened no DevTools port in 30 s`);
    try {
      const [port] = (await readFile(join(profile, 'DevToolsActivePort'), 'utf8')).split('\n');
      if (port) {
        return {
          port: Number(port),
          stop: async () => {
            if (!exited) {
              child.kill('SIGTERM');
              await new Promise((resolve) => child.once('exit', resolve));
            }
            // Its helper processes may still be writing there for a moment.
            await rm(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
          },
        };
      }
    } catch {
      // Not written yet.
    }
    await sleep(100);
  }
}

const server = await serveSite(site);
const results = [];
try {
  for (let run = 1; run <= runs; run++) {
    const chromium = await startChromium();
    try {
      const result = await lighthouse(server.url, {
        port: chromium.port,
        output: 'json',
        logLevel: 'error',
        onlyCategories: categories,
      });
      if (!result) throw new Error('Lighthouse gave no result');
      results.push(result);
      const { lhr } = result;
      const scores = categories.map((id) => `${lhr.categories[id].title} ${score(lhr.categories[id].score)}`);
      console.log(`run ${run}/${runs}: ${scores.join(', ')}; TBT ` +
        `${lhr.audits['total-blocking-time'].displayValue}, benchmark index ${Math.round(lhr.environment.benchmarkIndex)}`);
    } finally {
      await chromium.stop();
    }
  }
} finally {
  await server.close();
}

function score(value) {
  return value === null ? 'n/a' : String(Math.round(value * 100));
}

// The median run by Performance is the one reported and kept.
results.sort((a, b) => (a.lhr.categories.performance.score ?? 0) - (b.lhr.categories.performance.score ?? 0));
const { lhr, report } = results[Math.floor((results.length - 1) / 2)];
await writeFile(reportPath, Array.isArray(report) ? report[0] : report);

const audit = (id) => lhr.audits[id];
console.log(`Lighthouse ${lhr.lighthouseVersion}, ${lhr.configSettings.formFactor}` +
  ` (${lhr.configSettings.throttlingMethod} throttling), ${lhr.environment.hostUserAgent.match(/Chrome\/[\d.]+/)?.[0] ?? ''}` +
  `${runs > 1 ? `, median of ${runs} runs` : ''}; this machine's benchmark index ` +
  `${Math.round(lhr.environment.benchmarkIndex)} (the lower, the slower or busier)`);
for (const id of categories) console.log(`  ${lhr.categories[id].title.padEnd(16)} ${score(lhr.categories[id].score)}`);
for (const id of ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
  'cumulative-layout-shift', 'speed-index']) {
  const a = audit(id);
  if (a) console.log(`  ${a.title.padEnd(26)} ${a.displayValue ?? ''} (score ${score(a.score)})`);
}
const weight = audit('total-byte-weight');
console.log(`  Total byte weight          ${weight.numericValue} bytes (${weight.displayValue})`);
for (const item of weight.details?.items ?? []) {
  console.log(`      ${String(item.totalBytes).padStart(7)}  ${item.url.replace(server.url, '/')}`);
}
if (lhr.runWarnings?.length) {
  console.log('  Warnings:');
  for (const warning of lhr.runWarnings) console.log(`    ${warning}`);
}

// Every audit counted in one of the categories that does not pass: a score
// below 1 and not merely informative, manual or not applicable.
const failing = [];
for (const id of categories) {
  for (const ref of lhr.categories[id].auditRefs) {
    const a = audit(ref.id);
    if (['informative', 'notApplicable', 'manual'].includes(a.scoreDisplayMode)) continue;
    if (a.scoreDisplayMode === 'error' || (a.score !== null && a.score < 1)) {
      failing.push({ category: lhr.categories[id].title, ref, audit: a });
    }
  }
}
console.log(`Audits not passing: ${failing.length} (those of weight 0 do not count toward the score)`);
failing.sort((a, b) => b.ref.weight - a.ref.weight);
for (const { category, ref, audit: a } of failing) {
  const state = a.scoreDisplayMode === 'error' ? `error: ${a.errorMessage}` : `score ${score(a.score)}`;
  const weightText = ref.weight ? `weight ${ref.weight}` : 'weight 0';
  console.log(`  [${category}] ${a.id}: ${a.title} — ${state}, ${weightText}` +
    `${ref.group ? `, group ${ref.group}` : ''}${a.displayValue ? ` — ${a.displayValue}` : ''}`);
  for (const line of findings(a).slice(0, 8)) console.log(`      ${line}`);
}

/** What an audit found, one line an item: the element, the resource or the text. */
function findings(a) {
  const lines = [];
  const walk = (items) => {
    for (const item of items ?? []) {
      // Insights nest their tables in lists and list sections.
      if (item.type === 'table' || item.type === 'list') {
        walk(item.items);
        continue;
      }
      if (item.type === 'list-section') {
        if (item.value?.type === 'network-tree') walkChains(item.value.chains, 0);
        else if (item.value?.items) walk(item.value.items);
        else if (item.value?.value) lines.push(`${item.title ? `${item.title}: ` : ''}${item.value.value}`);
        continue;
      }
      const parts = [];
      for (const [key, value] of Object.entries(item)) {
        if (key === 'subItems') continue;
        if (value && typeof value === 'object') {
          if (value.type === 'node') parts.push(value.selector || value.snippet);
          else if (value.type === 'source-location') parts.push(`${value.url}:${value.line}`);
          else if (value.type === 'url' || value.type === 'text' || value.type === 'code') parts.push(value.value);
        } else if (typeof value === 'string' && value.length < 200) {
          parts.push(value);
        } else if (typeof value === 'number') {
          parts.push(`${key} ${Math.round(value)}`);
        }
      }
      if (parts.length) lines.push(parts.join(' · '));
      if (item.subItems) walk(item.subItems.items);
    }
  };
  const walkChains = (chains, depth) => {
    for (const chain of Object.values(chains ?? {})) {
      lines.push(`${'  '.repeat(depth)}${chain.url} at ${Math.round(chain.navStartToEndTime)} ms, ` +
        `${chain.transferSize} bytes${chain.isLongest ? ' (longest chain)' : ''}`);
      walkChains(chain.children, depth + 1);
    }
  };
  walk(a.details?.items);
  if (a.explanation) lines.unshift(a.explanation);
  return lines.map((line) => line.replaceAll(server.url, '/'));
}
