// Opens each HTML page given on the command line in headless chromium and
// counts its <img> elements whose naturalWidth is 0 (a picture the browser
// could not load or decode). Exits 1 when a page has such an image, when a
// page fails to load, or when no page has any image at all.
//
// Usage: MOVRA_PLAYWRIGHT_CORE=<dir of playwright-core> node check_images.cjs PAGE...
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

async function main() {
  const pages = process.argv.slice(2);
  if (pages.length === 0) {
    console.error('usage: node check_images.cjs PAGE...');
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
  if (total === 0) {
    console.log('no page shows any image');
    failed = true;
  }
  return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (err) => {
  console.error(`check_images: ${err && err.stack ? err.stack : err}`);
  process.exit(2);
});
