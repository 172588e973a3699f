// Opens each HTML page given on the command line in headless chromium and
// counts its <img> elements whose naturalWidth is 0 (a picture the browser
// could not load or decode). Exits 1 when a page has such an image, when a
// page fails to load, or when no page has any image at all.
//
// With --summary PAGE SHOT ESTIMATE ROWS (repeatable), PAGE is a summary
// page, checked instead, in windows 390 and 1400 pixels wide, for: no
// console error and no uncaught exception, no request other than the page
// itself, a page never wider than the window (document scrollWidth), key
// results no taller than the window at 1400 px, and with every folded part
// opened: every chart (svg.chart) of non-zero size with at least one drawn
// path, a <title> and a <desc>, and no text below about 11 px as scaled;
// ROWS rows in the key-results chart (groups times ages); every header cell
// with a scope; no visible "NaN"; a first estimate in the estimates table
// equal to ESTIMATE (the first parameter of the result parameter file) to
// the 6 digits shown; with several covariate groups, a group toggle that
// hides exactly the group unticked. In print media: no navigation or
// toggles, the folded charts shown, every chart kept whole on an A4 page.
// Screenshots: SHOT with -390 and -1400 before ".png" (the window as the
// page opens) and -390-full, -1400-full (the whole page, details open).
//
// Usage: MOVRA_PLAYWRIGHT_CORE=<dir of playwright-core> node check_images.cjs
//          [PAGE...] [--summary PAGE SHOT ESTIMATE]...
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require(process.env.MOVRA_PLAYWRIGHT_CORE || 'playwright-core');

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch (e) { /* not here */ }
  }
  return null;
}

// The widths of the summary page's check: a phone and a wide screen.
const kWidths = [390, 1400];
const kHeight = 900;

