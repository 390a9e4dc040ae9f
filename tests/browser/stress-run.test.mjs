// A stress run end to end in headless Chromium, against the program as the README starts it:
// "Domora Stress Test" from the root menu, the pairing type, a home made on the way, the
// lightbulb with its setup code, 6 iterations without delay, Start Run, the run's end at
// 100.000%, its analysis, the stress log saved through "Save to Files" (the setup code never in
// it) and the log deleted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, stopStarted, openPage } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';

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
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const screenOf = (page, cls) => page.locator('.screen-' + cls);
const rowIn = (scope, text) => scope.getByText(text, { exact: true });
const cellIn = (scope, text) => scope.locator('.k-TableViewCell', { hasText: text });
const barButton = (page, ax) => page.locator(`button[data-ax="${ax}"]`);

// Types `text` into `input` and presses return, as a person ends an entry; resolves once the
// program has had the return.
async function enter(page, input, text) {
  const returned = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/act' &&
    JSON.parse(r.request().postData() || '{}').action === 'return');
  await input.fill(text);
  await input.press('Enter');
  await returned;
}

// Types into an alert's field and lets the program have it before a button is clicked.
async function typeInto(page, input, text) {
  const filled = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/act' &&
    JSON.parse(r.request().postData() || '{}').action === 'fill');
  await input.fill(text);
  await input.press('Tab');
  await filled;
}

test('a pairing stress run from the root menu to its results and its log', async () => {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-stress-run-'));
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: join(root, 'data') });
  started.push({ program, root });
  const { page, context, errors } = await openPage(browser, program, { acceptDownloads: true });

  await clickIn(page, page.getByText('Domora Stress Test', { exact: true }));
  const main = screenOf(page, 'AccessoryStressTableViewController');
  await rowIn(main, 'Start Run').waitFor();
  await page.locator('.k-NavigationBar', { hasText: 'Stress Tester' }).waitFor();
  assert.ok(await barButton(page, 'stress.button.Share').isDisabled(), 'no log yet: share disabled');
  assert.ok(await barButton(page, 'stress.button.Delete').isDisabled(), 'no log yet: delete disabled');
  await shot(page, 'stress-main-idle.png');

  // The pairing type.
  await clickIn(page, rowIn(main, 'Test Type'));
  const types = page.locator('.screen-AlertController', { hasText: 'Select Test' });
  await types.waitFor();
  await clickIn(page, types.getByRole('button', { name: 'Pair/Unpair Accessory', exact: true }));
  await cellIn(main, 'Test Type').getByText('Pair/Unpair Accessory').waitFor();

  // Its home, made on the way, then the lightbulb and its setup code.
  await clickIn(page, rowIn(main, 'Select Home'));
  const homes = screenOf(page, 'StressHomeSelector');
  await clickIn(page, rowIn(homes, 'Create new home'));
  const create = page.locator('.screen-AlertController', { hasText: 'Create Home' });
  await create.waitFor();
  await typeInto(page, create.locator('input'), 'Stress Lab');
  await clickIn(page, create.getByRole('button', { name: 'Enter', exact: true }));
  const targets = screenOf(page, 'PairingSelectorController');
  await rowIn(targets, 'Vetrix Lightbulb').waitFor();
  await clickIn(page, rowIn(targets, 'Vetrix Lightbulb'));
  const prompt = page.locator('.screen-AlertController', { hasText: 'Please enter the 8 digit setup code for Vetrix Lightbulb.' });
  await prompt.waitFor();
  await typeInto(page, prompt.locator('input'), SETUP_CODE);
  await clickIn(page, prompt.getByRole('button', { name: 'Enter', exact: true }));
  await prompt.waitFor({ state: 'detached' });
  await clickIn(page, page.locator('.k-NavigationBar').locator('button', { hasText: 'Done' }));
  await targets.waitFor({ state: 'detached' });
  await cellIn(main, 'Home Name').getByText('Stress Lab').waitFor();
  await cellIn(main, 'Accessory').getByText('Vetrix Lightbulb').waitFor();
  await cellIn(main, 'Setup Code').getByText('\u2022'.repeat(8)).waitFor();

  // 6 iterations without delay.
  await enter(page, main.locator('[data-ax="cell.Iterations.textField"] input, input[data-ax="cell.Iterations.textField"]').first(), '6');
  await enter(page, main.locator('[data-ax="cell.Delay.textField"] input, input[data-ax="cell.Delay.textField"]').first(), '0');
  await cellIn(main, 'Delay (s)').locator('input').first().waitFor();
  assert.ok(!(await page.content()).includes(SETUP_CODE), 'the setup code is not on the page');
  await shot(page, 'stress-main-ready.png');

  await clickIn(page, rowIn(main, 'Start Run'));
  await rowIn(main, 'Pause Run').waitFor();
  await cellIn(main, 'Iterations').getByText('6 pairings').waitFor();
  await shot(page, 'stress-main-running.png');
  await rowIn(main, 'Completed 6 of 6').waitFor({ timeout: 240000 });
  await rowIn(main, 'Reset Run').waitFor({ timeout: 30000 });
  await cellIn(main, 'Success Rate').getByText('100.000%').waitFor();
  assert.ok(await barButton(page, 'stress.button.Share').isEnabled(), 'the log is there: share enabled');
  await shot(page, 'stress-main-completed.png');

  // The analysis.
  await clickIn(page, rowIn(main, 'View Analysis'));
  const list = screenOf(page, 'StressResultController');
  await list.getByText('Pair Accessory', { exact: true }).waitFor();
  await list.getByText('6 tests', { exact: true }).first().waitFor();
  await shot(page, 'stress-main-analysis.png');
  await clickIn(page, page.locator('.k-NavigationBar').locator('button', { hasText: 'Back' }));
  await list.waitFor({ state: 'detached' });

  // The log through the share sheet's "Save to Files".
  await clickIn(page, barButton(page, 'stress.button.Share'));
  const sheet = screenOf(page, 'ActivityViewController');
  await sheet.getByText('StressTests.txt').waitFor();
  await sheet.getByRole('button', { name: 'Capture Wrenlog', exact: true }).waitFor();
  assert.equal(await sheet.getByRole('button', { name: 'Print', exact: true }).count(), 0, 'print is excluded');
  await shot(page, 'stress-main-share.png');
  const downloading = page.waitForEvent('download');
  await clickIn(page, sheet.getByRole('button', { name: 'Save to Files', exact: true }));
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'StressTests.txt');
  const saved = readFileSync(await download.path(), 'utf8');
  assert.ok(saved.includes('Starting Pairing Stress'), saved.slice(0, 400));
  assert.ok(!saved.includes(SETUP_CODE), 'the log never holds the setup code');
  await sheet.waitFor({ state: 'detached' });

  // Deleting the log disables both buttons.
  await clickIn(page, barButton(page, 'stress.button.Delete'));
  const question = page.locator('.screen-AlertController', { hasText: 'Delete Logs?' });
  await question.waitFor();
  await clickIn(page, question.getByRole('button', { name: 'Delete', exact: true }));
  await question.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('button[data-ax="stress.button.Share"]').disabled &&
    document.querySelector('button[data-ax="stress.button.Delete"]').disabled);
  await shot(page, 'stress-main-deleted.png');
  await context.close();
  assert.deepEqual(errors, []);
});
