// The main road as a person sees it in headless Chromium: the root menu, the service-test screen
// before and after TCH001, the settings and the results.  On every screen no two texts overlap, no
// text leaves its view's box and none touches the screen's edge; the verdicts show in their
// colours; the console shows its last line after a second run and after a reload.  With --shots
// the screenshots are saved there (scripts/screens.sh writes them to docs/screens).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const RUN_LIMIT = 90000;

let browser;
const started = [];

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stopStarted(started);
});

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name) });
}

// What a person would call wrong with the phone's texts, as readable lines: texts that overlap,
// a text outside its view's box, a text within 2 px of the screen's edge.  A text is each run of
// characters drawn (its own box, not its element's) and each filled field; what a scrolled or
// clipped box hides does not count.
function layoutFaults(page) {
  return page.evaluate(() => {
    const phone = document.getElementById('phone');
    const screenBox = phone.getBoundingClientRect();
    const inner = { left: screenBox.left + phone.clientLeft, top: screenBox.top + phone.clientTop };
    inner.right = inner.left + phone.clientWidth;
    inner.bottom = inner.top + phone.clientHeight;
    const clip = (r, c) => ({ left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
      right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom) });
    const empty = (r) => r.right - r.left < 1 || r.bottom - r.top < 1;
    // The part of `r` that the boxes around `e` leave visible.
    const visiblePart = (e, r) => {
      let v = clip(r, inner);
      for (let x = e.parentElement; x && x !== phone; x = x.parentElement) {
        const s = getComputedStyle(x);
        if (s.overflowX !== 'visible' || s.overflowY !== 'visible') v = clip(v, x.getBoundingClientRect());
      }
      return v;
    };
    const shown = (e) => {
      for (let x = e; x && x !== phone; x = x.parentElement) {
        const s = getComputedStyle(x);
        if (s.display === 'none' || s.visibility === 'hidden' || Number(s.opacity) === 0) return false;
      }
      return true;
    };
    // A text under another view (a screen presented over it, the panel behind the table) is not
    // what the person reads: the element drawn at the middle of its visible part is not its own.
    const covered = (e, v) => {
      const top = document.elementFromPoint((v.left + v.right) / 2, (v.top + v.bottom) / 2);
      return !top || !(e === top || e.contains(top) || top.contains(e));
    };
    const texts = [];
    const walker = document.createTreeWalker(phone, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.textContent.trim()) continue;
      const e = t.parentElement;
      if (!shown(e)) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects()) {
        const v = visiblePart(e, r);
        if (!empty(v) && !covered(e, v)) texts.push({ e, v, text: t.textContent.trim().slice(0, 40) });
      }
    }
    for (const input of phone.querySelectorAll('input[type=text], input[type=password], input:not([type])')) {
      if (!input.value || !shown(input)) continue;
      const r = input.getBoundingClientRect();
      const v = visiblePart(input, r);
      if (!empty(v) && !covered(input, v)) texts.push({ e: input, v, text: input.type === 'password' ? '(masked)' : input.value });
    }
    const faults = [];
    const view = (e) => e.closest('.n');
    // Where a text is, for the message: the nearest view with an accessibility identifier.
    for (const t of texts) {
      const named = t.e.closest('[data-ax]');
      if (named) t.text += '" in "' + named.dataset.ax;
    }
    for (const t of texts) {
      const owner = view(t.e);
      if (owner && owner.classList.contains('k-TextView')) continue;  // a console scrolls its own lines
      if (owner) {
        const b = owner.getBoundingClientRect();
        if (t.v.left < b.left - 1 || t.v.right > b.right + 1 || t.v.top < b.top - 1 || t.v.bottom > b.bottom + 1)
          faults.push('outside its view: "' + t.text + '"');
      }
      if (t.v.left - inner.left < 2 || inner.right - t.v.right < 2) faults.push('at the screen\'s edge: "' + t.text + '"');
    }
    for (let i = 0; i < texts.length; i++) {
      for (let j = i + 1; j < texts.length; j++) {
        const a = texts[i], b = texts[j];
        if (a.e === b.e) continue;
        const o = clip(a.v, b.v);
        if (o.right - o.left > 1 && o.bottom - o.top > 1) faults.push('overlap: "' + a.text + '" and "' + b.text + '"');
      }
    }
    return faults;
  });
}

async function checkScreen(page, name) {
  await shot(page, name + '.png');
  assert.deepEqual(await layoutFaults(page), [], name);
}

const header = (page, name) => page.locator(`[data-ax="headerView.button.${name}"] button`).first();
const consoleBox = (page) => page.locator('[data-ax="headerView.textView.Console"] pre').first();

// The console shows its last line: scrolled to its end and the line's box inside the console's.
async function lastLineInView(page) {
  return consoleBox(page).evaluate((pre) => {
    const range = document.createRange();
    range.selectNodeContents(pre);
    const rects = range.getClientRects();
    const last = rects[rects.length - 1];
    const box = pre.getBoundingClientRect();
    return { end: pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 2,
      inView: !!last && last.bottom <= box.bottom + 1 && last.top >= box.top - 1, scrollTop: pre.scrollTop,
      scrollHeight: pre.scrollHeight };
  });
}

