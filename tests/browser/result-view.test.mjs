// The latest result of a step in headless Chromium, against the editor workbench with a fixture
// holding a failed run: the menu's "Results…" lists the stored runs (not the draft) and opens the
// run with the menu panel; a step's result button shows "Result for <name>" with its Actual,
// Expected and Error Description lines, Dismiss closes it; a step without results shows its
// expected value only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, launchChromium, clickIn, openPage } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-results-'));

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (running && running.child.exitCode === null) {
    running.child.kill('SIGTERM');
    await exitWithin(running.child, 10000).catch(() => running.child.kill('SIGKILL'));
  }
  rmSync(dataRoot, { recursive: true, force: true });
});

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const barItem = (page, id) => page.locator(`button.baritem[data-ax="${id}"]`);

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

test('a run opened from Results… and the latest result of its steps', async () => {
  running = await startProgram(WORKBENCH, ['--port', '0', '--tree', TREE], { VETRIX_DATA_ROOT: dataRoot });
  const { page, errors } = await openPage(browser, running);

  // Menu → Results…: the stored run, not the draft.
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await clickIn(page, ax(page, 'workbench.menu.results').locator('button'));
  const sheet = page.locator('.screen-AlertController');
  await sheet.getByRole('button', { name: 'Porch Run', exact: true }).waitFor();
  assert.equal(await sheet.getByRole('button', { name: 'Draft', exact: true }).count(), 0, 'a draft is no run');
  await clickIn(page, sheet.getByRole('button', { name: 'Porch Run', exact: true }));
  await sheet.waitFor({ state: 'detached' });

  // The run is open, and the menu panel with it, showing the run's name.
  await ax(page, 'tree.row.Switch On').waitFor();
  await page.waitForFunction(() =>
    document.querySelector('[data-ax="TestViewControllerTestNameField"] input')?.value === 'Porch Run');
  await shot(page, 'result-view-run.png');
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));

  // The failed step: its latest result, the step's expected value and the error.
  await clickIn(page, ax(page, 'tree.result.Switch On'));
  const alert = page.locator('.screen-AlertController');
  await alert.getByText('Result for Switch On').waitFor();
  const text = await alert.innerText();
  assert.match(text, /Actual: off\s+Expected: on\s+Error Description: the light stayed off/);
  await shot(page, 'result-view-alert.png');
  await clickIn(page, alert.getByRole('button', { name: 'Dismiss', exact: true }));
  await alert.waitFor({ state: 'detached' });

  // A step without results: its expected value only.
  await clickIn(page, ax(page, 'tree.result.Read Level'));
  await alert.getByText('Result for Read Level').waitFor();
  const only = await alert.innerText();
  assert.match(only, /Expected: 50/);
  assert.doesNotMatch(only, /Actual|Error Description/);
  await clickIn(page, alert.getByRole('button', { name: 'Dismiss', exact: true }));
  await alert.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
});
