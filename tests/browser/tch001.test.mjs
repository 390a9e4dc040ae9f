// TCH001 end to end in headless Chromium against the program as the README starts it: accept the
// disclaimer; in the settings pick "Vetrix Lightbulb" among the nearby accessories, type its setup
// code, Done; plus, TCH001, play.  The console shows the run and the verdict, the step's result
// button reads "Pass" on green and opens the results.  A wrong setup code fails the step with a
// reason; a stop during the first of two test cases keeps the second from running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openServiceTestPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The lightbulb's setup code, "101-48-001" in resources/accessories/lightbulb.json, as digits.
const SETUP_CODE = '10148001';
const WRONG_CODE = '12345678';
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

// A new program and a page on it, the disclaimer accepted.
async function open() {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-tch001-');
  return openServiceTestPage(browser, program);
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const header = (page, name) => page.locator(`[data-ax="headerView.button.${name}"] button`).first();
const consoleText = (page) => page.locator('[data-ax="headerView.textView.Console"]').first().textContent();

async function waitForConsole(page, text) {
  await page.waitForFunction((t) => {
    const area = document.querySelector('[data-ax="headerView.textView.Console"]');
    return area && area.textContent.includes(t);
  }, text, { timeout: RUN_LIMIT });
}

// The settings: the lightbulb's tile, the setup code typed, Done.
async function setUp(page, code, shots) {
  await clickIn(page, header(page, 'Settings'));
  const settings = page.locator('.screen-DMTestSettingsTableViewController');
  await settings.getByText('Nearby Accessories').waitFor();
  // A locator, found again at each use: the tiles are drawn again as the browser finds each one.
  const tile = settings.locator('[data-ax="Nearby Accessory Vetrix Lightbulb"]');
  await tile.getByText('Vetrix Lightbulb', { exact: true }).waitFor();
  if (shots) await shot(page, 'tch001-settings.png');
  await clickIn(page, tile);
  const name = settings.locator('[data-ax="cell.AccessoryName.textField"] input');
  await page.waitForFunction(() => {
    const input = document.querySelector('[data-ax="cell.AccessoryName.textField"] input');
    return input && input.value === 'Vetrix Lightbulb';
  });
  assert.equal(await name.inputValue(), 'Vetrix Lightbulb');
  const codeField = settings.locator('[data-ax="cell.SetupCode.textField"] input');
  assert.equal(await codeField.getAttribute('type'), 'password');
  await codeField.fill(code);
  await codeField.press('Tab');
  // What the program sends back for the field is a mask, never the code.
  await page.waitForFunction(() => {
    const input = document.querySelector('[data-ax="cell.SetupCode.textField"] input');
    return input && input !== document.activeElement && input.value.length > 0;
  });
  if (shots) await shot(page, 'tch001-settings-filled.png');
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Settings' }).locator('button', { hasText: 'Done' }));
  await settings.waitFor({ state: 'detached' });
  assert.ok(!(await page.content()).includes(code), 'the setup code is not on the page');
}

// Plus, the Protocol category and the test cases' rows; a click on the slid-aside table closes
// the panel.
async function addTestCases(page, names) {
  await clickIn(page, header(page, 'Add'));
  await clickIn(page, page.locator('[data-ax="Test Category Protocol"]'));
  for (const name of names) {
    await clickIn(page, page.locator(`[data-ax="Add Test ${name}"]`));
    await page.locator(`[data-ax="Test Step ${name}"]`).waitFor();
  }
  // Below the last row, on the table's empty part.
  const last = page.locator(`[data-ax="Test Step ${names[names.length - 1]}"]`);
  const box = await last.boundingBox();
  await page.mouse.click(box.x + 30, box.y + box.height + 100);
  await page.waitForFunction((x) => document.querySelector('[data-ax="Test Step TCH001"]').getBoundingClientRect().x < x - 100,
    box.x);
}

const resultButton = (page, name) => page.locator(`[data-ax="Test Step ${name}"] [data-ax="testStep.cell.result.button"]`);

// The results opened from the step's result button: the texts of each row's labels.
async function results(page, name, shotName) {
  await clickIn(page, resultButton(page, name).locator('button'));
  const screen = page.locator('.screen-DMResultsTableViewController');
  await screen.locator('[data-ax="testCaseResult.cell.name.label"]').first().waitFor();
  if (shotName) await shot(page, shotName);
  const rows = [];
  for (const id of ['name', 'result', 'reason']) {
    const texts = await screen.locator(`[data-ax="testCaseResult.cell.${id}.label"]`).allTextContents();
    texts.forEach((t, i) => { (rows[i] = rows[i] || []).push(t); });
  }
  await clickIn(page, page.locator('.k-NavigationBar', { hasText: 'Results' }).locator('button', { hasText: 'Done' }));
  await screen.waitFor({ state: 'detached' });
  return rows;
}

test('TCH001 passes against the lightbulb with its setup code', async () => {
  const { page, context, errors } = await open();
  await setUp(page, SETUP_CODE, true);
  await addTestCases(page, ['TCH001']);
  await shot(page, 'tch001-added.png');
  await clickIn(page, header(page, 'Play'));
  await waitForConsole(page, 'TCH001 PASS');
  const button = resultButton(page, 'TCH001');
  await button.locator('button', { hasText: 'Pass' }).waitFor();
  const lines = await consoleText(page);
  assert.ok(lines.includes('Found accessory \'Vetrix Lightbulb\''), lines);
  assert.ok(!lines.includes(SETUP_CODE), 'the console never shows the setup code');
  assert.equal(await button.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(134, 189, 110)');
  await shot(page, 'tch001-pass.png');
  assert.deepEqual(await results(page, 'TCH001', 'tch001-results.png'), [['TCH001', 'Pass', '']]);
  await context.close();
  assert.deepEqual(errors, []);
});

test('a wrong setup code fails the step and the results give the reason', async () => {
  const { page, context, errors } = await open();
  await setUp(page, WRONG_CODE, false);
  await addTestCases(page, ['TCH001']);
  await clickIn(page, header(page, 'Play'));
  await resultButton(page, 'TCH001').locator('button', { hasText: 'Fail' }).waitFor({ timeout: RUN_LIMIT });
  assert.ok((await consoleText(page)).includes('TCH001 FAIL'));
  const rows = await results(page, 'TCH001', 'tch001-fail-results.png');
  assert.equal(rows.length, 1);
  assert.deepEqual(rows[0].slice(0, 2), ['TCH001', 'Fail']);
  assert.ok(rows[0][2].length > 0, 'a reason');
  await context.close();
  assert.deepEqual(errors, []);
});

test('a stop during the first of two test cases keeps the second from running', async () => {
  const { page, context, errors } = await open();
  await setUp(page, SETUP_CODE, false);
  await addTestCases(page, ['TCH001', 'TCH002']);
  await clickIn(page, header(page, 'Play'));
  const stop = page.locator('[data-ax="Stop Button"] button').first();
  await stop.waitFor();
  await clickIn(page, stop);
  await waitForConsole(page, 'Test Stopped Manually');
  await header(page, 'Play').waitFor();
  await shot(page, 'tch001-stopped.png');
  const lines = await consoleText(page);
  assert.ok(lines.includes('Stop Test Initiated by User'));
  assert.ok(lines.includes('TCH001'), 'the first test case ran to its end');
  assert.ok(!lines.includes('TCH002'), 'the second never started');
  assert.equal(await resultButton(page, 'TCH002').count(), 0, 'no result for the second');
  await context.close();
  assert.deepEqual(errors, []);
});
