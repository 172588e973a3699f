// Opens each HTML page given on the command line in headless chromium and
// counts its <img> elements whose naturalWidth is 0 (a picture the browser
// could not load or decode). Exits 1 when a page has such an image, when a
// page fails to load, or when no page has any image at all.
//
// With --summary PAGE SHOT ESTIMATE (repeatable), PAGE is a summary page,
// checked instead for: no console error and no uncaught exception, no
// request other than the page itself, every chart (svg.chart) of non-zero
// size with at least one drawn path, no visible "NaN", and a first estimate
// in the estimates table equal to ESTIMATE (the first parameter of the
// result parameter file) to the 6 digits shown, and, with several covariate
// groups, a group toggle that hides exactly the group unticked; a full-page
// screenshot is saved to SHOT.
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

// Checks one summary page; returns true when it passes.
async function checkSummary(context, file, shot, estimate) {
  const page = await context.newPage();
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
  const r = await page.evaluate(() => {
    const charts = Array.from(document.querySelectorAll('svg.chart')).map((svg) => {
      const box = svg.getBoundingClientRect();
      return { title: (svg.querySelector('title') || {}).textContent || '',
               w: box.width, h: box.height, paths: svg.querySelectorAll('path').length };
    });
    const est = document.querySelector('#estimates td.est');
    return { charts, text: document.body.innerText, first: est ? est.textContent : null };
  });
  if (r.charts.length === 0) problems.push('no chart');
  for (const c of r.charts) {
    if (!(c.w > 0 && c.h > 0)) problems.push(`chart "${c.title}" has size ${c.w} x ${c.h}`);
    if (c.paths < 1) problems.push(`chart "${c.title}" draws no path`);
  }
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
  await page.screenshot({ path: shot, fullPage: true });
  await page.close();
  console.log(`${file}: ${r.charts.length} charts, first estimate ${r.first}, screenshot ${shot}`);
  for (const p of problems) console.log(`  ${p}`);
  return problems.length === 0;
}

async function main() {
  const argv = process.argv.slice(2);
  const pages = [];
  const summaries = [];
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--summary') {
      if (i + 3 >= argv.length) {
        console.error('--summary needs PAGE SHOT ESTIMATE');
        return 2;
      }
      summaries.push({ file: argv[i + 1], shot: argv[i + 2], estimate: argv[i + 3] });
      i += 3;
    } else {
      pages.push(argv[i]);
    }
  }
  if (pages.length === 0 && summaries.length === 0) {
    console.error('usage: node check_images.cjs [PAGE...] [--summary PAGE SHOT ESTIMATE]...');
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
      if (!(await checkSummary(context, sm.file, sm.shot, sm.estimate))) failed = true;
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