// Checks one summary page at one window width; returns its problems.
async function checkSummaryAt(context, file, width, shot, estimate, keyRows) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height: kHeight });
  const url = pathToFileURL(path.resolve(file)).href;
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`uncaught exception: ${err}`));
  page.on('request', (req) => {
    if (req.url() !== url) problems.push(`request: ${req.url()}`);
  });
  const response = await page.goto(url, { waitUntil: 'load' });
  if (response && !response.ok()) problems.push(`could not be loaded (${response.status()})`);
  // The page as it opens: never wider than the window, the key results
  // (chart and table) on one screen at the wide width.
  const first = await page.evaluate(() => {
    const key = document.getElementById('key-results');
    const box = key ? key.getBoundingClientRect() : null;
    return { scroll: document.documentElement.scrollWidth, inner: window.innerWidth,
             key: box ? box.height : -1,
             closed: document.querySelectorAll('details:not([open])').length };
  });
  if (first.scroll > first.inner)
    problems.push(`the page scrolls sideways: scrollWidth ${first.scroll} > ${first.inner}`);
  if (first.key < 0) problems.push('no key results');
  else if (width >= 1400 && first.key > kHeight)
    problems.push(`the key results are ${Math.round(first.key)} px tall, more than one screen (${kHeight})`);
  await page.screenshot({ path: shot, fullPage: false });
  // Every folded part opened, as a reader would: every chart drawn, text
  // readable (no font below about 11 px once the chart is scaled to its box),
  // and still no sideways scrolling.
  await page.evaluate(() => document.querySelectorAll('details').forEach((n) => { n.open = true; }));
  const r = await page.evaluate(() => {
    const charts = Array.from(document.querySelectorAll('svg.chart')).map((svg) => {
      const box = svg.getBoundingClientRect();
      const vb = svg.viewBox.baseVal;
      const scale = vb && vb.width > 0 ? box.width / vb.width : 1;
      let font = Infinity;
      svg.querySelectorAll('text').forEach((t) => {
        font = Math.min(font, parseFloat(getComputedStyle(t).fontSize) * scale);
      });
      return { title: (svg.querySelector('title') || {}).textContent || '',
               desc: (svg.querySelector('desc') || {}).textContent || '',
               w: box.width, h: box.height, paths: svg.querySelectorAll('path').length, font };
    });
    const est = document.querySelector('#estimates td.est');
    const headers = Array.from(document.querySelectorAll('th')).filter((t) => !t.getAttribute('scope')).length;
    return { charts, text: document.body.innerText, first: est ? est.textContent : null,
             keyRows: document.querySelectorAll('svg.forest g.forest-row').length,
             keyCols: document.querySelectorAll('#key-table thead th').length,
             headers, scroll: document.documentElement.scrollWidth, inner: window.innerWidth };
  });
  if (r.scroll > r.inner)
    problems.push(`with the details open the page scrolls sideways: ${r.scroll} > ${r.inner}`);
  if (r.charts.length === 0) problems.push('no chart');
  let smallest = Infinity;
  for (const c of r.charts) {
    if (!(c.w > 0 && c.h > 0)) problems.push(`chart "${c.title}" has size ${c.w} x ${c.h}`);
    if (c.paths < 1) problems.push(`chart "${c.title}" draws no path`);
    if (!c.title || !c.desc) problems.push(`chart "${c.title}" lacks its title or its description`);
    if (c.font < 10.5) problems.push(`chart "${c.title}" shows text at ${c.font.toFixed(1)} px`);
    smallest = Math.min(smallest, c.font);
  }
  if (r.keyRows !== keyRows) problems.push(`the key-results chart has ${r.keyRows} rows, not ${keyRows}`);
  if (r.headers > 0) problems.push(`${r.headers} header cells without scope`);
  if (/NaN/.test(r.text)) problems.push('"NaN" is visible');
  // With several covariate groups, the toggle shows itself and unticking a
  // group hides exactly that group's charts and tables.
  if (await page.$('#groups')) {
    if (!(await page.isVisible('#groups'))) problems.push('the group toggle is not shown');
    await page.click('#groups input[value="1"]');
    const t = await page.evaluate(() => {
      const seen = (k) => Array.from(document.querySelectorAll(`[data-group="${k}"]`))
        .map((n) => n.getBoundingClientRect().height > 0);
      return { one: seen(1), two: seen(2) };
    });
    if (t.one.length === 0 || t.one.some((v) => v)) problems.push('unticking group 1 leaves some of it shown');
    if (t.two.length === 0 || !t.two.every((v) => v)) problems.push('unticking group 1 hides group 2');
    await page.click('#groups input[value="1"]');
  }
  const want = Number(estimate);
  const got = r.first === null ? NaN : Number(r.first);
  // The page shows 6 significant digits.
  if (!(Math.abs(got - want) <= 5e-6 * Math.max(1, Math.abs(want))))
    problems.push(`first estimate shown ${r.first}, result parameter file ${estimate}`);
  await page.screenshot({ path: shot.replace(/\.png$/, '-full.png'), fullPage: true });
  await page.close();
  console.log(`${file} at ${width} px: ${r.charts.length} charts (smallest text ${smallest.toFixed(1)} px), ` +
              `${r.keyRows} key-result rows, key results ${Math.round(first.key)} px tall, ` +
              `${first.closed} parts folded, first estimate ${r.first}, screenshot ${shot}`);
  return problems;
}

