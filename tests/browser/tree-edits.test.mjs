// Tree edits in headless Chromium, against the editor workbench with the fixture tree-edits.json
// ("Suite": Alpha, Bravo, Charlie, the group Lights with Read and Write, Delta; "Other": Echo):
// Edit → Select → two steps → Group puts them in a new group; Duplicate copies one; Delete(1)
// removes a group with its steps; Move: a step moved above another with its row's up button;
// Menu → Duplicate with a taken name shows "Error", with a new name opens the copy; after a
// restart on the same data root both tests show every change; Delete All in the copy empties it
// and the original stays.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, launchChromium, clickIn, openPage, stopCleanly } from './harness.mjs';

const WORKBENCH = argument('workbench');
const TREE = argument('tree');
const SHOTS = argument('shots');

let browser;
let running = null;
const dataRoot = mkdtempSync(join(tmpdir(), 'vetrix-tree-edits-'));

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

async function start(args) {
  const program = await startProgram(WORKBENCH, ['--port', '0', ...args], { VETRIX_DATA_ROOT: dataRoot });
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
const menuButton = (page, id) => ax(page, id).locator('button').or(page.locator(`button[data-ax="${id}"]`)).first();
const alertBox = (page) => page.locator('.screen-AlertController');

// The rows the page shows, in order, by name, once they are `expected`.
async function rowsAre(page, expected) {
  await page.waitForFunction((want) => {
    const names = [...document.querySelectorAll('[data-ax^="tree.row."]')].map((e) => e.dataset.ax.slice(9));
    return JSON.stringify(names) === JSON.stringify(want);
  }, expected, { timeout: 60000 }).catch(async (e) => {
    const names = await page.evaluate(() =>
      [...document.querySelectorAll('[data-ax^="tree.row."]')].map((x) => x.dataset.ax.slice(9)));
    throw new Error('rows ' + JSON.stringify(names) + ', not ' + JSON.stringify(expected) + ': ' + e.message);
  });
}

async function deleteTitleIs(page, title) {
  await page.waitForFunction((t) =>
    document.querySelector('button.baritem[data-ax="TestViewControllerDeleteButton"]')?.textContent === t, title);
}

// Menu → Open… → the test of that name; the menu closed again.
async function openTest(page, name) {
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await clickIn(page, menuButton(page, 'workbench.menu.open'));
  await clickIn(page, alertBox(page).getByRole('button', { name, exact: true }));
  await alertBox(page).waitFor({ state: 'detached' });
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await row(page, name).waitFor();
}

// The shown alert's text field filled and one of its buttons pressed.
async function answer(page, text, action) {
  const box = alertBox(page);
  await box.waitFor();
  if (text !== undefined) await box.locator('input').first().fill(text);
  await clickIn(page, box.getByRole('button', { name: action, exact: true }));
}

test('tree edits in the browser', async () => {
  const { page, errors } = await start(['--tree', TREE]);
  await openTest(page, 'Suite');
  await rowsAre(page, ['Suite', 'Alpha', 'Bravo', 'Charlie', 'Lights', 'Read', 'Write', 'Delta']);

  // Edit → Select → Alpha and Bravo → Group.
  await clickIn(page, barItem(page, 'TestViewControllerShowEditingToolsButton'));
  await clickIn(page, barItem(page, 'TestViewControllerDeleteAndGroupButton'));
  for (const name of ['Alpha', 'Bravo']) await clickIn(page, row(page, name));
  await deleteTitleIs(page, 'Delete(2)');
  await clickIn(page, barItem(page, 'TestViewControllerGroupButton'));
  await rowsAre(page, ['Suite', 'New Group', 'Charlie', 'Lights', 'Read', 'Write', 'Delta']);

  // Duplicate Charlie; Delete(1) on Lights.
  await deleteTitleIs(page, 'Delete');
  await clickIn(page, row(page, 'Charlie'));
  await deleteTitleIs(page, 'Delete(1)');
  await clickIn(page, barItem(page, 'TestViewControllerDuplicateButton'));
  await rowsAre(page, ['Suite', 'New Group', 'Charlie', 'Lights', 'Read', 'Write', 'Delta', 'Charlie']);
  // The duplicated row stays selected: Done and Select again start a new selection.
  await clickIn(page, barItem(page, 'TestViewControllerDoneButton'));
  await clickIn(page, barItem(page, 'TestViewControllerShowEditingToolsButton'));
  await clickIn(page, barItem(page, 'TestViewControllerDeleteAndGroupButton'));
  await deleteTitleIs(page, 'Delete');
  await clickIn(page, row(page, 'Lights'));
  await deleteTitleIs(page, 'Delete(1)');
  await shot(page, 'tree-edits-selected-group.png');
  await clickIn(page, barItem(page, 'TestViewControllerDeleteButton'));
  await rowsAre(page, ['Suite', 'New Group', 'Charlie', 'Delta', 'Charlie']);

  // Done; the new group, folded and opened again, holds Alpha and Bravo.
  await clickIn(page, barItem(page, 'TestViewControllerDoneButton'));
  await clickIn(page, row(page, 'New Group'));
  await clickIn(page, row(page, 'New Group'));
  await rowsAre(page, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Charlie', 'Delta', 'Charlie']);
  for (const name of ['Alpha', 'Bravo']) assert.match(await row(page, name).textContent(), /in New Group/, name);

  // Move: Delta up, above Charlie (below Bravo, so into the group).
  await clickIn(page, barItem(page, 'TestViewControllerShowEditingToolsButton'));
  await clickIn(page, barItem(page, 'TestViewControllerReorderButton'));
  const up = row(page, 'Delta').locator('button.move[data-move="up"]');
  await up.waitFor();
  assert.equal(await row(page, 'Suite').locator('button.move').count(), 0, 'the root has no move buttons');
  await shot(page, 'tree-edits-move.png');
  await clickIn(page, up);
  await rowsAre(page, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  assert.match(await row(page, 'Delta').textContent(), /in New Group/);
  await clickIn(page, barItem(page, 'TestViewControllerDoneButton'));
  await page.locator('button.move').first().waitFor({ state: 'detached' });

  // Menu → Duplicate: a taken name shows "Error"; a new name opens the copy.
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await clickIn(page, menuButton(page, 'TestViewControllerMenuDuplicateButton'));
  await answer(page, 'Other', 'Duplicate');
  await alertBox(page).getByText('A test named "Other" already exists.').waitFor();
  await shot(page, 'tree-edits-name-taken.png');
  await answer(page, undefined, 'Dismiss');
  await alertBox(page).waitFor({ state: 'detached' });
  await clickIn(page, menuButton(page, 'TestViewControllerMenuDuplicateButton'));
  await answer(page, 'Suite Copy', 'Duplicate');
  await rowsAre(page, ['Suite Copy', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  await clickIn(page, barItem(page, 'TestViewControllerShowMenuButton'));
  await shot(page, 'tree-edits-copy.png');
  assert.deepEqual(errors, []);

  // After a restart on the same data root both tests show every change.
  await stop();
  const again = await start([]);
  await openTest(again.page, 'Suite');
  await rowsAre(again.page, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  await openTest(again.page, 'Suite Copy');
  await rowsAre(again.page, ['Suite Copy', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);

  // Delete in the copy's menu → "Delete All?" → Delete empties it; the original stays.
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await clickIn(again.page, menuButton(again.page, 'TestViewControllerMenuDeleteButton'));
  await alertBox(again.page).getByText('This will delete all test cases in the queue. Tap Delete to proceed').waitFor();
  await shot(again.page, 'tree-edits-delete-all.png');
  await answer(again.page, undefined, 'Delete');
  await rowsAre(again.page, []);
  await clickIn(again.page, barItem(again.page, 'TestViewControllerShowMenuButton'));
  await openTest(again.page, 'Suite');
  await rowsAre(again.page, ['Suite', 'New Group', 'Alpha', 'Bravo', 'Delta', 'Charlie', 'Charlie']);
  assert.deepEqual(again.errors, []);
});