async function runTch001(page, verdicts) {
  await clickIn(page, header(page, 'Play'));
  await page.waitForFunction((n) => {
    const pre = document.querySelector('[data-ax="headerView.textView.Console"] pre');
    return pre && (pre.textContent.match(/TCH001 PASS/g) || []).length >= n;
  }, verdicts, { timeout: RUN_LIMIT });
  await page.locator('[data-ax="Test Step TCH001"] [data-ax="testStep.cell.result.button"] button',
    { hasText: 'Pass' }).waitFor();
  await header(page, 'Play').waitFor();
}

test('the main road: no overlapping or cut texts, verdicts in colour, the console at its end', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-screens-');
  const { page, context, errors } = await openPage(browser, program, { viewport: { width: 480, height: 920 } });

  await page.getByText('Domora Service', { exact: true }).waitFor();
  await checkScreen(page, 'root-menu');

  await clickIn(page, page.getByText('Domora Service', { exact: true }));
  const disclaimer = page.locator('.screen-AlertController', { hasText: 'App Start Disclaimer' });
  await clickIn(page, disclaimer.locator('button', { hasText: 'Accept' }));
  await disclaimer.waitFor({ state: 'detached' });
  await header(page, 'Play').waitFor();
  // The header's buttons are round, in their colours, and leave the edges free.
  const play = header(page, 'Play');
  assert.equal(await play.evaluate((b) => getComputedStyle(b.closest('.n')).borderRadius), '17px');
  assert.equal(await play.evaluate((b) => getComputedStyle(b.closest('.n')).backgroundColor), 'rgb(134, 189, 110)');
  await checkScreen(page, 'service-test');

  await clickIn(page, header(page, 'Settings'));
  const settings = page.locator('.screen-DMTestSettingsTableViewController');
  const tile = settings.locator('[data-ax="Nearby Accessory Vetrix Lightbulb"]');
  await tile.getByText('Vetrix Lightbulb', { exact: true }).waitFor();
  await checkScreen(page, 'settings');
  await clickIn(page, tile);
  await page.waitForFunction(() => {
    const input = document.querySelector('[data-ax="cell.AccessoryName.textField"] input');
    return input && input.value === 'Vetrix Lightbulb';
  });
  const code = settings.locator('[data-ax="cell.SetupCode.textField"] input');
  await code.fill(SETUP_CODE);
  await code.press('Tab');
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Settings' }).locator('button', { hasText: 'Done' }));
  await settings.waitFor({ state: 'detached' });

  await clickIn(page, header(page, 'Add'));
  await clickIn(page, page.locator('[data-ax="Test Category Protocol"]'));
  await clickIn(page, page.locator('[data-ax="Add Test TCH001"]'));
  const step = page.locator('[data-ax="Test Step TCH001"]');
  await step.waitFor();
  const box = await step.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction((x) => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x < x - 100,
    box.x);
  await page.waitForFunction(() => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x >= 0);

  await runTch001(page, 1);
  // The verdict once, white on green.
  const verdict = step.locator('[data-ax="testStep.cell.result.button"]');
  assert.equal(await step.getByText('Pass', { exact: true }).count(), 1, 'the step shows its verdict once');
  assert.equal(await verdict.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(134, 189, 110)');
  assert.equal(await verdict.locator('button').evaluate((e) => getComputedStyle(e).color), 'rgb(255, 255, 255)');
  assert.ok((await lastLineInView(page)).inView, 'the verdict line is in view');
  await checkScreen(page, 'service-test-tch001');

  await clickIn(page, verdict.locator('button'));
  const results = page.locator('.screen-DMResultsTableViewController');
  const result = results.locator('[data-ax="testCaseResult.cell.result.label"]').first();
  await result.waitFor();
  assert.equal(await result.textContent(), 'Pass');
  // "pass" in its green: red 0.53, green 0.74, blue 0.45.
  assert.equal(await result.locator('.text').evaluate((e) => getComputedStyle(e).color), 'rgb(135, 189, 115)');
  await checkScreen(page, 'results');
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Results' }).locator('button', { hasText: 'Done' }));
  await results.waitFor({ state: 'detached' });

  // A second run after the results: the console follows it to the verdict.
  await runTch001(page, 2);
  const afterRun = await lastLineInView(page);
  assert.ok(afterRun.end && afterRun.inView, 'the last line after a second run: ' + JSON.stringify(afterRun));

  // A reload starts with the console at its end.
  await page.reload();
  await page.locator('#status', { hasText: 'live' }).waitFor();
  await consoleBox(page).waitFor();
  await page.waitForFunction(() => {
    const pre = document.querySelector('[data-ax="headerView.textView.Console"] pre');
    return pre && pre.scrollHeight > pre.clientHeight;
  });
  const afterReload = await lastLineInView(page);
  assert.ok(afterReload.end && afterReload.inView, 'the last line after a reload: ' + JSON.stringify(afterReload));

  await context.close();
  assert.deepEqual(errors, []);
});
