// Adding API steps in headless Chromium, against the editor workbench under application type 0
// with the fixture catalogue: Toolbox → technology → category → an add button → "New Test" → name
// → Create shows the step; a second API is added without a prompt; a third is found by the search
// and added from the results list; after a restart on the same data root the test holds the three
// steps at 1, 2, 3.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, openPage, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const CATALOGUE = argument('catalogue');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-api-toolbox-'));

const stop = () => stopCleanly(running);

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stop().catch(() => running.child.kill('SIGKILL'));
  rmSync(dataRoot, { recursive: true, force: true });
});

async function start() {
  const program = await startProgram(WORKBENCH, ['--port', '0', '--catalogue', CATALOGUE],
    { VETRIX_DATA_ROOT: dataRoot });
  running = program;
  const { page, errors } = await openPage(browser, program);
  return { program, page, errors };
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const ax = (page, id) => page.locator(`[data-ax="${id}"]`);
const barItem = (page, id) => page.locator(`button.baritem[data-ax="${id}"]`);
const row = (page, name) => ax(page, 'tree.row.' + name);
// The add button of an API's row; in the results list while a search shows it.
const addButton = (scope, display) => scope.locator(`[data-ax="API ${display}"] [data-ax="api.cell.add.button"] button`);
const results = (page) => page.locator('.screen-APITableViewController');

// The tree's rows by name, in the page's order.
async function treeNames(page) {
  return page.locator('[data-ax^="tree.row."]').evaluateAll((rows) =>
    rows.map((r) => r.dataset.ax.slice('tree.row.'.length)));
}

test('API steps from the toolbox in the browser', async () => {
  const { page, errors } = await start();
  await clickIn(page, barItem(page, 'TestViewControllerShowToolboxButton'));
  await ax(page, 'Technology Lighting').waitFor();
  assert.equal(await ax(page, 'Technology DomoraTestCase').count(), 0, 'never listed');
  await ax(page, 'toolbox.search').locator('input').waitFor();
  await shot(page, 'api-toolbox-technologies.png');

  await clickIn(page, ax(page, 'Technology Lighting'));
  await ax(page, 'API Category Lamps').waitFor();
  await shot(page, 'api-toolbox-categories.png');
  await clickIn(page, ax(page, 'API Category Lamps'));
  await addButton(page, 'Set Lamp Power').waitFor();
  await shot(page, 'api-toolbox-apis.png');

  // No test open: the prompt names the new test first.
  await clickIn(page, addButton(page, 'Set Lamp Power'));
  const prompt = page.locator('.screen-AlertController', { hasText: 'New Test' });
  await prompt.waitFor();
  await prompt.locator('input').fill('Kitchen Lamp');
  await shot(page, 'api-toolbox-prompt.png');
  await clickIn(page, prompt.getByRole('button', { name: 'Create', exact: true }));
  await prompt.waitFor({ state: 'detached' });
  await row(page, 'Set Lamp Power').waitFor({ state: 'attached' });

  // The test is open: the second comes without a prompt.
  await clickIn(page, addButton(page, 'Set Lamp Mode'));
  await row(page, 'Set Lamp Mode').waitFor({ state: 'attached' });
  assert.equal(await page.locator('.screen-AlertController').count(), 0, 'no prompt for the second');

  // The third through the search: the results list shows over the APIs.
  const search = ax(page, 'toolbox.details.search').locator('input');
  await search.fill('lux');
  await search.press('Enter');
  await addButton(results(page), 'Read 500 Lux Threshold').waitFor();
  assert.equal(await results(page).locator('[data-ax="API Read 50% Threshold"]').count(), 0, 'lux only');
  await shot(page, 'api-toolbox-search.png');
  await clickIn(page, addButton(results(page), 'Read 500 Lux Threshold'));
  await row(page, 'Read 500 Lux Threshold').waitFor({ state: 'attached' });
  // Cancel ends the search: the category's APIs again.
  await clickIn(page, ax(page, 'toolbox.details.search').getByRole('button', { name: 'Cancel', exact: true }));
  await results(page).waitFor({ state: 'detached' });
  await addButton(page, 'Set Lamp Power').waitFor();

  // The panel closed: the tree with its three steps.
  await clickIn(page, barItem(page, 'TestViewControllerShowToolboxButton'));
  await row(page, 'Read 500 Lux Threshold').waitFor();
  assert.deepEqual(await treeNames(page), ['Kitchen Lamp', 'Set Lamp Power', 'Set Lamp Mode', 'Read 500 Lux Threshold']);
  await shot(page, 'api-toolbox-tree.png');
  assert.deepEqual(errors, []);

  // After a restart on the same data root the test holds the three steps in order.
  await stop();
  const again = await start();
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await clickIn(again.page, ax(again.page, 'workbench.menu.open').locator('button'));
  const sheet = again.page.locator('.screen-AlertController');
  await clickIn(again.page, sheet.getByRole('button', { name: 'Kitchen Lamp', exact: true }));
  await sheet.waitFor({ state: 'detached' });
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await row(again.page, 'Read 500 Lux Threshold').waitFor();
  assert.deepEqual(await treeNames(again.page),
    ['Kitchen Lamp', 'Set Lamp Power', 'Set Lamp Mode', 'Read 500 Lux Threshold']);
  assert.deepEqual(again.errors, []);
});
