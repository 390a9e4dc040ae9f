// The mode picker, the certification screen and a step's iteration results in headless Chromium.
// In the program as the README starts it: "Mode" → "Select Mode" → "Certification Mode" → the
// disclaimer → Accept shows a row per catalogue test case, which a click does not open and a right
// click does not delete; Close → Sign Out → "Mode" → "Test Mode" opens the service-test screen.
// In the editor workbench with a step holding five results: the step → "View Iteration Results" →
// Fail lists two rows with "Fail(%)" 20, a details button shows "Actual Value", Done closes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, launchChromium, clickIn, openPage as openLivePage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const WORKBENCH = argument('workbench');
const TREE = argument('tree');
const SHOTS = argument('shots');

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

async function openPage(path, args, prefix) {
  const program = await startOnNewRoot(started, path, prefix, ['--port', '0', ...args]);
  const { page, errors } = await openLivePage(browser, program);
  return { page, errors };
}

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const alertWith = (page, text) => page.locator('.screen-AlertController', { hasText: text });

async function pickMode(page, title) {
  await clickIn(page, ax(page, 'menu.button.Mode').locator('button'));
  const picker = page.locator('.screen-DMModePickerTableViewController');
  await picker.getByText('Select Mode', { exact: true }).waitFor();
  await shot(page, 'cert-mode-picker.png');
  await clickIn(page, picker.getByText(title, { exact: true }));
  // The certification screen loads the whole catalogue before the picker leaves the page.
  await picker.waitFor({ state: 'detached', timeout: 60000 });
}

test('certification mode from the menu, and back to test mode', async () => {
  const { page, errors } = await openPage(PROGRAM, [], 'vetrix-cert-');
  await pickMode(page, 'Certification Mode');
  const disclaimer = alertWith(page, 'App Start Disclaimer');
  await clickIn(page, disclaimer.locator('button', { hasText: 'Accept' }));
  await disclaimer.waitFor({ state: 'detached' });

  const screen = page.locator('.screen-DMCertificationViewController');
  const step = screen.locator('[data-ax="Test Step TCH001"]');
  await step.waitFor();
  const rows = async () => screen.locator('[data-ax^="Test Step "]').count();
  const before = await rows();
  assert.ok(before > 10, `a row per catalogue test case (${before})`);
  await shot(page, 'cert-screen.png');

  // A click opens nothing; a right click deletes nothing.
  await clickIn(page, step);
  await clickIn(page, step, { button: 'right' });
  assert.equal(await page.locator('.screen-DMTestDetailsViewController').count(), 0, 'no step detail');
  assert.equal(await rows(), before, 'nothing deleted');
  assert.equal(await ax(page, 'headerView.button.Add').count(), 0, 'no plus button in certification mode');

  await clickIn(page, ax(page, 'headerView.button.Close').locator('button').first());
  const signOut = page.locator('.screen-AlertController').locator('button', { hasText: 'Sign Out' });
  await clickIn(page, signOut);
  await screen.waitFor({ state: 'detached' });

  await pickMode(page, 'Test Mode');
  const service = page.locator('.screen-DMTestViewController');
  await service.waitFor();
  await alertWith(page, 'App Start Disclaimer').waitFor();
  assert.equal(await page.locator('.screen-DMCertificationViewController').count(), 0);
  assert.deepEqual(errors, []);
});

test('a step\'s iteration results in the workbench', async () => {
  const { page, errors } = await openPage(WORKBENCH, ['--tree', TREE], 'vetrix-iterations-');
  // Menu → Open… → the test; the menu closed again.
  await clickIn(page, page.locator('button.baritem[data-ax="TestViewControllerShowMenuButton"]'));
  await clickIn(page, ax(page, 'workbench.menu.open').locator('button'));
  const sheet = page.locator('.screen-AlertController');
  await clickIn(page, sheet.getByRole('button', { name: 'Soak Check', exact: true }));
  await sheet.waitFor({ state: 'detached' });
  await clickIn(page, page.locator('button.baritem[data-ax="TestViewControllerShowMenuButton"]'));
  await clickIn(page, ax(page, 'tree.row.Read Level'));
  const editor = page.locator('.screen-TestDetailsTableViewController');
  await clickIn(page, editor.getByText('View Iteration Results', { exact: true }));
  const results = page.locator('.screen-IterationResultsViewController');
  await results.locator('[data-ax="iterationResults.value.total"]', { hasText: '5' }).waitFor();
  await shot(page, 'iteration-results-all.png');

  await clickIn(page, ax(page, 'iterationResults.filter').locator('button', { hasText: 'Fail' }));
  await results.locator('[data-ax="iterationResults.caption.share"]', { hasText: 'Fail(%)' }).waitFor();
  assert.equal((await results.locator('[data-ax="iterationResults.value.share"]').innerText()).trim(), '20');
  assert.equal(await results.locator('[data-ax="iterationResults.cell.result"]').count(), 2, 'two rows');
  await shot(page, 'iteration-results-fail.png');

  // The fourth iteration's value has a line break: its row offers the details button.
  const details = results.locator('[data-ax="iterationResults.row.4"] [data-ax="iterationResults.cell.detailsButton"]');
  await clickIn(page, details.locator('button').first());
  const alert = alertWith(page, 'Actual Value');
  await alert.getByText('first reading', { exact: false }).waitFor();
  await shot(page, 'iteration-results-actual.png');
  await clickIn(page, alert.locator('button', { hasText: 'Done' }));
  await alert.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
});