// The page in print media, as chromium prints it: the folded parts shown
// without a script, no navigation or toggles, every chart kept whole on a
// page (break-inside: avoid) and shorter than an A4 page's printable height.
async function checkSummaryPrint(context, file) {
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'load' });
  await page.emulateMedia({ media: 'print' });
  const r = await page.evaluate(() => {
    const shown = (sel) => Array.from(document.querySelectorAll(sel))
      .filter((n) => n.getBoundingClientRect().height > 0).length;
    const charts = Array.from(document.querySelectorAll('figure')).map((f) => ({
      title: (f.querySelector('title') || {}).textContent || '',
      h: f.getBoundingClientRect().height,
      brk: getComputedStyle(f).breakInside,
    }));
    const folded = Array.from(document.querySelectorAll('details:not([open]) svg.chart'));
    return { nav: shown('nav') + shown('#groups'), charts,
             folded: folded.length, foldedShown: folded.filter((s) => s.getBoundingClientRect().height > 0).length };
  });
  const problems = [];
  if (r.nav > 0) problems.push('the navigation or the toggles are printed');
  if (r.foldedShown !== r.folded) problems.push(`${r.folded - r.foldedShown} folded charts are not printed`);
  // A4 less 12 mm margins: 273 mm at 96 px an inch.
  const pageHeight = 273 / 25.4 * 96;
  for (const c of r.charts) {
    if (c.brk !== 'avoid') problems.push(`chart "${c.title}" may be cut across pages (break-inside ${c.brk})`);
    if (!(c.h > 0 && c.h < pageHeight)) problems.push(`chart "${c.title}" is ${c.h} px tall in print`);
  }
  await page.close();
  console.log(`${file} in print: ${r.charts.length} charts kept whole, ${r.folded} folded charts printed`);
  return problems;
}

// Checks one summary page at every width and in print; returns true when
// it passes.
async function checkSummary(context, file, shot, estimate, keyRows) {
  let problems = [];
  for (const w of kWidths)
    problems = problems.concat(
      (await checkSummaryAt(context, file, w, shot.replace(/\.png$/, `-${w}.png`), estimate, keyRows))
        .map((p) => `${w} px: ${p}`));
  problems = problems.concat((await checkSummaryPrint(context, file)).map((p) => `print: ${p}`));
  for (const p of problems) console.log(`  ${p}`);
  return problems.length === 0;
}

async function main() {
  const argv = process.argv.slice(2);
  const pages = [];
  const summaries = [];
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--summary') {
      if (i + 4 >= argv.length) {
        console.error('--summary needs PAGE SHOT ESTIMATE ROWS');
        return 2;
      }
      summaries.push({ file: argv[i + 1], shot: argv[i + 2], estimate: argv[i + 3],
                       rows: Number(argv[i + 4]) });
      i += 4;
    } else {
      pages.push(argv[i]);
    }
  }
  if (pages.length === 0 && summaries.length === 0) {
    console.error('usage: node check_images.cjs [PAGE...] [--summary PAGE SHOT ESTIMATE ROWS]...');
    return 2;
  }
  const exe = onPath('chromium') || onPath('chromium-browser');
  if (!exe) {
    console.error('check_images: no chromium on PATH');
    return 2;
  }
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  // A fresh profile for every check: nothing cached from an earlier run.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'movra-e2e-profile-'));
  let failed = false;
  let total = 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: exe, headless: true, args,
  });
  try {
    for (const sm of summaries)
      if (!(await checkSummary(context, sm.file, sm.shot, sm.estimate, sm.rows))) failed = true;
    for (const file of pages) {
      const page = await context.newPage();
      const url = pathToFileURL(path.resolve(file)).href;
      const response = await page.goto(url, { waitUntil: 'load' });
      if (response && !response.ok()) {
        console.log(`${file}: could not be loaded (${response.status()})`);
        failed = true;
        continue;
      }
      await page.waitForFunction(() => Array.from(document.images).every((i) => i.complete),
                                 null, { timeout: 30000 });
      const result = await page.evaluate(() => {
        const imgs = Array.from(document.images);
        return { count: imgs.length,
                 broken: imgs.filter((i) => i.naturalWidth === 0).map((i) => i.getAttribute('src')) };
      });
      total += result.count;
      console.log(`${file}: ${result.count} images, ${result.broken.length} with naturalWidth 0`);
      for (const src of result.broken) console.log(`  not shown: ${src}`);
      if (result.broken.length > 0) failed = true;
      await page.close();
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (pages.length > 0 && total === 0) {
    console.log('no page shows any image');
    failed = true;
  }
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (err) => {
  console.error(`check_images: ${err && err.stack ? err.stack : err}`);
  process.exit(2);
});
